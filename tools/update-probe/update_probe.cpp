// update-probe: the updates core without network or window.
//
//   update-probe verify --pubkey B64 --offered V [--beta]
//       stdin: a release manifest; prints "OK <release text>" or "ERR <text>"
//   update-probe policy --offered V [--followed JSON]
//       stdin: a signed release object; prints "OK <policy JSON>" and
//       "replayed true|false", or "ERR <text>"
//   update-probe status --version V [--base URL] [--policy JSON]
//       prints the status at start (the build's base address without --base)
//
// Exit status 0 for OK, 1 for ERR, 2 for a wrong command line.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "ipc/json/record.hpp"
#include "ipc/json/text_reader.hpp"
#include "ui/updates/signed_release.hpp"
#include "ui/updates/update_policy.hpp"
#include "ui/updates/update_records.hpp"
#include "ui/updates/update_source.hpp"
#include "ui/updates/updates.hpp"

namespace {

using namespace velkaro;
using namespace velkaro::ui::updates;
namespace json = velkaro::ipc::json;

constexpr std::string_view kUsage =
    "usage: update-probe verify --pubkey B64 --offered V [--beta]\n"
    "       update-probe policy --offered V [--followed JSON]\n"
    "       update-probe status --version V [--base URL] [--policy JSON]\n";

int usage() {
  std::cerr << kUsage;
  return 2;
}

std::string read_stdin() {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

int refuse(std::string_view text) {
  std::cout << "ERR " << text << "\n";
  return 1;
}

// Options of the form "--name value", and flags from `flags` without value.
std::optional<std::map<std::string, std::string>> options(const std::vector<std::string>& args,
                                                          std::vector<std::string_view> known,
                                                          std::vector<std::string_view> flags) {
  std::map<std::string, std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto& name = args[i];
    if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
      out[name] = "";
    } else if (std::find(known.begin(), known.end(), name) != known.end() && i + 1 < args.size()) {
      out[name] = args[++i];
    } else {
      return std::nullopt;
    }
  }
  return out;
}

Result<UpdatePolicy> read_policy(std::string_view text) {
  auto policy = json::parse_record_text<UpdatePolicy>(text);
  if (!policy) return fail("unreadable policy: " + policy.error().text());
  return policy;
}

int verify(const std::map<std::string, std::string>& o) {
  if (!o.contains("--pubkey") || !o.contains("--offered")) return usage();
  json::Value::Object updater;
  updater.push_back({"pubkey", json::Value::string(o.at("--pubkey"))});
  json::Value::Object plugins;
  plugins.push_back({"updater", json::Value::object(std::move(updater))});
  auto key = load_updater_key(json::Value::object(std::move(plugins)));
  if (!key) return refuse(key.error().text());
  auto manifest = json::parse_json(read_stdin());
  if (!manifest) return refuse("unreadable manifest: " + manifest.error().text());
  auto release = check_signed_release(*manifest, o.at("--offered"), *key, o.contains("--beta"));
  if (!release) return refuse(release.error().text());
  // The text as it was signed, not the value written again.
  std::cout << "OK " << find_member(*manifest, "release")->as_string() << "\n";
  return 0;
}

int policy(const std::map<std::string, std::string>& o) {
  if (!o.contains("--offered")) return usage();
  UpdatePolicy followed;
  if (o.contains("--followed")) {
    auto read = read_policy(o.at("--followed"));
    if (!read) return refuse(read.error().text());
    followed = *read;
  }
  auto release = json::parse_json(read_stdin());
  if (!release) return refuse("unreadable release: " + release.error().text());
  if (release->kind() != json::Value::Kind::kObject) return refuse("the release is no object");
  const auto fresh = policy_from_release(*release, o.at("--offered"));
  std::cout << "OK " << update_policy_json(fresh) << "\n"
            << "replayed " << (is_replayed_policy(fresh, followed) ? "true" : "false") << "\n";
  return 0;
}

int status(const std::map<std::string, std::string>& o) {
  if (!o.contains("--version")) return usage();
  UpdatePolicy stored;
  if (o.contains("--policy")) {
    auto read = read_policy(o.at("--policy"));
    if (!read) return refuse(read.error().text());
    stored = *read;
  }
  const std::string base = o.contains("--base") ? o.at("--base") : std::string(update_base_url());
  const auto updates = new_update_state(o.at("--version"), stored, base);
  std::cout << update_status_json(current_update_status(*updates)) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "verify") {
    auto o = options(args, {"--pubkey", "--offered"}, {"--beta"});
    return o ? verify(*o) : usage();
  }
  if (command == "policy") {
    auto o = options(args, {"--offered", "--followed"}, {});
    return o ? policy(*o) : usage();
  }
  if (command == "status") {
    auto o = options(args, {"--version", "--base", "--policy"}, {});
    return o ? status(*o) : usage();
  }
  return usage();
}
