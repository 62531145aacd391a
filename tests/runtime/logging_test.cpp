#include "runtime/logging.hpp"

#include <cstdlib>

#include <gtest/gtest.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ostream_sink.h>

namespace velkaro::runtime {
namespace {

using spdlog::level::level_enum;

// Sets (or, for nullptr, removes) an environment variable on either system.
void set_env(const char* name, const char* value) {
#ifdef _WIN32
  ::_putenv_s(name, value ? value : "");
#else
  value ? ::setenv(name, value, 1) : ::unsetenv(name);
#endif
}

struct FilterCase {
  std::string name;
  std::string filter;
  std::string module;
  level_enum expected;
};

class LogFilterLevels : public ::testing::TestWithParam<FilterCase> {};

TEST_P(LogFilterLevels, TheLongestMatchingDirectiveWins) {
  const auto& c = GetParam();
  auto f = LogFilter::parse(c.filter);
  ASSERT_TRUE(f) << c.filter;
  EXPECT_EQ(f->level_for(c.module), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogFilterLevels,
    ::testing::Values(
        FilterCase{"PlainLevel", "info", "velkaro_daemon::network", level_enum::info},
        FilterCase{"UpperCase", "DEBUG", "velkaro_daemon", level_enum::debug},
        FilterCase{"ModuleOverride", "warn,velkaro_daemon::network=debug",
                   "velkaro_daemon::network::link", level_enum::debug},
        FilterCase{"SiblingNotMatched", "warn,velkaro_daemon::network=debug",
                   "velkaro_daemon::networking", level_enum::warn},
        FilterCase{"MostSpecific", "velkaro_daemon=error,velkaro_daemon::service=trace",
                   "velkaro_daemon::service::forward", level_enum::trace},
        FilterCase{"BareModuleMeansTrace", "velkaro_daemon", "velkaro_daemon::x",
                   level_enum::trace},
        FilterCase{"NoDefaultMeansError", "velkaro_daemon=info", "other", level_enum::err}),
    [](const auto& info) { return info.param.name; });

TEST(LogFilter, RefusesTextThatIsNoFilter) {
  for (const char* bad : {"", "velkaro_daemon=loud", "a b", "=info", ","}) {
    EXPECT_FALSE(LogFilter::parse(bad)) << '"' << bad << '"';
  }
}

TEST(Logging, EnvironmentFilterWinsWhenItParsesElseTheFallback) {
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  // One line break on every system (spdlog ends lines with \r\n on Windows).
  sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(
      "%n %l %v", spdlog::pattern_time_type::local, "\n"));
  add_log_sink(sink);
  auto log = make_module_logger("velkaro_test::logging");

  set_env("VELKARO_LOG", "warn,velkaro_test::logging=debug");
  ASSERT_TRUE(init_logging("error"));
  log->debug("shown");
  log->trace("hidden");

  set_env("VELKARO_LOG", "not a filter!");
  ASSERT_TRUE(init_logging("error"));
  log->warn("hidden too");
  log->error("fallback");
  set_env("VELKARO_LOG", nullptr);
  EXPECT_FALSE(init_logging("nonsense level"));
  remove_log_sink(sink);

  EXPECT_EQ(out.str(), "velkaro_test::logging debug shown\nvelkaro_test::logging error fallback\n");
}

}  // namespace
}  // namespace velkaro::runtime
