#pragma once

// Logging set-up: one spdlog logger per module, named as the module path
// (`velkaro_daemon::network::link`), all writing through one shared sink to
// standard output. The filter comes from `VELKARO_LOG` when it parses
// ("info", "warn,velkaro_daemon::network=debug"), else from the level the
// program gives. `NO_COLOR` set to a non-empty value turns colours off.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <spdlog/logger.h>

#include "runtime/result.hpp"

namespace velkaro::runtime {

// A parsed filter: a default level and per-module overrides. A directive
// for `a::b` applies to `a::b` and every module below it; the longest
// matching directive wins.
class LogFilter {
 public:
  static std::optional<LogFilter> parse(std::string_view text);
  spdlog::level::level_enum level_for(std::string_view module) const;
  spdlog::level::level_enum default_level() const { return default_; }

 private:
  spdlog::level::level_enum default_ = spdlog::level::err;
  std::vector<std::pair<std::string, spdlog::level::level_enum>> directives_;
};

// A level name as the command line and `VELKARO_LOG` spell it
// (trace, debug, info, warn, error, off), case-insensitive.
std::optional<spdlog::level::level_enum> parse_log_level(std::string_view name);

// Installs the filter and the output format. `fallback` is used when
// `VELKARO_LOG` is unset or does not parse; it must itself parse.
Result<void> init_logging(std::string_view fallback);

// Applies `filter` to every module logger, now and later.
void set_log_filter(const LogFilter& filter);

// The logger of `module`, created on first use and kept for the process.
std::shared_ptr<spdlog::logger> make_module_logger(std::string_view module);

// Extra sinks (tests capture log lines with one).
void add_log_sink(spdlog::sink_ptr sink);
void remove_log_sink(const spdlog::sink_ptr& sink);

}  // namespace velkaro::runtime
