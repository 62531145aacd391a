#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runtime/atomic_file.hpp"
#include "runtime/utf16.hpp"

namespace velkaro::runtime {

namespace {

// The system's text for an error code, without its trailing line break.
std::string os_error(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = n && buffer ? from_wide(std::wstring_view(buffer, n)) : std::string();
  ::LocalFree(buffer);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) text = "error " + std::to_string(code);
  return text;
}

std::wstring temp_suffix() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring s = L".tmp-";
  auto v = rng();
  for (int i = 0; i < 12; ++i, v >>= 4) s += kDigits[v & 15];
  return s;
}

struct HandleCloser {
  void operator()(HANDLE h) const { ::CloseHandle(h); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// A security descriptor whose DACL grants the current user full access and
// nobody else anything; protected, so the folder's inheritable entries are
// not added to it.
class OwnerOnlySecurity {
 public:
  Result<SECURITY_ATTRIBUTES*> attributes() {
    HANDLE token_raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token_raw)) {
      return fail(os_error(::GetLastError()));
    }
    UniqueHandle token(token_raw);
    DWORD size = 0;
    ::GetTokenInformation(token_raw, TokenUser, nullptr, 0, &size);
    user_.resize(size);
    if (size == 0 || !::GetTokenInformation(token_raw, TokenUser, user_.data(), size, &size)) {
      return fail(os_error(::GetLastError()));
    }
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    const DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid);
    acl_.resize(acl_size);
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    if (!::InitializeAcl(acl, acl_size, ACL_REVISION) ||
        !::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
        !::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
      return fail(os_error(::GetLastError()));
    }
    attributes_ = {sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
    return &attributes_;
  }

  // Sets the DACL again on the open file, marked protected: not every file
  // system applies the creation descriptor's protection.
  Result<void> apply(HANDLE file) {
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    const DWORD err = ::SetSecurityInfo(
        file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
        nullptr, nullptr, acl, nullptr);
    if (err != ERROR_SUCCESS) return fail(os_error(err));
    return {};
  }

 private:
  std::vector<unsigned char> user_;
  std::vector<unsigned char> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

Result<void> write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) {
      return fail(os_error(::GetLastError()));
    }
    if (written == 0) return fail("nothing was written");
    bytes.remove_prefix(written);
  }
  return {};
}

// A path for a message; path::string() would go through the ANSI code page
// and fail on names it cannot hold.
std::string text_of(const std::filesystem::path& path) { return from_wide(path.native()); }

// Readers and writers elsewhere keep the file open sharing everything, so
// that replacing or moving it never fails on an open handle.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                   FileAccess access) {
  std::error_code ec;
  const auto folder = path.parent_path();
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail("cannot create " + text_of(folder) + ": " + ec.message());
  }
  // Temporary files of a writer that was killed halfway are not left for good.
  detail::remove_stale_temporary_files_once(path);
  const std::wstring temp = path.wstring() + temp_suffix();
  const std::string temp_text = from_wide(temp);
  OwnerOnlySecurity owner_only;
  SECURITY_ATTRIBUTES* security = nullptr;
  if (access == FileAccess::kOwnerOnly) {
    auto attributes = owner_only.attributes();
    if (!attributes) return fail("cannot create " + temp_text + ": " + attributes.error().text());
    security = *attributes;
  }
  const DWORD rights = security ? GENERIC_WRITE | WRITE_DAC : GENERIC_WRITE;
  HANDLE raw = ::CreateFileW(temp.c_str(), rights, kShareAll, security, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (raw == INVALID_HANDLE_VALUE) {
    return fail("cannot create " + temp_text + ": " + os_error(::GetLastError()));
  }
  UniqueHandle file(raw);
  Result<void> written = security ? owner_only.apply(raw) : Result<void>{};
  if (written) written = write_all(raw, bytes);
  if (written && !::FlushFileBuffers(raw)) written = fail(os_error(::GetLastError()));
  file.reset();
  if (!written) {
    ::DeleteFileW(temp.c_str());
    return fail("cannot write " + text_of(path) + ": " + written.error().text());
  }
  if (!::MoveFileExW(temp.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD err = ::GetLastError();
    ::DeleteFileW(temp.c_str());
    return fail("cannot replace " + text_of(path) + ": " + os_error(err));
  }
  return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
  HANDLE raw = ::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (raw == INVALID_HANDLE_VALUE) {
    return fail("cannot open " + text_of(path) + ": " + os_error(::GetLastError()));
  }
  UniqueHandle file(raw);
  std::string out;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(raw, buf, sizeof buf, &n, nullptr)) {
      return fail("cannot read " + text_of(path) + ": " + os_error(::GetLastError()));
    }
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

Result<std::filesystem::path> move_aside_as_bad(const std::filesystem::path& path) {
  auto bad = path;
  bad += ".bad";
  if (!::MoveFileExW(path.c_str(), bad.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return fail("cannot move " + text_of(path) + " aside: " + os_error(::GetLastError()));
  }
  return bad;
}

}  // namespace velkaro::runtime
