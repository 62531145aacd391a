// clip-probe: the system clipboard through Velkaro's platform layer.
//
//   clip-probe read [--repeat N --every MS]   SEQ n, then FILE/TEXT/HTML/IMAGE lines
//   clip-probe write --text T | --html H [--text T] | --png FILE | --files P...
//   clip-probe seq                            SEQ n
//   clip-probe share [--limit-mb N] [--no-files] [--save FILE]
//                                             CONTENT s (OFFER id), NOTHING or REFUSED r
//   clip-probe apply FILE [--share-after] [--seconds N]
//                                             APPLIED s or ERROR e, then as share
//   clip-probe paste DIR [--read BYTES]       PASTED n files bytes (Windows)
//
// On X11 `write` keeps serving what it put until another program takes the
// clipboard (then prints RELEASED), or for --seconds N.

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <windows.h>

#include "runtime/utf16.hpp"
#endif

#include <cstdio>
#include <iostream>
#include <string_view>
#include <vector>

#include "commands.hpp"
#include "content_commands.hpp"

namespace velkaro::tools::clip_probe {
namespace {

struct Subcommand {
  std::string_view name;
  int (*run)(Args);
};

// One entry per subcommand, each in a file of its own.
constexpr Subcommand kSubcommands[] = {
    {"read", run_read},   {"write", run_write}, {"seq", run_seq},
    {"share", run_share}, {"apply", run_apply},
#ifdef _WIN32
    {"paste", run_paste},
#endif
};

int usage() {
  std::cerr << "usage: clip-probe <";
  const char* sep = "";
  for (const auto& s : kSubcommands) {
    std::cerr << sep << s.name;
    sep = "|";
  }
  std::cerr << "> [options]\n";
  return 2;
}

}  // namespace
}  // namespace velkaro::tools::clip_probe

int main(int argc, char** argv) {
  using namespace velkaro::tools::clip_probe;
#ifdef _WIN32
  // The same bytes as on Linux: UTF-8 lines ended by LF alone.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::vector<std::string> words(argv, argv + argc);
#ifdef _WIN32
  // The arguments as UTF-8, not in the code page that argv is in.
  int count = 0;
  if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    words.clear();
    for (int i = 0; i < count; ++i) words.push_back(velkaro::runtime::from_wide(wide[i]));
    LocalFree(wide);
  }
#endif
  if (words.size() < 2) return usage();
  const std::vector<std::string_view> args(words.begin() + 2, words.end());
  for (const auto& s : kSubcommands)
    if (s.name == words[1]) return s.run(args);
  return usage();
}
