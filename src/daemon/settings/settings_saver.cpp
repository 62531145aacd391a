#include "daemon/settings/settings_saver.hpp"

#include <utility>

#include <asio/post.hpp>

#include "daemon/daemon_log.hpp"
#include "runtime/runtime.hpp"

namespace velkaro::daemon::settings {

SettingsSaver::SettingsSaver(Writer write) : write_(std::move(write)) {}

SettingsSaver::~SettingsSaver() { flush(); }

void SettingsSaver::save(DaemonSettings settings) {
  std::lock_guard lock(mu_);
  pending_ = std::move(settings);
  if (writing_) return;  // the running writer picks the newest copy up
  writing_ = true;
  asio::post(runtime::blocking_pool(), [this] { drain(); });
}

void SettingsSaver::drain() {
  std::unique_lock lock(mu_);
  while (pending_) {
    DaemonSettings settings = std::move(*pending_);
    pending_.reset();
    Writer write = write_;
    lock.unlock();
    auto saved = write(settings);
    if (!saved) daemon_log().warn("Could not save daemon settings: {}", saved.error().text());
    lock.lock();
  }
  writing_ = false;
  idle_.notify_all();
}

void SettingsSaver::flush() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [this] { return !writing_; });
}

SettingsSaver::Writer SettingsSaver::use_writer(Writer write) {
  std::lock_guard lock(mu_);
  return std::exchange(write_, std::move(write));
}

SettingsSaver& settings_saver() {
  // The pool is made first so that it outlives the saver, whose destructor
  // waits for the pool to finish the last write.
  runtime::blocking_pool();
  static SettingsSaver saver([](const DaemonSettings& s) { return save_daemon_settings(s); });
  return saver;
}

void flush_settings_saves() { settings_saver().flush(); }

}  // namespace velkaro::daemon::settings
