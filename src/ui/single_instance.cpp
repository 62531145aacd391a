#include "ui/single_instance.hpp"

namespace velkaro::ui {

std::string encode_hand_over(const std::vector<std::string>& args,
                             const std::string& working_folder) {
  std::string out = working_folder;
  out.push_back('\0');
  for (const auto& a : args) {
    out += a;
    out.push_back('\0');
  }
  return out;
}

std::optional<std::pair<std::vector<std::string>, std::string>> decode_hand_over(
    std::string_view bytes) {
  if (bytes.empty() || bytes.back() != '\0' || bytes.size() > kMaxHandOverBytes) {
    return std::nullopt;
  }
  std::vector<std::string> parts;
  while (!bytes.empty()) {
    const auto end = bytes.find('\0');
    parts.emplace_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
  }
  std::string folder = std::move(parts.front());
  parts.erase(parts.begin());
  return std::pair{std::move(parts), std::move(folder)};
}

}  // namespace velkaro::ui
