#pragma once

// Small stand-ins for what the update check reaches outside itself: a
// settings file in memory, a daemon that records its stops and starts, and a
// page that records its events.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ipc/json/text_reader.hpp"
#include "ui/shell/page_event_sink.hpp"
#include "ui/updates/update_records.hpp"
#include "ui/updates/update_shell.hpp"

namespace velkaro::ui::updates::testing {

class MemorySettings : public UpdateSettingsFile {
 public:
  bool load_auto_install_setting() override {
    std::lock_guard lock(mutex);
    return auto_install;
  }
  bool load_beta_updates_setting() override {
    std::lock_guard lock(mutex);
    return beta;
  }
  Result<void> save_beta_updates_setting(bool enabled) override {
    std::lock_guard lock(mutex);
    if (save_error) return fail(*save_error);
    beta = enabled;
    return {};
  }
  Result<void> store_update_policy(const UpdatePolicy& p) override {
    std::lock_guard lock(mutex);
    if (p == policy) return {};
    if (save_error) return fail(*save_error);
    policy = p;
    ++policy_writes;
    return {};
  }

  std::mutex mutex;
  bool auto_install = true;
  bool beta = false;
  UpdatePolicy policy;
  int policy_writes = 0;
  std::optional<std::string> save_error;  // every write fails with it
};

class RecordingDaemon : public DaemonControl {
 public:
  asio::awaitable<Result<void>> ensure_daemon() override {
    std::lock_guard lock(mutex);
    ++starts;
    if (start_error) co_return fail(*start_error);
    co_return Result<void>{};
  }
  asio::awaitable<void> stop_daemon_for_update() override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex);
      ++stops;
      hook = on_stop;
    }
    if (hook) hook();
    co_return;
  }
  std::mutex mutex;
  std::function<void()> on_stop;  // runs at each stop
  int starts = 0;
  int stops = 0;
  std::optional<std::string> start_error;
};

class PageRecorder : public shell::PageEventSink {
 public:
  Result<void> emit_to_pages(std::string_view event, std::string_view payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::string(event), std::string(payload));
    return {};
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return events.size();
  }
  // The status payloads from the `from`th event on.
  std::vector<UpdateStatus> statuses(std::size_t from = 0) {
    std::lock_guard lock(mutex);
    std::vector<UpdateStatus> out;
    for (std::size_t i = from; i < events.size(); ++i) {
      auto v = ipc::json::parse_json(events[i].second);
      if (!v) continue;
      auto s = ipc::json::read_record<UpdateStatus>(*v);
      if (s) out.push_back(*s);
    }
    return out;
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> events;
};

// An HTTPS client that answers from a script instead of the network and
// records the addresses asked for.
class ScriptedHttp : public HttpClient {
 public:
  using Answer = std::function<Result<HttpResponse>(const std::string& address)>;
  Result<HttpResponse> get(const std::string& address, const HttpHeaders&,
                           const HttpLimits&) override {
    Answer answer;
    {
      std::lock_guard lock(mutex);
      addresses.push_back(address);
      answer = this->answer;
    }
    return answer(address);
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return addresses.size();
  }
  void answer_with(long status, std::string body = "") {
    std::lock_guard lock(mutex);
    answer = [status, body](const std::string&) { return HttpResponse{status, body}; };
  }
  void fail_with(std::string text) {
    std::lock_guard lock(mutex);
    answer = [text](const std::string&) -> Result<HttpResponse> { return fail(text); };
  }

  std::mutex mutex;
  std::vector<std::string> addresses;
  Answer answer = [](const std::string&) { return HttpResponse{204, ""}; };
};

}  // namespace velkaro::ui::updates::testing
