// The updates core against Debian's minisign, both ways: what minisign signs
// the core accepts, and what the tests' own signer makes minisign verifies.

#include <gtest/gtest.h>

#include <string>

#include "probe_files.hpp"
#include "test_signer.hpp"
#include "ui/updates/minisign.hpp"

namespace velkaro::ui::updates {
namespace {

using velkaro::testing::run_command;
using velkaro::testing::TempDir;

class MinisignCross : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::have_minisign()) GTEST_SKIP() << "minisign is not installed";
    const auto made = run_command("cd " + testing::quoted(dir_.path().string()) +
                                  " && minisign -G -W -p k.pub -s k.sec");
    ASSERT_EQ(made.exit_code, 0) << made.output;
  }
  std::string in_dir(const std::string& command) {
    return "cd " + testing::quoted(dir_.path().string()) + " && " + command;
  }
  TempDir dir_;
};

TEST_F(MinisignCross, TheCoreVerifiesWhatMinisignSigns) {
  const std::string release = R"({"version":"1.2.0","notes":"tab\there"})";
  testing::write_file(dir_.path() / "release", release);
  auto key = read_minisign_public_key(testing::read_file(dir_.path() / "k.pub"));
  ASSERT_TRUE(key);
  for (std::string flags : {"", "-l"}) {
    const auto signed_ = run_command(in_dir("minisign -S " + flags +
                                            " -s k.sec -m release -x release.sig -t "
                                            "'version:1.2.0'"));
    ASSERT_EQ(signed_.exit_code, 0) << signed_.output;
    auto sig = read_minisign_signature(testing::read_file(dir_.path() / "release.sig"));
    ASSERT_TRUE(sig) << flags;
    EXPECT_EQ(sig->prehashed, flags.empty());
    EXPECT_TRUE(verify_minisign(*key, *sig, release)) << flags;
    EXPECT_EQ(trusted_comment_field(*sig, "version:"), "1.2.0");
    EXPECT_EQ(verify_minisign(*key, *sig, release + " "),
              std::unexpected(MinisignFault::kVerificationFailed));
  }
}

TEST_F(MinisignCross, MinisignVerifiesWhatTheTestSignerSigns) {
  testing::TestSigner signer;
  testing::write_file(dir_.path() / "mine.pub", signer.public_key_text());
  testing::write_file(dir_.path() / "data", "the data\n");
  struct Case {
    std::string algorithm;
    std::string flags;
  } cases[] = {{"ED", "-H"}, {"Ed", ""}};
  for (const auto& c : cases) {
    testing::write_file(dir_.path() / "data.sig", signer.signature_text("the data\n", c.algorithm));
    const auto good =
        run_command(in_dir("minisign -V " + c.flags + " -p mine.pub -m data -x data.sig"));
    EXPECT_EQ(good.exit_code, 0) << c.algorithm << ": " << good.output;
    testing::write_file(dir_.path() / "other", "the data?\n");
    const auto bad = run_command(in_dir("minisign -V -p mine.pub -m other -x data.sig"));
    EXPECT_NE(bad.exit_code, 0) << c.algorithm;
  }
}

}  // namespace
}  // namespace velkaro::ui::updates
