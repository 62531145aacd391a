#include <windows.h>
// After windows.h:
#include <sddl.h>
#include <shellapi.h>

#include <openssl/rand.h>

#include <array>
#include <memory>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "runtime/utf16.hpp"
#include "ui/updates/installer_start.hpp"

namespace velkaro::ui::updates {

namespace {

// ERROR_ELEVATION_REQUIRED, which mingw's headers lack.
constexpr DWORD kElevationRequired = 740;

std::string system_text(DWORD code) {
  return std::error_code(static_cast<int>(code), std::system_category()).message();
}

struct LocalFreer {
  void operator()(void* p) const { LocalFree(p); }
};
struct HandleCloser {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// "D:P(A;OICI;FA;;;<this user>)(A;OICI;FA;;;SY)": full access for this user
// and the system (which the Windows Installer service runs as), nothing
// inherited from the parent folder, and nobody else.
Result<std::unique_ptr<void, LocalFreer>> owner_only_descriptor() {
  HANDLE raw_token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token)) {
    return fail("could not read this user: " + system_text(GetLastError()));
  }
  Handle token(raw_token);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    return fail("could not read this user: " + system_text(GetLastError()));
  }
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  wchar_t* sid_text = nullptr;
  if (!ConvertSidToStringSidW(user->User.Sid, &sid_text)) {
    return fail("could not read this user: " + system_text(GetLastError()));
  }
  std::unique_ptr<void, LocalFreer> sid_owner(sid_text);
  const std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid_text) + L")(A;OICI;FA;;;SY)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return fail("could not describe the installer's folder: " + system_text(GetLastError()));
  }
  return std::unique_ptr<void, LocalFreer>(descriptor);
}

std::wstring random_suffix() {
  std::array<unsigned char, 8> bytes{};
  RAND_bytes(bytes.data(), static_cast<int>(bytes.size()));
  std::wstring out;
  for (const auto b : bytes) out += runtime::to_wide(fmt::format("{:02x}", b));
  return out;
}

}  // namespace

Result<StagedInstaller> stage_installer(std::string_view bytes, InstallerKind kind,
                                        const std::filesystem::path& parent) {
  std::filesystem::path root = parent;
  if (root.empty()) {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) return fail("no temporary folder for the installer");
    root = std::filesystem::path(std::wstring(temp, n));
  }
  auto descriptor = owner_only_descriptor();
  if (!descriptor) return std::unexpected(std::move(descriptor.error()));
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor->get(), FALSE};
  StagedInstaller staged;
  DWORD error = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < 8 && error == ERROR_ALREADY_EXISTS; ++attempt) {
    staged.folder = root / (L"velkaro-update-" + random_suffix());
    error = CreateDirectoryW(staged.folder.c_str(), &attributes) ? ERROR_SUCCESS : GetLastError();
  }
  if (error != ERROR_SUCCESS) {
    return fail("could not create a folder for the installer: " + system_text(error));
  }
  staged.file = staged.folder / runtime::to_wide(std::string(installer_file_name(kind)));
  Handle file(CreateFileW(staged.file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    file.release();
    const DWORD err = GetLastError();
    remove_staged_installer(staged);
    return fail("could not create the installer file: " + system_text(err));
  }
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 24));
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr) || written == 0) {
      const DWORD err = GetLastError();
      file.reset();
      remove_staged_installer(staged);
      return fail("could not write the installer: " + system_text(err));
    }
    bytes.remove_prefix(written);
  }
  if (!CloseHandle(file.release())) {
    const DWORD err = GetLastError();
    remove_staged_installer(staged);
    return fail("could not write the installer: " + system_text(err));
  }
  return staged;
}

void remove_staged_installer(const StagedInstaller& staged) {
  std::error_code ec;
  std::filesystem::remove_all(staged.folder, ec);
}

Result<void> start_installer(const InstallerCommand& command) {
  std::wstring line = runtime::to_wide(windows_command_line(command.arguments));
  const std::wstring program = command.program.wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // The program by its full path: nothing is searched for, and the command
  // line is only its arguments, never read by a shell.
  if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                     CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
  }
  const DWORD error = GetLastError();
  if (error != kElevationRequired) {
    return fail("the system refused to start the installer: " + system_text(error));
  }
  // An installer that asks for an administrator starts through the shell's
  // open action, which shows the elevation prompt; the same program by its
  // full path with the same arguments.
  std::vector<std::string> rest(command.arguments.begin() + (command.arguments.empty() ? 0 : 1),
                                command.arguments.end());
  const std::wstring parameters = runtime::to_wide(windows_command_line(rest));
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = program.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) {
    return fail("the system refused to start the installer: " + system_text(GetLastError()));
  }
  return {};
}

bool installer_kind_supported(InstallerKind) { return true; }

std::filesystem::path system_program_folder() {
  wchar_t folder[MAX_PATH + 1];
  const UINT n = GetSystemDirectoryW(folder, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return {};
  return std::filesystem::path(std::wstring(folder, n));
}

}  // namespace velkaro::ui::updates
