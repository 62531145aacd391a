#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "ui/updates/installer_start.hpp"

extern char** environ;

namespace velkaro::ui::updates {

namespace {

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("could not write the installer: " + errno_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Result<StagedInstaller> stage_installer(std::string_view bytes, InstallerKind kind,
                                        const std::filesystem::path& parent) {
  std::error_code ec;
  const auto root = parent.empty() ? std::filesystem::temp_directory_path(ec) : parent;
  if (ec) return fail("no temporary folder for the installer: " + ec.message());
  std::string folder = (root / "velkaro-update-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    return fail("could not create a folder for the installer: " + errno_text(errno));
  }
  StagedInstaller staged{folder, std::filesystem::path(folder) / installer_file_name(kind)};
  // mkdtemp makes the folder 0700; a umask can only take from that.
  if (::chmod(folder.c_str(), 0700) != 0) {
    const int err = errno;
    remove_staged_installer(staged);
    return fail("could not protect the installer's folder: " + errno_text(err));
  }
  const int fd =
      ::open(staged.file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) {
    const int err = errno;
    remove_staged_installer(staged);
    return fail("could not create the installer file: " + errno_text(err));
  }
  auto written = write_all(fd, bytes);
  if (::close(fd) != 0 && written)
    written = fail("could not write the installer: " + errno_text(errno));
  if (!written) {
    remove_staged_installer(staged);
    return std::unexpected(std::move(written.error()));
  }
  return staged;
}

void remove_staged_installer(const StagedInstaller& staged) {
  std::error_code ec;
  std::filesystem::remove_all(staged.folder, ec);
}

Result<void> start_installer(const InstallerCommand& command) {
  std::vector<char*> argv;
  for (const auto& a : command.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // The installer gets a session of its own, the default handling of every
  // signal and no blocked ones, whatever this program had set for itself.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  int err = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    pid_t pid = -1;
    err = ::posix_spawn(&pid, command.program.c_str(), nullptr, &attr, argv.data(), environ);
    // A child that another thread forks while the file is still open for
    // writing holds it briefly; the next try finds it closed.
    if (err != ETXTBSY) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  posix_spawnattr_destroy(&attr);
  if (err != 0) return fail("the system refused to start the installer: " + errno_text(err));
  return {};
}

bool installer_kind_supported(InstallerKind kind) { return kind == InstallerKind::kExecutable; }

std::filesystem::path system_program_folder() { return {}; }

}  // namespace velkaro::ui::updates
