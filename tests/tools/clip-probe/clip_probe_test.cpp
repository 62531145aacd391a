// clip-probe under a private Xvfb, with xclip as the other program.

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "build_paths.hpp"
#include "command_run.hpp"
#include "core/platform/png_codec.hpp"
#include "temp_dir.hpp"
#include "xvfb.hpp"

namespace velkaro::testing {
namespace {

using namespace std::chrono_literals;

const std::string kProbe = velkaro::build_paths::binary_dir() + "/tools/clip-probe/clip-probe";

std::string sha256_hex(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  char two[3];
  for (unsigned int i = 0; i < size; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

class ClipProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = fakes::XvfbServer::start();
    ASSERT_NE(server_, nullptr);
  }

  std::string file(const std::string& name, const std::string& bytes) {
    const auto path = (dir_.path() / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void xclip_copy(const std::string& target, const std::string& bytes) {
    const auto run = run_command("xclip -selection clipboard -t '" + target + "' -i '" +
                                 file("in", bytes) + "' >/dev/null 2>&1 </dev/null");
    ASSERT_EQ(run.exit_code, 0);
  }
  // Starts the probe in the background; its output comes with the future.
  std::future<CommandRun> start_probe(const std::string& args) {
    return std::async(std::launch::async, [args] { return run_command(kProbe + " " + args); });
  }
  // Waits until the clipboard's owner offers `target`.
  static void wait_for_target(const std::string& target) {
    for (int i = 0; i < 500; ++i) {
      const auto targets = run_command("timeout 5 xclip -selection clipboard -o -t TARGETS");
      if (targets.output.find(target) != std::string::npos) return;
      std::this_thread::sleep_for(20ms);
    }
    FAIL() << "nothing offers " << target;
  }

  std::unique_ptr<fakes::XvfbServer> server_;
  TempDir dir_;
};

TEST_F(ClipProbeTest, ReadsTextCopiedWithXclip) {
  xclip_copy("UTF8_STRING", "Grüße\nback\\slash");
  const auto read = run_command(kProbe + " read");
  EXPECT_EQ(read.exit_code, 0);
  EXPECT_EQ(read.output, "SEQ 1\nTEXT Grüße\\nback\\\\slash\n");
}

TEST_F(ClipProbeTest, ServesAFiveMebibytePngUntilReplaced) {
  core::platform::DecodedImage image{1200, 1100, std::vector<std::uint8_t>(1200 * 1100 * 4)};
  std::mt19937 noise(3);
  for (auto& b : image.pixels) b = static_cast<std::uint8_t>(noise());
  const auto png = core::platform::encode_png_rgba(image).value();
  ASSERT_GT(png.size(), 5u << 20);
  const std::string png_bytes(png.begin(), png.end());
  const auto png_file = file("big.png", png_bytes);

  // --seconds only so that a failing test ends.
  auto writer = start_probe("write --seconds 60 --png '" + png_file + "'");
  wait_for_target("image/png");
  const auto out = (dir_.path() / "out.png").string();
  ASSERT_EQ(run_command("timeout 20 xclip -selection clipboard -o -t image/png > '" + out + "'")
                .exit_code,
            0);
  EXPECT_TRUE(slurp(out) == png_bytes);

  xclip_copy("image/png", png_bytes);
  const auto written = writer.get();
  EXPECT_EQ(written.output, "SEQ 2\nRELEASED\n");
  const auto read = run_command(kProbe + " read");
  EXPECT_EQ(read.output, "SEQ 1\nIMAGE 1200x1100 " + sha256_hex(image.pixels) + "\n");
}

TEST_F(ClipProbeTest, WritesFilesAsPercentEncodedUris) {
  auto writer = start_probe("write --seconds 2 --files '/tmp/a b' /tmp/ü");
  wait_for_target("text/uri-list");
  EXPECT_EQ(run_command("timeout 10 xclip -selection clipboard -o -t text/uri-list").output,
            "file:///tmp/a%20b\r\nfile:///tmp/%C3%BC\r\n");
  EXPECT_EQ(writer.get().output, "SEQ 2\n");
}

TEST_F(ClipProbeTest, RepeatedReadKeepsItsSequenceUntilACopy) {
  xclip_copy("UTF8_STRING", "first");
  // The second copy is made once the probe has read the first, however long
  // the probe takes to start.
  const auto seen = (dir_.path() / "seen").string();
  auto reader = start_probe("read --repeat 15 --every 100 | tee '" + seen + "'");
  for (int i = 0; i < 1000 && slurp(seen).find("TEXT first") == std::string::npos; ++i)
    std::this_thread::sleep_for(10ms);
  xclip_copy("UTF8_STRING", "second");
  const auto out = reader.get().output;
  std::istringstream lines(out);
  std::vector<int> seqs;
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("SEQ ")) seqs.push_back(std::stoi(line.substr(4)));
  ASSERT_EQ(seqs.size(), 15u) << out;
  EXPECT_EQ(seqs.front(), 1);
  EXPECT_GT(seqs.back(), 1) << out;
  EXPECT_TRUE(std::is_sorted(seqs.begin(), seqs.end())) << out;
  EXPECT_NE(out.find("TEXT first"), std::string::npos);
  EXPECT_NE(out.find("TEXT second"), std::string::npos);
}

TEST_F(ClipProbeTest, BadArgumentsExitWithTwo) {
  for (const char* args : {"", "bogus", "read --repeat", "read --every x", "write",
                           "write --text a --png b", "write --seconds -1 --text a", "seq extra"})
    EXPECT_EQ(run_command(kProbe + " " + args).exit_code, 2) << args;
}

}  // namespace
}  // namespace velkaro::testing
