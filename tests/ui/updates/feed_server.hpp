#pragma once

// A loopback HTTPS server for the update tests (feed_server.py beside this
// file): a certificate for 127.0.0.1 made at start with openssl, answers
// scripted per path, and the requests it saw. Linux only.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "build_paths.hpp"
#include "command_run.hpp"
#include "ipc/json/text_reader.hpp"
#include "ipc/json/writer.hpp"
#include "temp_dir.hpp"
#include "ui/updates/signed_release.hpp"

extern char** environ;

namespace velkaro::ui::updates::testing {

// One scripted answer; see feed_server.py.
struct Route {
  int status = 200;
  std::string body;
  std::size_t body_size = 0;             // instead of `body` when not 0
  std::string body_file;                 // the bytes of this file instead of `body`
  std::optional<std::size_t> announced;  // a Content-Length other than the body's
  std::string location;
  bool stall = false;
  bool no_length = false;

  static Route ok(std::string body) { return answer(200, std::move(body)); }
  static Route answer(int status, std::string body = "") {
    Route r;
    r.status = status;
    r.body = std::move(body);
    return r;
  }
  static Route redirect(int status, std::string location) {
    Route r = answer(status);
    r.location = std::move(location);
    return r;
  }
  // `size` bytes of "x", announced by Content-Length unless `announced` is
  // false (the body then ends when the connection closes).
  static Route sized(std::size_t size, bool announced = true) {
    Route r;
    r.body_size = size;
    r.no_length = !announced;
    return r;
  }
  // The bytes of the file at `path`.
  static Route file(const std::filesystem::path& path) {
    Route r;
    r.body_file = path.string();
    return r;
  }
  // Headers announcing `body`, its first byte, then nothing.
  static Route stalled(std::string body) {
    Route r = ok(std::move(body));
    r.stall = true;
    return r;
  }
};

class FeedServer {
 public:
  FeedServer() {
    const auto dir = folder_.path();
    const auto made = velkaro::testing::run_command(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
        "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
        (dir / "key.pem").string() + " -out " + (dir / "cert.pem").string());
    if (made.exit_code != 0) throw std::runtime_error("openssl: " + made.output);
    set_routes({});
    int out[2];
    int in[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) {
      throw std::runtime_error("no pipe");
    }
    // The server ends when standard input ends: when this process ends.
    keep_alive_ = in[1];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    const std::string script = build_paths::source_dir() + "/tests/ui/updates/feed_server.py";
    const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string(),
                      routes = routes_path().string(), log = log_path().string();
    const char* argv[] = {"python3",  script.c_str(), "--cert", cert.c_str(), "--key", key.c_str(),
                          "--routes", routes.c_str(), "--log",  log.c_str(),  nullptr};
    const int spawned =
        posix_spawnp(&pid_, "python3", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    if (spawned != 0) {
      ::close(out[0]);
      throw std::runtime_error("python3 did not start");
    }
    std::string port;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') port += c;
    ::close(out[0]);
    if (port.empty()) throw std::runtime_error("the feed server did not start");
    base_ = "https://127.0.0.1:" + port;
  }
  ~FeedServer() {
    ::close(keep_alive_);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  FeedServer(const FeedServer&) = delete;
  FeedServer& operator=(const FeedServer&) = delete;

  // "https://127.0.0.1:<port>"
  const std::string& base() const { return base_; }
  std::filesystem::path certificate() const { return folder_.path() / "cert.pem"; }

  // Replaces every answer at once; a path without one is answered 404.
  void set_routes(const std::map<std::string, Route>& routes) {
    std::string text;
    ipc::json::Writer w(text);
    w.begin_object();
    for (const auto& [path, r] : routes) {
      w.key(path);
      w.begin_object();
      w.key("status");
      w.unsigned_integer(static_cast<std::uint64_t>(r.status));
      w.key("body");
      w.string(r.body);
      if (r.body_size != 0) {
        w.key("body_size");
        w.unsigned_integer(r.body_size);
      }
      if (!r.body_file.empty()) {
        w.key("body_file");
        w.string(r.body_file);
      }
      if (r.announced) {
        w.key("lie_length");
        w.unsigned_integer(*r.announced);
      }
      if (!r.location.empty()) {
        w.key("location");
        w.string(r.location);
      }
      w.key("stall");
      w.boolean(r.stall);
      w.key("no_length");
      w.boolean(r.no_length);
      w.end_object();
    }
    w.end_object();
    const auto staged = folder_.path() / "routes.next";
    std::ofstream(staged, std::ios::binary) << text;
    std::filesystem::rename(staged, routes_path());
  }

  // The paths of the requests so far, in order, from the `from`th on.
  std::vector<std::string> requested_paths(std::size_t from = 0) const {
    return member_of_requests("path", from);
  }
  // The Accept header of each request ("" without one).
  std::vector<std::string> accept_headers(std::size_t from = 0) const {
    return member_of_requests("accept", from);
  }
  std::size_t request_count() const { return requested_paths().size(); }

 private:
  std::filesystem::path routes_path() const { return folder_.path() / "routes.json"; }
  std::filesystem::path log_path() const { return folder_.path() / "requests.log"; }

  std::vector<std::string> member_of_requests(std::string_view key, std::size_t from) const {
    std::vector<std::string> out;
    std::ifstream in(log_path());
    std::size_t index = 0;
    for (std::string line; std::getline(in, line);) {
      if (index++ < from) continue;
      auto v = ipc::json::parse_json(line);
      if (!v) continue;
      const auto* m = find_member(*v, key);
      out.push_back(m != nullptr && m->kind() == ipc::json::Value::Kind::kString ? m->as_string()
                                                                                 : "");
    }
    return out;
  }

  velkaro::testing::TempDir folder_;
  pid_t pid_ = -1;
  int keep_alive_ = -1;
  std::string base_;
};

// One server for the whole test program: python3 takes about a second to
// start. Each test sets the routes it needs and counts requests from a mark.
inline FeedServer& shared_feed_server() {
  static FeedServer server;
  return server;
}

}  // namespace velkaro::ui::updates::testing
