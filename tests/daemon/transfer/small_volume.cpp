#include "small_volume.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>

#include <string>

namespace velkaro::testing {
namespace {

std::optional<std::filesystem::path>& mounted() {
  static std::optional<std::filesystem::path> path;
  return path;
}

class SmallVolume : public ::testing::Environment {
 public:
  void SetUp() override {
    if (::unshare(CLONE_NEWNS) != 0) return;
    // Mounts made from here on stay in this program's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    std::string folder =
        (std::filesystem::temp_directory_path() / "velkaro-volume-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) return;
    const auto options = "size=" + std::to_string(kSmallVolumeSize);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) return;
    mounted() = folder;
  }
  void TearDown() override {
    if (!mounted()) return;
    ::umount2(mounted()->c_str(), MNT_DETACH);
    std::error_code ignored;
    std::filesystem::remove(*mounted(), ignored);
  }
};

const auto* const kSmallVolume = ::testing::AddGlobalTestEnvironment(new SmallVolume);

}  // namespace

std::optional<std::filesystem::path> small_volume() { return mounted(); }

}  // namespace velkaro::testing
