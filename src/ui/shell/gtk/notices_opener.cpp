#include "ui/shell/gtk/notices_opener.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "ui/shell/gtk/gtk_headers.hpp"

namespace velkaro::ui::shell::gtk {

Result<void> open_with_default_app(const std::filesystem::path& path) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) {
    auto text = fmt::format("{} is not a path that can be opened: {}", path.string(),
                            error ? error->message : "no absolute path");
    g_clear_error(&error);
    return fail(std::move(text));
  }
  const bool launched = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  g_free(uri);
  if (!launched) {
    std::string text = error ? error->message : "no application for it";
    g_clear_error(&error);
    return fail(std::move(text));
  }
  return {};
}

}  // namespace velkaro::ui::shell::gtk
