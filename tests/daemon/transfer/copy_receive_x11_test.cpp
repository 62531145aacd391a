// A client daemon under a private Xvfb receiving copies of files that
// `peer-harness script` offers as its server, in a network and mount
// namespace of the test's own: the files land in the cache folder, the X
// clipboard names them, and the desktop program's events tell how it went.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../service/ctl_process.hpp"
#include "../service/harness_process.hpp"
#include "core/protocol/clipboard_content.hpp"
#include "daemon_child.hpp"
#include "private_network.hpp"
#include "temp_dir.hpp"
#include "xvfb.hpp"

namespace velkaro {
namespace {

namespace fs = std::filesystem;
namespace proto = core::protocol;
using namespace std::chrono_literals;
using velkaro::testing::ctl_request;
using velkaro::testing::HarnessProcess;
using velkaro::testing::read_text;
using velkaro::testing::wait_for_text;

constexpr std::uint16_t kServerPort = 25027;

// A network of the test's own, and mounts that stay in it.
class PrivateNamespaces : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(velkaro::testing::enter_private_network()) << "cannot make a network namespace";
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << "cannot make a mount namespace";
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
  }
};
const auto* const kNamespaces = ::testing::AddGlobalTestEnvironment(new PrivateNamespaces);

std::vector<std::uint8_t> pattern(std::size_t n, unsigned seed) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 31 + seed) ^ (i >> 9));
  return b;
}

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::string run(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  while (auto n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

class CopyReceiveX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = fakes::XvfbServer::start();
    ASSERT_TRUE(xvfb_) << "no Xvfb";
  }
  void TearDown() override {
    if (events_ > 0) {
      ::kill(events_, SIGTERM);
      ::waitpid(events_, nullptr, 0);
    }
    if (daemon_ > 0) {
      ::kill(daemon_, SIGTERM);
      ::waitpid(daemon_, nullptr, 0);
    }
    harness_.reset();
    if (mounted_) ::umount2(cache_home().c_str(), MNT_DETACH);
  }

  fs::path cache_home() const { return home_.path() / ".cache"; }
  fs::path cache() const { return cache_home() / "velkaro" / "clipboard"; }

  // The cache folder on a tmpfs of `bytes`.
  void small_cache(std::size_t bytes) {
    fs::create_directories(cache_home());
    ASSERT_EQ(
        ::mount("tmpfs", cache_home().c_str(), "tmpfs", 0, fmt::format("size={}", bytes).c_str()),
        0);
    mounted_ = true;
  }

  // The harness, a daemon connected to it and an event reader.
  void start() {
    harness_ = std::make_unique<HarnessProcess>(
        home_.path() / "h", std::vector<std::string>{"--port", std::to_string(kServerPort)});
    ASSERT_EQ(harness_->port(), kServerPort);
    daemon_ = velkaro::testing::start_daemon_child(
        {"--name", "alpha", "--log-level", "debug", "--connect", "127.0.0.1", "--port",
         std::to_string(kServerPort)},
        home_.path(), home_.path() / "daemon.out", home_.path() / "daemon.err",
        velkaro::testing::ChildDisplay::kInherit);
    ASSERT_TRUE(harness_->wait_for("WELCOMED"));
    ASSERT_TRUE(wait_for_text(home_.path() / "daemon.out", "IPC server listening", 20s) ||
                wait_for_text(home_.path() / "daemon.err", "IPC server listening", 1s));
    events_ = velkaro::testing::start_ctl_events(home_.path(), events_file());
    // The reader takes events once it shows one: the input coming here or
    // leaving again.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (bool here = true;
         read_text(events_file()).find("inputTransferChanged") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline;
         here = !here) {
      harness_->command(here ? "here 10 10" : "away");
      std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(event_holds("inputTransferChanged", 1s)) << read_text(events_file());
  }
  fs::path events_file() const { return home_.path() / "events.out"; }

  std::string ctl(const std::string& input) {
    return velkaro::testing::run_ctl(home_.path(), input);
  }
  bool event_holds(const std::string& text, std::chrono::milliseconds limit = 30s) {
    return wait_for_text(events_file(), text, limit);
  }
  // The copy folders the daemon made in the cache.
  std::vector<fs::path> copy_folders() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(cache(), ec)) out.push_back(e.path());
    return out;
  }

  std::unique_ptr<fakes::XvfbServer> xvfb_;
  velkaro::testing::TempDir home_;
  velkaro::testing::TempDir source_;
  std::unique_ptr<HarnessProcess> harness_;
  pid_t daemon_ = -1;
  pid_t events_ = -1;
  bool mounted_ = false;
};

TEST_F(CopyReceiveX11Test, AnOfferedFolderIsFetchedIntoTheCacheAndPutOnTheClipboard) {
  const auto shared = source_.path() / "shared";
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files{
      {"big.bin", pattern(5 * 1024 * 1024, 1)},
      {"a.txt", pattern(12, 2)},
      {"empty", {}},
      {"sub/inner.txt", pattern(4000, 3)},
      {"sub/deeper/last", pattern(70'000, 4)},
  };
  for (const auto& [name, bytes] : files) write_file(shared / name, bytes);
  start();

  harness_->command("offer " + shared.string());
  // The copy benchmark's load: it ends once the copy is served, long before
  // its 30 s, and the client answered it meanwhile.
  harness_->command("load 30 served");
  ASSERT_TRUE(harness_->wait_for("OFFERED "));
  ASSERT_TRUE(event_holds("Copy ready to paste")) << read_text(events_file());
  ASSERT_TRUE(harness_->wait_for("LOAD pings ", 20s)) << harness_->output();
  {
    const auto out = harness_->output();
    long long pings = 0;
    long long pongs = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + out.find("LOAD pings "), "LOAD pings %lld pongs %lld",
                          &pings, &pongs),
              2)
        << out;
    EXPECT_GT(pongs, 0);
    EXPECT_LE(pongs, pings);
  }
  const auto folders = copy_folders();
  ASSERT_EQ(folders.size(), 1u);
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const auto sums = run("sha256sum '" + (shared / name).string() + "' '" +
                          (folders[0] / "shared" / name).string() + "'");
    const auto second = sums.find('\n') + 1;
    ASSERT_GT(sums.size(), second + 64) << sums;
    EXPECT_EQ(sums.substr(0, 64), sums.substr(second, 64)) << sums;
  }
  EXPECT_TRUE(fs::is_directory(folders[0] / "shared" / "sub" / "deeper"));

  const auto uris = run("xclip -o -selection clipboard -t text/uri-list");
  EXPECT_EQ(uris.substr(0, uris.find_first_of("\r\n")),
            "file://" + (folders[0] / "shared").string())
      << uris;
  std::uint64_t total = 0;
  for (const auto& [name, bytes] : files) total += bytes.size();
  EXPECT_TRUE(event_holds(
      fmt::format("\"name\":\"shared\",\"received\":{},\"total\":{}", total, total), 5s))
      << read_text(events_file());
  const auto out = harness_->output();
  std::size_t fetches = 0;
  for (auto at = out.find("DATA fetch "); at != std::string::npos;
       at = out.find("DATA fetch ", at + 1)) {
    ++fetches;
  }
  EXPECT_EQ(fetches, 1u) << out;
}

TEST_F(CopyReceiveX11Test, ACopyThisMachineDoesNotTakeDoesNotArrive) {
  write_file(source_.path() / "two" / "two.bin", pattern(2 * 1024 * 1024, 5));
  write_file(source_.path() / "small" / "s.txt", pattern(10, 6));
  start();

  ctl(ctl_request("setCopyLimit", ",\"mb\":1"));
  harness_->command("offer " + (source_.path() / "two").string());
  EXPECT_TRUE(event_holds("The copy takes 2.0 MB, over the 1.0 MB this machine accepts"))
      << read_text(events_file());

  ctl(ctl_request("setFileSharing", ",\"enabled\":false"));
  harness_->command("offer " + (source_.path() / "small").string());
  EXPECT_TRUE(event_holds("Files are turned off on this machine")) << read_text(events_file());
  EXPECT_TRUE(event_holds("Copy didn't arrive"));
  EXPECT_EQ(harness_->output().find("DATA fetch"), std::string::npos) << "nothing was fetched";
  EXPECT_TRUE(copy_folders().empty());

  // A name out of the cache folder: refused, and nothing written outside it.
  ctl(ctl_request("setFileSharing", ",\"enabled\":true"));
  proto::ClipboardContent content;
  content.files = {{"../x", 5u, std::nullopt}};
  content.offer = 1234;
  harness_->command("clipboard " +
                    velkaro::testing::harness_hex(proto::encode_clipboard_content(content)));
  EXPECT_TRUE(event_holds("The clipboard holds a file name that is not allowed: ../x"))
      << read_text(events_file());
  EXPECT_FALSE(fs::exists(cache() / "x"));
  for (const auto& folder : copy_folders()) EXPECT_FALSE(fs::exists(folder / ".." / "x"));
  EXPECT_FALSE(fs::exists(cache().parent_path() / "x"));
}

TEST_F(CopyReceiveX11Test, ACopyLargerThanTheCacheVolumesFreeSpaceDoesNotArrive) {
  small_cache(4 * 1024 * 1024);
  write_file(source_.path() / "five" / "five.bin", pattern(5 * 1024 * 1024, 7));
  start();
  harness_->command("offer " + (source_.path() / "five").string());
  ASSERT_TRUE(event_holds("Copy didn't arrive")) << read_text(events_file());
  const auto events = read_text(events_file());
  const auto at = events.find("The copy takes 5.0 MB, and only ");
  ASSERT_NE(at, std::string::npos) << events;
  EXPECT_NE(events.find(" are free here", at), std::string::npos) << events;
  EXPECT_EQ(harness_->output().find("DATA fetch"), std::string::npos);
}

}  // namespace
}  // namespace velkaro
