// app-context: the desktop program's application context from outside.
//
//   app-context files                        key, content type and size of
//                                            every embedded page file
//   app-context cat KEY                      the file's bytes on stdout
//   app-context grants LABEL                 the built-in commands granted
//                                            to a window, one a line
//   app-context acl LABEL COMMAND [--foreign]
//       the verdict on a call from that window: "granted" (a built-in
//       command), "dispatch" (an own command) or the refusal text; with
//       --foreign the call comes from a page that is not the program's own
//
// Exit status 0; 1 for a key that is not found, a damaged file or a refused
// call; 2 for a wrong command line.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "ui/config/app_context.hpp"

namespace {

using namespace velkaro::ui::config;

constexpr std::string_view kUsage =
    "usage: app-context files\n"
    "       app-context cat KEY\n"
    "       app-context grants LABEL\n"
    "       app-context acl LABEL COMMAND [--foreign]\n";

int usage() {
  std::cerr << kUsage;
  return 2;
}

int list_files(const AppContext& context) {
  for (const auto& entry : context.page_files->entries) {
    std::cout << entry.key << " " << page_content_type(entry.key) << " " << entry.size << "\n";
  }
  return 0;
}

int cat_file(const AppContext& context, std::string_view key) {
  const auto file = page_file(*context.page_files, key);
  if (!file) {
    std::cerr << file.error().chain_text() << "\n";
    return 1;
  }
  if (!*file) {
    std::cerr << "not found\n";
    return 1;
  }
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::cout.write((*file)->bytes.data(), static_cast<std::streamsize>((*file)->bytes.size()));
  return std::cout.flush() ? 0 : 1;
}

int list_grants(const AppContext& context, std::string_view label) {
  for (const auto command : granted_commands(*context.permissions, label)) {
    std::cout << command << "\n";
  }
  return 0;
}

int check(const AppContext& context, std::string_view label, std::string_view command,
          bool own_page) {
  const auto verdict = check_command(*context.permissions, command, label, label, own_page);
  if (std::holds_alternative<BuiltinCall>(verdict)) {
    std::cout << "granted\n";
    return 0;
  }
  if (std::holds_alternative<OwnCall>(verdict)) {
    std::cout << "dispatch\n";
    return 0;
  }
  std::cout << std::get<RefusedCall>(verdict).text << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) return usage();

  auto context = make_app_context(embedded_page_files());
  if (!context) {
    std::cerr << context.error().render();
    return 1;
  }
  const auto& what = args[0];
  if (what == "files" && args.size() == 1) return list_files(*context);
  if (what == "cat" && args.size() == 2) return cat_file(*context, args[1]);
  if (what == "grants" && args.size() == 2) return list_grants(*context, args[1]);
  if (what == "acl" && args.size() == 3) return check(*context, args[1], args[2], true);
  if (what == "acl" && args.size() == 4 && args[3] == "--foreign") {
    return check(*context, args[1], args[2], false);
  }
  return usage();
}
