#include "runtime/logging.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/dist_sink.h>
// spdlog's compiled library holds the ANSI colour sink only where it is not
// built for Windows; the Windows console reads the same escapes, so there the
// sink's code is compiled here from its header.
#if defined(_WIN32) && defined(SPDLOG_COMPILED_LIB)
#include <spdlog/sinks/ansicolor_sink-inl.h>
#endif

namespace velkaro::runtime {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool valid_module_path(std::string_view m) {
  if (m.empty()) return false;
  for (char c : m) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':')) return false;
  }
  return true;
}

// Short upper-case level names padded to five characters: " INFO", "DEBUG".
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    static constexpr std::string_view kNames[] = {"TRACE", "DEBUG", " INFO", " WARN",
                                                  "ERROR", "ERROR", "  OFF"};
    auto name = kNames[static_cast<int>(msg.level)];
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<LevelFlag>();
  }
};

struct Registry {
  std::mutex mu;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> sink =
      std::make_shared<spdlog::sinks::dist_sink_mt>();
  spdlog::sink_ptr console;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  LogFilter filter = *LogFilter::parse("info");

  Registry() {
    auto color =
        std::make_shared<spdlog::sinks::ansicolor_stdout_sink_mt>(spdlog::color_mode::always);
    console = color;
    sink->add_sink(console);
    apply_format(true);
  }

  void apply_format(bool colours) {
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
    formatter->add_flag<LevelFlag>('L');
    formatter->set_pattern(colours ? "%Y-%m-%dT%H:%M:%S.%fZ %^%L%$ %n: %v"
                                   : "%Y-%m-%dT%H:%M:%S.%fZ %L %n: %v");
    console->set_formatter(std::move(formatter));
  }
};

Registry& registry() {
  static Registry* r = new Registry();  // outlives every static logger user
  return *r;
}

}  // namespace

std::optional<spdlog::level::level_enum> parse_log_level(std::string_view name) {
  const auto n = lower(trim(name));
  if (n == "trace") return spdlog::level::trace;
  if (n == "debug") return spdlog::level::debug;
  if (n == "info") return spdlog::level::info;
  if (n == "warn" || n == "warning") return spdlog::level::warn;
  if (n == "error") return spdlog::level::err;
  if (n == "off") return spdlog::level::off;
  return std::nullopt;
}

std::optional<LogFilter> LogFilter::parse(std::string_view text) {
  LogFilter f;
  bool any = false;
  while (!text.empty()) {
    auto comma = text.find(',');
    auto part = trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (part.empty()) continue;
    auto eq = part.find('=');
    if (eq == std::string_view::npos) {
      if (auto level = parse_log_level(part)) {
        f.default_ = *level;
      } else if (valid_module_path(part)) {
        f.directives_.emplace_back(std::string(part), spdlog::level::trace);
      } else {
        return std::nullopt;
      }
    } else {
      auto module = trim(part.substr(0, eq));
      auto level = parse_log_level(part.substr(eq + 1));
      if (!level || !valid_module_path(module)) return std::nullopt;
      f.directives_.emplace_back(std::string(module), *level);
    }
    any = true;
  }
  if (!any) return std::nullopt;
  return f;
}

spdlog::level::level_enum LogFilter::level_for(std::string_view module) const {
  std::size_t best = 0;
  auto level = default_;
  for (const auto& [prefix, l] : directives_) {
    const bool matches =
        module.starts_with(prefix) &&
        (module.size() == prefix.size() || module.substr(prefix.size()).starts_with("::"));
    if (matches && prefix.size() >= best) {
      best = prefix.size();
      level = l;
    }
  }
  return level;
}

void set_log_filter(const LogFilter& filter) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  r.filter = filter;
  for (auto& [name, logger] : r.loggers) logger->set_level(filter.level_for(name));
}

Result<void> init_logging(std::string_view fallback) {
  auto& r = registry();
  const char* no_color = std::getenv("NO_COLOR");
  {
    std::lock_guard lock(r.mu);
    r.apply_format(!(no_color && *no_color));
  }
  if (const char* env = std::getenv("VELKARO_LOG")) {
    if (auto f = LogFilter::parse(env)) {
      set_log_filter(*f);
      return {};
    }
  }
  auto f = LogFilter::parse(fallback);
  if (!f) return fail("invalid log filter \"" + std::string(fallback) + "\"");
  set_log_filter(*f);
  return {};
}

std::shared_ptr<spdlog::logger> make_module_logger(std::string_view module) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  if (auto it = r.loggers.find(module); it != r.loggers.end()) return it->second;
  auto logger = std::make_shared<spdlog::logger>(std::string(module), r.sink);
  logger->set_level(r.filter.level_for(module));
  logger->flush_on(spdlog::level::trace);
  r.loggers.emplace(std::string(module), logger);
  return logger;
}

void add_log_sink(spdlog::sink_ptr sink) { registry().sink->add_sink(std::move(sink)); }

void remove_log_sink(const spdlog::sink_ptr& sink) { registry().sink->remove_sink(sink); }

}  // namespace velkaro::runtime
