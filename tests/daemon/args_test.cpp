// The daemon's command line parsed in the process: which --port values are
// taken, as which port, and which end the program.
#include "daemon/args.hpp"

#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace velkaro::daemon {
namespace {

struct PortCase {
  std::string name;
  std::string value;
  std::optional<std::uint16_t> port;  // absent: the value is refused

  friend void PrintTo(const PortCase& c, std::ostream* os) { *os << "'" << c.value << "'"; }
};

class PortValueTest : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortValueTest, IsReadAsDecimalOrRefusedWithStatus2) {
  const auto& c = GetParam();
  for (const auto& argv : {std::vector<std::string>{"velkaro-daemon", "--port", c.value},
                           std::vector<std::string>{"velkaro-daemon", "-p", c.value},
                           std::vector<std::string>{"velkaro-daemon", "--port=" + c.value}}) {
    const auto outcome = parse_args_from(argv);
    if (c.port) {
      ASSERT_TRUE(outcome.args.has_value()) << argv[1] << " " << c.value << ": " << outcome.err;
      EXPECT_EQ(outcome.args->port, *c.port) << argv[1];
      EXPECT_EQ(outcome.exit_code, 0);
    } else {
      EXPECT_FALSE(outcome.args.has_value())
          << argv[1] << " '" << c.value << "' taken as port " << outcome.args.value_or(Args{}).port;
      EXPECT_EQ(outcome.exit_code, 2);
      EXPECT_EQ(outcome.out, "");
      EXPECT_TRUE(outcome.err.starts_with("error: ")) << outcome.err;
      EXPECT_NE(outcome.err.find("Usage: velkaro-daemon [OPTIONS]"), std::string::npos);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ports, PortValueTest,
    ::testing::Values(
        PortCase{"Zero", "0", 0}, PortCase{"AllZeros", "0000", 0}, PortCase{"Plain", "80", 80},
        PortCase{"LeadingZeroIsDecimal", "010", 10},
        PortCase{"ManyLeadingZeros", "0000000000024900", 24900},
        PortCase{"Highest", "65535", 65535}, PortCase{"HighestWithLeadingZero", "065535", 65535},
        PortCase{"Empty", "", std::nullopt}, PortCase{"LeadingBlank", " 80", std::nullopt},
        PortCase{"TrailingBlank", "80 ", std::nullopt}, PortCase{"Plus", "+80", std::nullopt},
        PortCase{"Negative", "-1", std::nullopt}, PortCase{"HexPrefix", "0x10", std::nullopt},
        PortCase{"UpperHexPrefix", "0X10", std::nullopt},
        PortCase{"BinaryPrefix", "0b1", std::nullopt},
        PortCase{"OctalPrefix", "0o17", std::nullopt}, PortCase{"Exponent", "1e3", std::nullopt},
        PortCase{"Fraction", "80.0", std::nullopt},
        PortCase{"DigitSeparator", "24'900", std::nullopt},
        PortCase{"OneTooHigh", "65536", std::nullopt},
        PortCase{"FarTooHigh", "99999999999999999999999", std::nullopt},
        PortCase{"Letters", "abc", std::nullopt},
        PortCase{"NonAsciiDigit", "\xd9\xa3", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(PortValueTest, ARefusedValueIsNamedInTheParsersConversionMessage) {
  for (const std::string value : {"0x10", "", " 80", "70000"}) {
    const auto outcome = parse_args_from({"velkaro-daemon", "--port", value});
    EXPECT_TRUE(outcome.err.starts_with("error: Could not convert: --port = " + value + "\n"))
        << outcome.err;
  }
}

}  // namespace
}  // namespace velkaro::daemon
