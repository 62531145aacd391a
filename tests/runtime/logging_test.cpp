#include "runtime/logging.hpp"

#include <cstdlib>

#include <spdlog/sinks/ostream_sink.h>
#include <gtest/gtest.h>

namespace velkaro::runtime {
namespace {

using spdlog::level::level_enum;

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
        FilterCase{"BareModuleMeansTrace", "velkaro_daemon", "velkaro_daemon::x", level_enum::trace},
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
  sink->set_pattern("%n %l %v");
  add_log_sink(sink);
  auto log = make_module_logger("velkaro_test::logging");

  ::setenv("VELKARO_LOG", "warn,velkaro_test::logging=debug", 1);
  ASSERT_TRUE(init_logging("error"));
  log->debug("shown");
  log->trace("hidden");

  ::setenv("VELKARO_LOG", "not a filter!", 1);
  ASSERT_TRUE(init_logging("error"));
  log->warn("hidden too");
  log->error("fallback");
  ::unsetenv("VELKARO_LOG");
  EXPECT_FALSE(init_logging("nonsense level"));
  remove_log_sink(sink);

  EXPECT_EQ(out.str(), "velkaro_test::logging debug shown\nvelkaro_test::logging error fallback\n");
}

}  // namespace
}  // namespace velkaro::runtime
