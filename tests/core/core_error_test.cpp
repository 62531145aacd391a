#include "core/core_error.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace velkaro::core {
namespace {

struct CoreErrorCase {
  std::string name;
  CoreError error;
  std::string display;
  friend void PrintTo(const CoreErrorCase& c, std::ostream* os) { *os << c.name; }
};

class CoreErrorTest : public ::testing::TestWithParam<CoreErrorCase> {};

TEST_P(CoreErrorTest, DisplaysTheKindsPrefixThenTheReason) {
  EXPECT_EQ(GetParam().error.display(), GetParam().display);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CoreErrorTest,
    ::testing::Values(
        CoreErrorCase{"Platform", CoreError::platform("no display"), "Platform error: no display"},
        CoreErrorCase{"Io", CoreError::io("No such file or directory"),
                      "I/O error: No such file or directory"},
        CoreErrorCase{"Serialization", CoreError::serialization("bad map"),
                      "Serialization error: bad map"},
        CoreErrorCase{"Config", CoreError::config("Could not determine config directory"),
                      "Configuration error: Could not determine config directory"},
        CoreErrorCase{"Usb", CoreError::usb("gone"), "USB error: gone"},
        CoreErrorCase{"WithBacktrace", CoreError(CoreErrorKind::kIo, "denied", "#0 main\n#1 start"),
                      "I/O error: denied\n#0 main\n#1 start"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro::core
