#pragma once

// Collects the log lines written while it lives.

#include <spdlog/sinks/ostream_sink.h>

#include <memory>
#include <sstream>
#include <string>

#include "runtime/logging.hpp"

namespace velkaro::testing {

class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
    sink_->set_pattern("%l %v");
    runtime::set_log_filter(*runtime::LogFilter::parse("debug"));
    runtime::add_log_sink(sink_);
  }
  ~LogCapture() { runtime::remove_log_sink(sink_); }
  std::string text() const { return out_.str(); }
  bool has(const std::string& line) const { return text().find(line) != std::string::npos; }

 private:
  std::ostringstream out_;
  spdlog::sink_ptr sink_;
};

}  // namespace velkaro::testing
