#pragma once
// Writing daemon.json away from the shared state's lock. A setter changes the
// settings under the lock, hands a copy to the saver and returns; the saver
// writes on the blocking pool, one write at a time, in the order the copies
// were handed over. Copies handed over while a write runs replace each other,
// so a slow disk costs writes of values that are already out of date, never
// the last value.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "daemon/settings/settings.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::settings {

class SettingsSaver {
 public:
  using Writer = std::function<Result<void>(const DaemonSettings&)>;

  explicit SettingsSaver(Writer write);
  // Waits for what was handed over to be written.
  ~SettingsSaver();
  SettingsSaver(const SettingsSaver&) = delete;
  SettingsSaver& operator=(const SettingsSaver&) = delete;

  // Never waits for the disk. A failed write is logged as "Could not save
  // daemon settings: {error}".
  void save(DaemonSettings settings);
  // Blocks until every copy handed over so far has been written (or has
  // failed). Never call it from a runtime thread while holding the state lock.
  void flush();
  // Replaces the function that writes the file and returns the former one;
  // tests put a stand-in for the disk here.
  Writer use_writer(Writer write);

 private:
  void drain();

  std::mutex mu_;
  std::condition_variable idle_;
  Writer write_;
  std::optional<DaemonSettings> pending_;
  bool writing_ = false;
};

// The daemon's saver, writing through `save_daemon_settings`.
SettingsSaver& settings_saver();
// settings_saver().flush(): used before the process ends, so that no change
// made by a setter is lost.
void flush_settings_saves();

}  // namespace velkaro::daemon::settings
