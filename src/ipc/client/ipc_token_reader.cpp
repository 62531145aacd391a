#include "ipc/client/ipc_token_reader.hpp"

#include <string_view>

#include "ipc/client/token_file_start.hpp"

namespace velkaro::ipc::client {

namespace {

std::string trimmed(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlank);
  return std::string(text.substr(first, last - first + 1));
}

std::string too_long() {
  return "the token file holds more than " + std::to_string(kIpcTokenFileCap) + " bytes";
}

}  // namespace

Result<std::string> read_ipc_token(const std::filesystem::path& path) {
  // One byte past the cap tells a file that is too long.
  auto text = read_token_file_start(path, kIpcTokenFileCap + 1);
  if (!text) return text;
  if (text->size() > kIpcTokenFileCap) return fail(too_long());
  return trimmed(*text);
}

}  // namespace velkaro::ipc::client
