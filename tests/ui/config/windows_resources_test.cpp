// The resources that velkaro-ui.exe carries, read back by the system's own
// calls from this test program, which links the same resource objects.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace velkaro::ui::config {
namespace {

constexpr int kIconGroup = 32512;

std::vector<std::uint8_t> own_version_block() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length == MAX_PATH) return {};
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  if (size == 0) return {};
  std::vector<std::uint8_t> block(size);
  if (!GetFileVersionInfoW(path, 0, size, block.data())) return {};
  return block;
}

std::wstring version_string(std::vector<std::uint8_t>& block, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring query = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
  if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || length == 0) return {};
  return std::wstring(static_cast<const wchar_t*>(value));
}

TEST(WindowsResources, CarryTheVersionBlock) {
  auto block = own_version_block();
  ASSERT_FALSE(block.empty()) << "no version block, error " << GetLastError();
  EXPECT_EQ(version_string(block, L"CompanyName"), L"velkaro");
  EXPECT_EQ(version_string(block, L"FileDescription"), L"Velkaro");
  EXPECT_EQ(version_string(block, L"ProductName"), L"Velkaro");
  EXPECT_EQ(version_string(block, L"FileVersion"), L"0.9.6");
  EXPECT_EQ(version_string(block, L"ProductVersion"), L"0.9.6");

  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(length, 4u);
  const auto* translation = static_cast<const WORD*>(value);
  EXPECT_EQ(translation[0], 0x0000) << "language neutral";
  EXPECT_EQ(translation[1], 1200) << "Unicode";

  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &value, &length));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwFileVersionMS, (0u << 16) | 9u);
  EXPECT_EQ(fixed->dwFileVersionLS, 6u << 16);
}

#pragma pack(push, 2)
struct GroupIconEntry {
  BYTE width;
  BYTE height;
  BYTE colours;
  BYTE reserved;
  WORD planes;
  WORD bit_count;
  DWORD bytes;
  WORD id;
};
struct GroupIconHeader {
  WORD reserved;
  WORD type;
  WORD count;
};
#pragma pack(pop)

TEST(WindowsResources, CarryTheIconGroupInEverySize) {
  const HMODULE self = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(kIconGroup), MAKEINTRESOURCEW(14));
  ASSERT_NE(found, nullptr) << "no icon group " << kIconGroup;
  const auto* header = static_cast<const GroupIconHeader*>(LockResource(LoadResource(self, found)));
  ASSERT_NE(header, nullptr);
  const auto* entries = reinterpret_cast<const GroupIconEntry*>(header + 1);
  std::set<int> sizes;
  for (WORD i = 0; i < header->count; ++i) {
    sizes.insert(entries[i].width == 0 ? 256 : entries[i].width);
    EXPECT_EQ(entries[i].bit_count, 32);
  }
  EXPECT_EQ(sizes, (std::set<int>{16, 20, 24, 32, 40, 48, 64, 256}));

  for (const int size : sizes) {
    HANDLE icon =
        LoadImageW(self, MAKEINTRESOURCEW(kIconGroup), IMAGE_ICON, size, size, LR_DEFAULTCOLOR);
    ASSERT_NE(icon, nullptr) << size << " pixels, error " << GetLastError();
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(static_cast<HICON>(icon), &info)) << size;
    BITMAP bitmap{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    DestroyIcon(static_cast<HICON>(icon));
  }
}

TEST(WindowsResources, AskForCommonControlsSix) {
  const HMODULE self = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr) << "no manifest";
  const auto* bytes = static_cast<const char*>(LockResource(LoadResource(self, found)));
  const std::string manifest(bytes, SizeofResource(self, found));
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
            std::string::npos);
}

}  // namespace
}  // namespace velkaro::ui::config
