// The start check against a scripted daemon and stub sidecars: what it
// keeps, replaces and starts, and every failure's text, which reaches the
// caller, the log and the page alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ipc/messages/ipc_message.hpp"
#include "runtime/clock.hpp"
#include "start_check_fixture.hpp"
#include "ui/control/request_helpers.hpp"
#include "ui/daemon_process/app_daemon_control.hpp"
#include "ui/daemon_process/ensure_daemon.hpp"
#include "ui/daemon_process/sidecar_child.hpp"
#include "ui/daemon_process/stop_for_update.hpp"

namespace velkaro::ui::daemon_process::testing {
namespace {

namespace msg = ipc::messages;

std::string status_line(std::string version) {
  ipc::records::DaemonStatus status;
  status.is_running = true;
  status.version = std::move(version);
  return msg::write_ipc_message(msg::Response{msg::response::Status{status}});
}

// A daemon from before versions were reported: no "version" member at all.
std::string status_line_without_version() {
  auto line = status_line("");
  const std::string member = R"("version":"",)";
  line.erase(line.find(member), member.size());
  return line;
}

std::string page_error(const std::string& text) { return "emit daemon-error \"" + text + "\""; }

TEST_F(StartCheckTest, AMissingSidecarFailsWithTheSpawnTextEverywhere) {
  no_daemon();
  sidecar_ = SidecarProgram::at(dir_.path() / "missing" / "velkarod");
  const std::string text =
      "Failed to spawn daemon sidecar: No such file or directory (os error 2). "
      "The daemon program velkarod is expected in " +
      (dir_.path() / "missing").string() + ".";
  auto started = ensure();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text(), text);
  EXPECT_EQ(page_events(), std::vector<std::string>{page_error(text)});
  EXPECT_TRUE(logs_.has("error " + text));
  EXPECT_FALSE(child_held());
}

TEST_F(StartCheckTest, NoFolderForTheSidecarFailsWithTheCommandText) {
  no_daemon();
  sidecar_ = SidecarProgram(fail("cannot find the program's own file"));
  const std::string text =
      "Failed to create sidecar command: cannot find the program's own file. " +
      std::string(kCreateCommandHint);
  auto started = ensure();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text(), text);
  EXPECT_EQ(page_events(), std::vector<std::string>{page_error(text)});
}

TEST_F(StartCheckTest, AChildThatEndsAtOnceFailsAsExitedDuringStartup) {
  no_daemon();
  stub_sidecar("exit 3");
  auto started = ensure({"--server", "two words"});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text(), kExitedDuringStartText);
  EXPECT_EQ(page_events(),
            std::vector<std::string>{page_error(std::string(kExitedDuringStartText))});
  EXPECT_TRUE(logs_.has("info Daemon sidecar spawned, waiting for startup..."));
  EXPECT_TRUE(logs_.has("error Daemon sidecar exited (code Some(3))"));
  // runInBackground: the arguments alone.
  EXPECT_EQ(stub_starts(), std::vector<std::string>{"--server two words"});
}

TEST_F(StartCheckTest, UnderShutdownWithAppTheChildAlsoGetsExitWithParent) {
  make_state(app::DaemonLifecycleMode::kShutdownWithApp);
  no_daemon();
  stub_sidecar("exit 0");
  EXPECT_FALSE(ensure());
  EXPECT_EQ(stub_starts(), std::vector<std::string>{"--exit-with-parent"});
  // The end is logged at error level whatever the code.
  EXPECT_TRUE(logs_.wait_for("error Daemon sidecar exited (code Some(0))"));
}

TEST_F(StartCheckTest, TheChildsLinesReachTheProgramsOutputWithoutControls) {
  no_daemon();
  stub_sidecar(R"(printf 'h\303\251llo\377\033[31m  \n'; printf 'on stderr\r\n' >&2; exit 1)");
  EXPECT_FALSE(ensure());
  ASSERT_TRUE(logs_.wait_for("error Daemon sidecar exited (code Some(1))"));
  auto lines = output();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"[velkarod] h\xc3\xa9llo\xef\xbf\xbd\xef\xbf\xbd[31m",
                                             "[velkarod] on stderr"}));
}

TEST_F(StartCheckTest, AChildThatNeverAnswersTimesOutAndStaysHeld) {
  runtime::ManualClock clock;
  make_state(app::DaemonLifecycleMode::kRunInBackground, &clock);
  no_daemon();
  stub_sidecar("exec sleep 600");
  // Moves the driven clock whenever the check sleeps, until it returns.
  auto drive = [&](std::future<Result<void>> check) {
    while (check.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      if (clock.sleepers() > 0) clock.advance(limits_.start_probe);
    }
    return check.get();
  };
  auto first = drive(asio::co_spawn(runtime_.executor(), ensure_daemon(app()), asio::use_future));
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().text(), kStartTimeoutText);
  EXPECT_TRUE(child_held());

  // The next check waits for the child it holds instead of starting another.
  auto second = drive(asio::co_spawn(runtime_.executor(), ensure_daemon(app()), asio::use_future));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), kStartTimeoutText);
  EXPECT_TRUE(logs_.has("info Daemon sidecar still starting, waiting for it..."));
  EXPECT_EQ(stub_starts().size(), 1u);
  EXPECT_EQ(page_events(), std::vector<std::string>(2, page_error(std::string(kStartTimeoutText))));
}

TEST_F(StartCheckTest, ADaemonOfThisVersionStaysAndNoChildIsStarted) {
  running_daemon(status_line(std::string(kAppVersion)));
  stub_sidecar("exit 0");
  EXPECT_TRUE(ensure());
  EXPECT_EQ(daemon_requests(),
            std::vector<std::string>{R"({"kind":"request","type":"getStatus"})"});
  EXPECT_FALSE(child_held());
  EXPECT_TRUE(stub_starts().empty());
  EXPECT_TRUE(page_events().empty());
}

struct ReplaceCase {
  std::string name;
  std::string status_answer;
  std::string logged;  // what the version check logs
};
class ReplacedDaemon : public StartCheckTest, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplacedDaemon, IsAskedToShutDownAndTheSidecarStarts) {
  running_daemon(GetParam().status_answer);
  stub_sidecar("exit 0");
  EXPECT_FALSE(ensure());  // the stub does not stay
  EXPECT_TRUE(logs_.has("info " + GetParam().logged)) << ::testing::PrintToString(logs_.lines());
  EXPECT_TRUE(logs_.has("info Replacing the running daemon with this app's"));
  const auto requests = daemon_requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back(), R"({"kind":"request","type":"shutdown"})");
  EXPECT_EQ(stub_starts().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, ReplacedDaemon,
    ::testing::Values(ReplaceCase{"Older", status_line("0.9.5"),
                                  "The running daemon is version 0.9.5, this app 0.9.6"},
                      ReplaceCase{"Newer", status_line("0.10.0"),
                                  "The running daemon is version 0.10.0, this app 0.9.6"},
                      ReplaceCase{"BeforeVersions", status_line_without_version(),
                                  "The running daemon is version before 0.5, this app 0.9.6"},
                      ReplaceCase{"NoStatus",
                                  R"({"kind":"response","type":"error","message":"busy"})",
                                  "The running daemon does not report its status"}),
    [](const auto& info) { return info.param.name; });

TEST_F(StartCheckTest, AnOldDaemonThatDoesNotStopIsReportedAndNothingStarts) {
  running_daemon(status_line("0.9.5"), /*stops=*/false);
  stub_sidecar("exit 0");
  auto started = ensure();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text(), kOldDaemonStayedText);
  EXPECT_EQ(page_events(), std::vector<std::string>{page_error(std::string(kOldDaemonStayedText))});
  EXPECT_TRUE(stub_starts().empty());
  EXPECT_FALSE(child_held());
}

TEST_F(StartCheckTest, ADaemonWithoutItsTokenCannotBeAskedAndIsNotReplacedBlindly) {
  running_daemon(status_line(std::string(kAppVersion)));
  std::filesystem::remove(daemon_.token_path());
  stub_sidecar("exit 0");
  auto started = ensure();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text(), kOldDaemonStayedText);
  EXPECT_TRUE(logs_.has("info The running daemon does not report its status"));
  EXPECT_TRUE(daemon_requests().empty());
  EXPECT_TRUE(stub_starts().empty());
}

// A child of this program, held as the start check holds it, with its
// events for the test to follow.
runtime::Receiver<shell::ChildEvent> hold_sleeping_child(const DaemonApp& app) {
  auto spawned = shell::spawn_child({"/bin/sh", {"-c", "exec sleep 600"}});
  EXPECT_TRUE(spawned);
  tie_daemon_to_app(app, std::move(spawned->child));
  return std::move(spawned->events);
}

// The end of a child, once its events are over.
std::optional<shell::ChildEvent> last_event(runtime::Runtime& rt,
                                            runtime::Receiver<shell::ChildEvent>& events) {
  return rt.block_on([](runtime::Receiver<shell::ChildEvent>& rx)
                         -> asio::awaitable<std::optional<shell::ChildEvent>> {
    std::optional<shell::ChildEvent> last;
    while (auto event = co_await rx.receive()) last = std::move(event);
    co_return last;
  }(events));
}

TEST_F(StartCheckTest, WhileWithdrawnTheHeldChildIsKilledAndTheDaemonStopped) {
  running_daemon(status_line(std::string(kAppVersion)));
  stub_sidecar("exit 0");
  auto child_events = hold_sleeping_child(app());
  updates_->change_status(
      [](updates::UpdateStatus& s) { s.support = updates::UpdateSupport::kWithdrawn; });
  auto started = ensure();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text(),
            "Velkaro 0.9.6 has been withdrawn. The background service starts again once a "
            "newer version is installed.");
  EXPECT_FALSE(child_held());
  EXPECT_EQ(last_event(runtime_, child_events),
            shell::ChildEvent(shell::child_event::Terminated{std::nullopt, 9}));
  EXPECT_EQ(daemon_requests(), std::vector<std::string>{R"({"kind":"request","type":"shutdown"})"});
  EXPECT_TRUE(page_events().empty());
  EXPECT_TRUE(stub_starts().empty());
}

TEST_F(StartCheckTest, TheUpdateCodeReachesTheSameCheckAndStop) {
  running_daemon(status_line(std::string(kAppVersion)));
  auto child_events = hold_sleeping_child(app());
  AppDaemonControl control(app());
  EXPECT_TRUE(runtime_.block_on(control.ensure_daemon()));
  EXPECT_TRUE(child_held());  // the held child was trusted, nothing asked
  EXPECT_TRUE(daemon_requests().empty());
  runtime_.block_on(control.stop_daemon_for_update());
  EXPECT_FALSE(child_held());
  EXPECT_EQ(daemon_requests(), std::vector<std::string>{R"({"kind":"request","type":"shutdown"})"});
}

TEST_F(StartCheckTest, StopForUpdateShutsDownKillsTheChildAndWaitsForThePort) {
  running_daemon(status_line(std::string(kAppVersion)));
  auto child_events = hold_sleeping_child(app());
  runtime_.block_on(stop_daemon_for_update(app()));
  EXPECT_EQ(daemon_requests(), std::vector<std::string>{R"({"kind":"request","type":"shutdown"})"});
  EXPECT_FALSE(child_held());
  EXPECT_EQ(last_event(runtime_, child_events),
            shell::ChildEvent(shell::child_event::Terminated{std::nullopt, 9}));
  EXPECT_FALSE(runtime_.block_on(probe_control_port(app())));
}

TEST_F(StartCheckTest, AShutdownPastTheUpdateLimitDropsTheSharedClient) {
  // Answers everything but the shutdown.
  daemon_.set_script([](const FakeDaemon::Line& line) {
    if (line.text.find(R"("type":"shutdown")") != std::string::npos) {
      return FakeDaemon::Reply::silent();
    }
    return FakeDaemon::Reply::send({status_line(std::string(kAppVersion))});
  });
  limits_.update_shutdown = std::chrono::milliseconds(50);
  limits_.update_port_close = std::chrono::milliseconds(0);
  auto holder = app().state.client_slot.holder();
  auto shared_client = [&]() -> bool {
    return runtime_.block_on([](std::shared_ptr<ClientHolder> h) -> asio::awaitable<bool> {
      auto held = co_await h->lock();
      co_return held->has_value();
    }(holder));
  };
  // The shared client is connected, as after any command.
  ASSERT_TRUE(runtime_.block_on([](DaemonApp a) -> asio::awaitable<bool> {
    auto h = a.state.client_slot.holder();
    auto held = co_await h->lock();
    co_return (co_await request_status(*held, a.client_options())).has_value();
  }(app())));
  ASSERT_TRUE(shared_client());
  runtime_.block_on(stop_daemon_for_update(app()));
  // Cut off well inside the exchange's own limit: a late answer to the
  // shutdown can never meet the next request.
  EXPECT_FALSE(shared_client());
}

}  // namespace
}  // namespace velkaro::ui::daemon_process::testing
