// Runs update-probe as users of the core would see it from outside.

#include <gtest/gtest.h>

#include <string>

#include "probe_files.hpp"
#include "test_signer.hpp"

namespace velkaro::ui::updates {
namespace {

using velkaro::testing::run_command;
using velkaro::testing::TempDir;

TEST(UpdateProbe, VerifiesAManifestSignedByMinisignAndRefusesOneChangedByte) {
  if (!testing::have_minisign()) GTEST_SKIP() << "minisign is not installed";
  TempDir dir;
  const auto in_dir = [&](const std::string& command) {
    return "cd " + testing::quoted(dir.path().string()) + " && " + command;
  };
  ASSERT_EQ(run_command(in_dir("minisign -G -W -p k.pub -s k.sec")).exit_code, 0);
  const std::string release = R"({"version":"1.2.0","channel":"beta","signed_at":3})";
  testing::write_file(dir.path() / "release", release);
  ASSERT_EQ(run_command(in_dir("minisign -S -s k.sec -m release -x release.sig")).exit_code, 0);
  const auto pubkey = testing::base64(testing::read_file(dir.path() / "k.pub"));
  const auto signature = testing::base64(testing::read_file(dir.path() / "release.sig"));

  std::string changed = release;
  changed[changed.find('3')] = '4';
  struct Case {
    std::string release;
    std::string flags;
    int exit_code;
    std::string output;
  } cases[] = {
      {release, "--beta", 0, "OK " + release + "\n"},
      {changed, "--beta", 1,
       "ERR the signature does not match: The signature verification failed\n"},
      {release, "", 1, "ERR it was released to the beta channel, which this app does not follow\n"},
  };
  for (const auto& c : cases) {
    testing::write_file(dir.path() / "manifest.json",
                        testing::manifest_json("1.2.0", c.release, signature));
    const auto run =
        run_command(testing::probe() + " verify --pubkey " + pubkey + " --offered 1.2.0 " +
                    c.flags + " < " + testing::quoted((dir.path() / "manifest.json").string()));
    EXPECT_EQ(run.exit_code, c.exit_code) << c.release;
    EXPECT_EQ(run.output, c.output);
  }
}

TEST(UpdateProbe, PrintsPoliciesStatusesAndRefusals) {
  struct Case {
    std::string args;
    std::string input;
    int exit_code;
    std::string output;
  } cases[] = {
      {"status --version 0.9.6 --base https://updates.invalid/velkaro", "", 0,
       R"({"currentVersion":"0.9.6","enabled":true,"betaAvailable":true,"checking":false,"installing":false,"available":null,"lastChecked":null,"error":null,"support":"supported","downloadUrl":null})"
       "\n"},
      {R"(status --version 0.9.6 --base "" --policy '{"withdrawBelow":"0.9.7","downloadUrl":"https://d.invalid/"}')",
       "", 0,
       R"({"currentVersion":"0.9.6","enabled":false,"betaAvailable":false,"checking":false,"installing":false,"available":null,"lastChecked":null,"error":null,"support":"withdrawn","downloadUrl":"https://d.invalid/"})"
       "\n"},
      {R"(policy --offered 1.2.0 --followed '{"release":"1.2.0","signedAt":5}')",
       R"({"signed_at":4,"withdraw_below":"1.3.0","force_update_below":"  "})", 0,
       R"(OK {"forceUpdateBelow":null,"withdrawBelow":null,"downloadUrl":null,"release":"1.2.0","signedAt":4})"
       "\nreplayed true\n"},
      {R"(policy --offered 1.2.0 --followed '{"release":"1.2.0","signedAt":1}')", "{}", 0,
       R"(OK {"forceUpdateBelow":null,"withdrawBelow":null,"downloadUrl":null,"release":"1.2.0","signedAt":null})"
       "\nreplayed true\n"},
      {R"(policy --offered 1.2.0 --followed '{"release":"1.2.0","signedAt":5}')",
       R"({"signed_at":5})", 0,
       R"(OK {"forceUpdateBelow":null,"withdrawBelow":null,"downloadUrl":null,"release":"1.2.0","signedAt":5})"
       "\nreplayed false\n"},
      {"policy --offered 1.2.0", "[1", 1, "ERR unreadable release: EOF while parsing a list"},
      {"verify --pubkey nokey --offered 1.2.0", "{}", 1, "ERR not base64: "},
      {"verify --offered 1.2.0", "{}", 2, "usage: "},
      {"frobnicate", "", 2, "usage: "},
  };
  for (const auto& c : cases) {
    std::string command = "printf '%s' ";
    command += testing::quoted(c.input);
    command += " | " + testing::probe() + " " + c.args;
    const auto run = run_command(command);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args;
    EXPECT_TRUE(run.output.starts_with(c.output)) << c.args << "\n" << run.output;
  }
}

}  // namespace
}  // namespace velkaro::ui::updates
