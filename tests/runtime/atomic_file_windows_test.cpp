// The Windows form of the state-file writer: replacing, sharing, and the
// owner-only DACL that stands in for mode 0600.
#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "runtime/atomic_file.hpp"
#include "temp_dir.hpp"

namespace velkaro::runtime {
namespace {

namespace fs = std::filesystem;
using velkaro::testing::TempDir;

std::size_t entries_in(const fs::path& dir) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir), fs::directory_iterator{}));
}

TEST(AtomicFileWindows, ReplacesTheWholeFileAndLeavesNoTemporary) {
  TempDir dir;
  const auto path = dir.path() / "sub" / "daemon.json";
  ASSERT_TRUE(write_file_atomically(path, "{\n  \"a\": 1\n}"));
  ASSERT_TRUE(write_file_atomically(path, "x"));
  EXPECT_EQ(*read_file(path), "x");
  EXPECT_EQ(entries_in(path.parent_path()), 1u);
}

TEST(AtomicFileWindows, AFolderInTheWayFailsAndLeavesNoTemporary) {
  TempDir dir;
  const auto path = dir.path() / "daemon.json";
  fs::create_directory(path);
  auto result = write_file_atomically(path, "new");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().text().find("cannot replace"), std::string::npos)
      << result.error().text();
  EXPECT_EQ(entries_in(dir.path()), 1u) << "the temporary file is removed";
}

// The DACL of a file, as ACEs of (SID, access mask).
struct Ace {
  std::string sid;
  ACCESS_MASK mask;
};

std::string sid_text(PSID sid) {
  char buf[256];
  DWORD name_len = sizeof buf, domain_len = 256;
  char domain[256];
  SID_NAME_USE use;
  if (::LookupAccountSidA(nullptr, sid, buf, &name_len, domain, &domain_len, &use)) return buf;
  return "?";
}

std::vector<Ace> dacl_of(const fs::path& path, bool* is_protected) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::vector<Ace> aces;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS) {
    ADD_FAILURE() << "cannot read the security of " << path;
    return aces;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(sd, &control, &revision);
  *is_protected = (control & SE_DACL_PROTECTED) != 0;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    aces.push_back({sid_text(&allowed->SidStart), allowed->Mask});
  }
  ::LocalFree(sd);
  return aces;
}

std::string current_user() {
  char name[256];
  DWORD len = sizeof name;
  return ::GetUserNameA(name, &len) ? std::string(name) : std::string();
}

// Wine's ntdll exports its version; Windows' does not.
bool running_under_wine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(AtomicFileWindows, OwnerOnlyFilesGrantTheUserAloneAccess) {
  TempDir dir;
  const auto path = dir.path() / "identity.key";
  ASSERT_TRUE(write_file_atomically(path, "secret", FileAccess::kOwnerOnly));
  EXPECT_EQ(*read_file(path), "secret");
  bool is_protected = false;
  const auto aces = dacl_of(path, &is_protected);
  const auto user =
      std::find_if(aces.begin(), aces.end(), [](const Ace& a) { return a.sid == current_user(); });
  ASSERT_NE(user, aces.end()) << "the owner has an entry";
  EXPECT_EQ(user->mask & FILE_ALL_ACCESS, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS));
  if (running_under_wine()) {
    GTEST_SKIP() << "Wine does not keep a file's protected DACL";
  }
  EXPECT_TRUE(is_protected) << "the folder's inheritable entries would widen access";
  EXPECT_EQ(aces.size(), 1u);
}

TEST(AtomicFileWindows, MoveAsideReplacesAnOlderBadFile) {
  TempDir dir;
  const auto path = dir.path() / "daemon.json";
  ASSERT_TRUE(write_file_atomically(path, "older bad"));
  ASSERT_TRUE(move_aside_as_bad(path));
  ASSERT_TRUE(write_file_atomically(path, "newer bad"));
  auto bad = move_aside_as_bad(path);
  ASSERT_TRUE(bad) << bad.error().text();
  EXPECT_EQ(*bad, dir.path() / "daemon.json.bad");
  EXPECT_EQ(*read_file(*bad), "newer bad");
  EXPECT_FALSE(fs::exists(path));
}

TEST(AtomicFileWindows, NonAsciiNamesAndMissingFiles) {
  TempDir dir;
  const auto path = dir.path() / fs::path(L"\u00e9t\u00e9 \u6771\u4eac.json");
  ASSERT_TRUE(write_file_atomically(path, "x"));
  EXPECT_EQ(*read_file(path), "x");
  auto missing = read_file(dir.path() / fs::path(L"\u00e9-missing"));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find("cannot open"), std::string::npos);
  EXPECT_NE(missing.error().text().find("\xc3\xa9-missing"), std::string::npos)
      << "the name is shown in UTF-8: " << missing.error().text();
}

}  // namespace
}  // namespace velkaro::runtime
