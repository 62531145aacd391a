// clip-probe's share and apply commands on a private X server, with xclip as
// the other program.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "build_paths.hpp"
#include "command_run.hpp"
#include "core/protocol/clipboard_content.hpp"
#include "temp_dir.hpp"
#include "xvfb.hpp"

namespace velkaro::daemon::clipboard {
namespace {

namespace fs = std::filesystem;

class ClipProbeX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = fakes::XvfbServer::start();
    ASSERT_NE(server_, nullptr) << "Xvfb did not start";
  }

  std::string probe(const std::string& args) {
    return "XDG_CACHE_HOME='" + cache_root().string() + "' '" + velkaro::build_paths::binary_dir() +
           "/tools/clip-probe/clip-probe' " + args;
  }
  testing::CommandRun run_probe(const std::string& args) {
    return testing::run_command(probe(args));
  }

  fs::path cache_root() const { return dir_.path() / "cache"; }

  void xclip_copy(const std::string& target, const std::string& bytes) {
    const auto file = dir_.path() / "xclip-in";
    std::ofstream(file, std::ios::binary) << bytes;
    const auto run = testing::run_command("xclip -selection clipboard -t '" + target + "' -i '" +
                                          file.string() + "' >/dev/null 2>&1 </dev/null");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    // xclip's serving process takes the clipboard after the command returns:
    // wait until it answers with the new bytes.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (testing::run_command("timeout 5 xclip -selection clipboard -o -t '" + target + "'")
                   .output != bytes &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  fs::path file_of(const std::string& name, std::size_t size) {
    const auto path = dir_.path() / "files" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'v');
    return path;
  }

  static std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::unique_ptr<fakes::XvfbServer> server_;
  testing::TempDir dir_;
};

TEST_F(ClipProbeX11, SharesCopiedTextAndFilesInlineOrOffered) {
  xclip_copy("UTF8_STRING", "h\u00E9llo w\u00F6rld");
  auto text = run_probe("share");
  EXPECT_EQ(text.exit_code, 0) << text.output;
  EXPECT_EQ(text.output, "CONTENT text of 11 characters\n");

  const auto small = file_of("small.bin", 1 << 20);
  xclip_copy("text/uri-list", "file://" + small.string() + "\r\n");
  auto inline_files = run_probe("share");
  EXPECT_EQ(inline_files.exit_code, 0) << inline_files.output;
  EXPECT_EQ(inline_files.output.rfind("CONTENT ", 0), 0u) << inline_files.output;
  EXPECT_EQ(inline_files.output.find("OFFER"), std::string::npos) << inline_files.output;

  const auto large = file_of("large.bin", 5 << 20);
  xclip_copy("text/uri-list", "file://" + large.string() + "\r\n");
  auto offered = run_probe("share");
  EXPECT_EQ(offered.exit_code, 0) << offered.output;
  EXPECT_EQ(offered.output.rfind("CONTENT ", 0), 0u) << offered.output;
  EXPECT_NE(offered.output.find("\nOFFER "), std::string::npos) << offered.output;

  auto limited = run_probe("share --limit-mb 4");
  EXPECT_EQ(limited.output, "REFUSED the copied files are over the 4.0 MB limit\n");
  auto no_files = run_probe("share --no-files");
  EXPECT_EQ(no_files.output, "REFUSED files are turned off on this machine\n");
}

TEST_F(ClipProbeX11, AppliesASavedContentThatIsThenNotSharedBack) {
  xclip_copy("UTF8_STRING", "pasted here");
  const auto saved = dir_.path() / "saved.bin";
  auto share = run_probe("share --save '" + saved.string() + "'");
  ASSERT_EQ(share.output, "CONTENT text of 11 characters\n");
  xclip_copy("UTF8_STRING", "something else");

  // The probe serves the clipboard while it waits.
  const auto out = dir_.path() / "apply.out";
  auto started = testing::run_command(probe("apply '" + saved.string() +
                                            "' --share-after --seconds 10 </dev/null >'" +
                                            out.string() + "' 2>&1 & echo $!"));
  ASSERT_EQ(started.exit_code, 0);
  const pid_t probe_pid = static_cast<pid_t>(std::stol(started.output));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (read_text(out).find("NOTHING") == std::string::npos &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(read_text(out), "APPLIED text of 11 characters\nNOTHING\n");
  auto pasted = testing::run_command("timeout 10 xclip -selection clipboard -o");
  EXPECT_EQ(pasted.output, "pasted here");
  ::kill(probe_pid, SIGTERM);
}

TEST_F(ClipProbeX11, AppliedInlineFilesArePastedFromTheCacheFolder) {
  const auto copied = file_of("report.txt", 1000);
  xclip_copy("text/uri-list", "file://" + copied.string() + "\r\n");
  const auto saved = dir_.path() / "files.bin";
  auto share = run_probe("share --save '" + saved.string() + "'");
  ASSERT_EQ(share.output.rfind("CONTENT ", 0), 0u) << share.output;
  fs::remove(copied);  // what is pasted now comes from the content alone

  const auto out = dir_.path() / "apply.out";
  auto started = testing::run_command(probe("apply '" + saved.string() +
                                            "' --share-after --seconds 10 </dev/null >'" +
                                            out.string() + "' 2>&1 & echo $!"));
  ASSERT_EQ(started.exit_code, 0);
  const pid_t probe_pid = static_cast<pid_t>(std::stol(started.output));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (read_text(out).find("NOTHING") == std::string::npos &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(read_text(out).rfind("APPLIED ", 0), 0u) << read_text(out);
  auto pasted = testing::run_command("timeout 10 xclip -selection clipboard -o -t text/uri-list");
  ::kill(probe_pid, SIGTERM);
  const std::string prefix = "file://" + (cache_root() / "velkaro" / "clipboard").string() + "/";
  ASSERT_EQ(pasted.output.rfind(prefix, 0), 0u) << pasted.output;
  auto line = pasted.output.substr(std::string("file://").size());
  line = line.substr(0, line.find_first_of("\r\n"));
  EXPECT_EQ(fs::path(line).filename(), "report.txt");
  EXPECT_EQ(read_text(line), std::string(1000, 'v'));
}

TEST_F(ClipProbeX11, RefusesAnInlineFileOutsideItsCopyFolder) {
  core::protocol::ClipboardContent content;
  content.files = {{"../x", 1, std::vector<std::uint8_t>{'x'}}};
  const auto bytes = core::protocol::encode_clipboard_content(content);
  const auto file = dir_.path() / "hostile.bin";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));

  auto applied = run_probe("apply '" + file.string() + "'");
  EXPECT_EQ(applied.exit_code, 1);
  EXPECT_EQ(applied.output, "ERROR the clipboard holds a file name that is not allowed: ../x\n");
  for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
    EXPECT_NE(entry.path().filename(), "x") << entry.path();
  }
  EXPECT_FALSE(fs::exists(cache_root() / "velkaro" / "clipboard"));
}

}  // namespace
}  // namespace velkaro::daemon::clipboard
