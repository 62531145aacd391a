#include "runtime/result.hpp"

#include <gtest/gtest.h>

namespace velkaro {
namespace {

Result<int> parse_port(std::string_view text) {
  if (text != "24900") return fail("invalid digit found in string");
  return 24900;
}

Result<int> load_port() {
  auto port = parse_port("x");
  if (!port) return std::unexpected(std::move(port.error()).context("Could not read the port"));
  return port;
}

TEST(Error, RendersTextAloneWithoutCauses) {
  EXPECT_EQ(Error("no configuration folder").render(), "Error: no configuration folder\n");
}

TEST(Error, ContextBuildsAnOutermostFirstChain) {
  auto r = load_port();
  ASSERT_FALSE(r);
  auto outer = std::move(r.error()).context("Could not start");
  EXPECT_EQ(outer.text(), "Could not start");
  EXPECT_EQ(outer.causes(),
            (std::vector<std::string>{"Could not read the port", "invalid digit found in string"}));
  EXPECT_EQ(outer.chain_text(),
            "Could not start: Could not read the port: invalid digit found in string");
  EXPECT_EQ(outer.render(),
            "Error: Could not start\n\nCaused by:\n    Could not read the port\n"
            "    invalid digit found in string\n");
}

TEST(Error, ContextOnACopyLeavesTheOriginal) {
  const Error inner("disk full");
  auto outer = inner.context("Could not save daemon settings");
  EXPECT_EQ(inner.text(), "disk full");
  EXPECT_TRUE(inner.causes().empty());
  EXPECT_EQ(outer.causes().front(), "disk full");
}

}  // namespace
}  // namespace velkaro
