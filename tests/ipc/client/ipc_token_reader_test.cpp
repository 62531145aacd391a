// Reading the token file on the client's side: what is taken from it, and
// the files that are refused.
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ipc/client/ipc_token_reader.hpp"
#include "temp_dir.hpp"

namespace velkaro::ipc::client {
namespace {

namespace fs = std::filesystem;

struct TokenTextCase {
  std::string name;
  std::string content;
  std::string token;
};

class TokenTextTest : public ::testing::TestWithParam<TokenTextCase> {};

TEST_P(TokenTextTest, IsTheFileTrimmedOfWhiteSpace) {
  velkaro::testing::TempDir dir;
  const auto path = dir.path() / "ipc.token";
  std::ofstream(path, std::ios::binary) << GetParam().content;
  auto token = read_ipc_token(path);
  ASSERT_TRUE(token) << token.error().text();
  EXPECT_EQ(*token, GetParam().token);
}

const std::string kDigits(64, 'f');

INSTANTIATE_TEST_SUITE_P(
    Files, TokenTextTest,
    ::testing::Values(TokenTextCase{"AsTheDaemonWritesIt", kDigits, kDigits},
                      TokenTextCase{"WithALineBreak", kDigits + "\r\n", kDigits},
                      TokenTextCase{"WithBlanksAround", " \t" + kDigits + " \n\n", kDigits},
                      TokenTextCase{"Empty", "", ""},
                      TokenTextCase{"ExactlyFourKiB", std::string(4096, 'a'),
                                    std::string(4096, 'a')}),
    [](const auto& info) { return info.param.name; });

#ifndef _WIN32
TEST(TokenFileTest, AFifoIsRefusedWithoutWaitingForAWriter) {
  velkaro::testing::TempDir dir;
  const auto path = dir.path() / "ipc.token";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto token = read_ipc_token(path);
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().text(), "the token file is not a plain file");
}

TEST(TokenFileTest, AFileOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  velkaro::testing::TempDir dir;
  const auto path = dir.path() / "ipc.token";
  std::ofstream(path, std::ios::binary) << kDigits;
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  auto token = read_ipc_token(path);
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().text(), "the token file belongs to another user");
}
#endif

}  // namespace
}  // namespace velkaro::ipc::client
