#pragma once

// Collects the log lines written while it lives, from any thread, as
// "<level> <text>" (level names as spdlog spells them: debug, info, warning).

#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/logging.hpp"

namespace velkaro::testing {

class LogLines {
 public:
  LogLines() : sink_(std::make_shared<Sink>()) {
    runtime::set_log_filter(*runtime::LogFilter::parse("debug"));
    runtime::add_log_sink(sink_);
  }
  ~LogLines() { runtime::remove_log_sink(sink_); }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  std::vector<std::string> lines() const { return sink_->copy(); }
  bool has(const std::string& text) const {
    for (const auto& line : lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Waits up to `limit` for a line holding `text`.
  bool wait_for(const std::string& text,
                std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (has(text)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return has(text);
  }

 private:
  class Sink final : public spdlog::sinks::base_sink<std::mutex> {
   public:
    std::vector<std::string> copy() {
      std::lock_guard lock(mutex_);
      return lines_;
    }

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      lines_.push_back(std::string(spdlog::level::to_string_view(msg.level).data(),
                                   spdlog::level::to_string_view(msg.level).size()) +
                       " " + std::string(msg.payload.data(), msg.payload.size()));
    }
    void flush_() override {}

   private:
    std::vector<std::string> lines_;
  };
  std::shared_ptr<Sink> sink_;
};

}  // namespace velkaro::testing
