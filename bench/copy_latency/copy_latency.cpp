// The round trip of the client's input connection while the client receives
// a copy of 1 GiB whole, against the same when it does nothing else. In a
// network and mount namespace of its own (run as root), with HOME on tmpfs:
// a private Xvfb, `peer-harness script` as the server and a client daemon
// connected to it. The harness sends a MouseMove and a Ping every
// millisecond, first for 5 s idle, then from right after it offered a
// folder holding one 1 GiB file, which the daemon fetches into its cache
// folder, until the harness has served that copy: every round trip of the
// second load is one made during the copy. The harness serves the copy on
// a thread other than the one that times the pings, so that the figures
// are the daemon's and not the harness's.
// The two machines are two halves of the processors the bench may run on:
// the harness runs on the first, the daemon and its Xvfb on the second, as
// on two machines the server's serving never takes the client's.
// Three rounds of an idle load followed by a copy's, so that a busy spell
// of the machine weighs on both sides of a round's ratio. Prints each round
//   round {n}: idle p50 {us} us p99 {us} us, copying p50 {us} us p99 {us} us ({n} answers)
// then the middle ratio of the rounds, with the lowest and the highest:
//   latency p50 {ratio} (rounds {lo} to {hi}) p99 {ratio} (rounds {lo} to {hi})
// It ignores its arguments (scripts/bench passes those of the Google
// benchmarks to every program).
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../tests/support/private_network.hpp"
#include "runtime/thread_priority.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kBinaryDir = VELKARO_BINARY_DIR;
constexpr int kPort = 25128;
constexpr std::uint64_t kCopySize = 1ull << 30;
constexpr int kRounds = 3;

std::string processors_text(const std::vector<int>& cpus) {
  std::string out;
  for (const int cpu : cpus) out += (out.empty() ? "" : ",") + std::to_string(cpu);
  return out;
}

// Mounts made from here on stay in this process's own namespace.
bool private_mounts() {
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool wait_for(const fs::path& file, const std::string& text, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (read_text(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

struct Child {
  pid_t pid = -1;
  int input = -1;  // its standard input, when piped
  void end() {
    if (input >= 0) ::close(input);
    input = -1;
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }
};

// Starts a program on `cpus` (all of this process's when empty).
Child start(std::vector<std::string> args, const std::vector<int>& cpus, const fs::path& out,
            bool piped, const std::vector<std::pair<std::string, std::string>>& env = {}) {
  int fds[2] = {-1, -1};
  if (piped && ::pipe(fds) != 0) return {};
  Child c;
  c.pid = ::fork();
  if (c.pid == 0) {
    if (!cpus.empty()) {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (const int cpu : cpus) CPU_SET(cpu, &set);
      if (::sched_setaffinity(0, sizeof set, &set) != 0) ::_exit(126);
    }
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (piped) {
      ::dup2(fds[0], 0);
      ::close(fds[1]);
    } else {
      const int in = ::open("/dev/null", O_RDONLY);
      ::dup2(in, 0);
    }
    ::dup2(o, 1);
    ::dup2(o, 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  if (piped) {
    ::close(fds[0]);
    c.input = fds[1];
  }
  return c;
}

void command(const Child& c, const std::string& line) {
  const std::string text = line + "\n";
  (void)!::write(c.input, text.data(), text.size());
}

// Whether the daemon's cache holds the whole copy's file within `limit`;
// the file is then removed, so that the tmpfs has room for the next round's
// copy and that round waits for its own.
bool copy_arrived(const fs::path& cache, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(cache, ec)) {
      std::error_code size_ec;
      if (e.path().filename() == "one.bin" && e.file_size(size_ec) == kCopySize) {
        fs::remove(e.path(), size_ec);
        return true;
      }
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

double ratio(long long copying, long long idle) {
  return static_cast<double>(copying) / static_cast<double>(std::max(idle, 1LL));
}

// "{middle} (rounds {lowest} to {highest})" of a few ratios.
std::string middle_of(std::vector<double> ratios) {
  std::sort(ratios.begin(), ratios.end());
  char text[96];
  std::snprintf(text, sizeof text, "%.2f (rounds %.2f to %.2f)", ratios[ratios.size() / 2],
                ratios.front(), ratios.back());
  return text;
}

struct Figures {
  long long p50 = 0;
  long long p99 = 0;
  long long pongs = 0;
};

// Reads the n-th "LOAD pings … pongs … p50 … p99 …" line of the harness.
bool load_figures(const fs::path& out, int nth, Figures& f) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::istringstream lines(read_text(out));
    std::string line;
    int seen = 0;
    while (std::getline(lines, line)) {
      if (line.rfind("LOAD ", 0) != 0 || ++seen < nth) continue;
      long long pings = 0;
      if (std::sscanf(line.c_str(), "LOAD pings %lld pongs %lld p50 %lld p99 %lld", &pings,
                      &f.pongs, &f.p50, &f.p99) == 4) {
        return true;
      }
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

int run() {
  if (!velkaro::testing::enter_private_network() || !private_mounts()) {
    std::fprintf(stderr, "copy_latency: needs namespaces of its own (run it as root)\n");
    return 1;
  }
  const fs::path home =
      fs::temp_directory_path() / ("velkaro-copy-latency-" + std::to_string(::getpid()));
  fs::create_directories(home);
  if (::mount("tmpfs", home.c_str(), "tmpfs", 0, "size=3g") != 0) {
    std::fprintf(stderr, "copy_latency: cannot mount a tmpfs\n");
    return 1;
  }
  // The copy: a folder holding one 1 GiB file.
  const auto shared = home / "source" / "big";
  fs::create_directories(shared);
  {
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + 7);
    std::ofstream file(shared / "one.bin", std::ios::binary);
    for (std::uint64_t n = 0; n < kCopySize; n += block.size()) {
      file.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }

  const auto cpus = velkaro::runtime::processors_of_this_thread();
  if (cpus.size() < 2) {
    std::fprintf(stderr, "copy_latency: needs two processors, one for each machine\n");
    return 1;
  }
  const std::vector<int> server_cpus(cpus.begin(), cpus.begin() + cpus.size() / 2);
  const std::vector<int> client_cpus(cpus.begin() + cpus.size() / 2, cpus.end());
  std::printf("server on processors %s, client on processors %s\n",
              processors_text(server_cpus).c_str(), processors_text(client_cpus).c_str());
  std::fflush(stdout);

  const std::string display = ":" + std::to_string(400 + ::getpid() % 300);
  Child xvfb =
      start({"Xvfb", display, "-noreset", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"},
            client_cpus, home / "xvfb.out", false);
  const auto socket = "/tmp/.X11-unix/X" + display.substr(1);
  for (int i = 0; i < 500 && !fs::exists(socket); ++i) std::this_thread::sleep_for(20ms);

  Child harness =
      start({std::string(kBinaryDir) + "/tools/peer-harness/peer-harness", "script", "--config",
             (home / "h").string(), "--name", "desk", "--port", std::to_string(kPort)},
            server_cpus, home / "harness.out", true);
  wait_for(home / "harness.out", "SERVING", 20s);
  Child daemon = start({std::string(kBinaryDir) + "/src/daemon/velkaro-daemon", "--name", "alpha",
                        "--connect", "127.0.0.1", "--port", std::to_string(kPort)},
                       client_cpus, home / "daemon.out", false,
                       {{"HOME", home.string()},
                        {"DISPLAY", display},
                        {"NO_COLOR", "1"},
                        {"XDG_CONFIG_HOME", (home / ".config").string()},
                        {"XDG_CACHE_HOME", (home / ".cache").string()}});
  int status = 0;
  if (!wait_for(home / "harness.out", "WELCOMED", 30s)) {
    std::fprintf(stderr, "copy_latency: the daemon did not connect\n%s\n",
                 read_text(home / "daemon.out").c_str());
    status = 1;
  } else {
    std::this_thread::sleep_for(1s);
    std::vector<double> p50s;
    std::vector<double> p99s;
    for (int round = 1; round <= kRounds && status == 0; ++round) {
      Figures idle;
      Figures copying;
      command(harness, "load 5");
      if (!load_figures(home / "harness.out", 2 * round - 1, idle)) status = 1;
      command(harness, "offer " + shared.string());
      command(harness, "load 50 served");
      if (status == 0 && !load_figures(home / "harness.out", 2 * round, copying)) status = 1;
      const bool arrived = copy_arrived(home / ".cache", 120s);
      if (status != 0) {
        std::fprintf(stderr, "copy_latency: no figures from the harness\n%s\n",
                     read_text(home / "harness.out").substr(0, 2000).c_str());
        break;
      }
      if (!arrived) {
        std::fprintf(stderr, "copy_latency: round %d: the copy did not arrive\n", round);
        status = 1;
        break;
      }
      std::printf(
          "round %d: idle p50 %lld us p99 %lld us, copying p50 %lld us p99 %lld us (%lld "
          "answers)\n",
          round, idle.p50, idle.p99, copying.p50, copying.p99, copying.pongs);
      std::fflush(stdout);
      p50s.push_back(ratio(copying.p50, idle.p50));
      p99s.push_back(ratio(copying.p99, idle.p99));
    }
    if (status == 0) {
      std::printf("latency p50 %s p99 %s\n", middle_of(p50s).c_str(), middle_of(p99s).c_str());
    }
  }
  // The programs' output, for a look at a run that went wrong.
  if (const char* keep = std::getenv("COPY_LATENCY_KEEP")) {
    std::error_code failed;
    for (const char* name : {"daemon.out", "harness.out", "xvfb.out"}) {
      fs::copy_file(home / name, fs::path(keep) / name, fs::copy_options::overwrite_existing,
                    failed);
    }
    std::ofstream listing(fs::path(keep) / "cache.txt");
    for (const auto& e : fs::recursive_directory_iterator(home / ".cache", failed)) {
      listing << e.path().string() << " " << (e.is_regular_file() ? e.file_size() : 0) << "\n";
    }
  }
  daemon.end();
  harness.end();
  xvfb.end();
  ::umount2(home.c_str(), MNT_DETACH);
  std::error_code ignored;
  fs::remove_all(home, ignored);
  return status;
}

}  // namespace

int main() { return run(); }
