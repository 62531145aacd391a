#include "ui/shell/windows/notify_icon.hpp"

#include <shellapi.h>

#include <algorithm>
#include <utility>

#include "runtime/utf16.hpp"
#include "ui/shell/system_error_text.hpp"
#include "ui/shell/windows/tray_bitmap.hpp"
#include "ui/shell/windows/tray_text.hpp"

namespace velkaro::ui::shell::windows {

namespace {

constexpr UINT kIconId = 1;

// Copies `text` into a NUL-ended field that it fits (the cut saw to that).
template <std::size_t N>
void copy_field(wchar_t (&field)[N], std::u16string_view text) {
  const std::size_t n = std::min(text.size(), N - 1);
  std::copy_n(text.begin(), n, field);
  field[n] = L'\0';
}

// A menu item's text, with "&" doubled so that none becomes a mnemonic.
std::wstring menu_text(std::string_view text) {
  std::wstring out;
  for (const wchar_t c : runtime::to_wide(text)) {
    if (c == L'&') out.push_back(L'&');
    out.push_back(c);
  }
  return out;
}

}  // namespace

Result<std::unique_ptr<NotifyIcon>> NotifyIcon::create(HWND window, const TrayPicture& picture,
                                                       std::string_view tooltip,
                                                       TrayHandlers handlers) {
  auto icon = icon_from_picture(picture);
  if (!icon) return std::unexpected(icon.error());
  std::unique_ptr<NotifyIcon> made(
      new NotifyIcon(window, *icon, utf16_cut(tooltip, kTooltipUnits), std::move(handlers)));
  made->add();
  return made;
}

NotifyIcon::NotifyIcon(HWND window, HICON icon, std::u16string tooltip, TrayHandlers handlers)
    : window_(window), icon_(icon), tooltip_(std::move(tooltip)), handlers_(std::move(handlers)) {}

NotifyIcon::~NotifyIcon() {
  if (shown_) {
    auto data = base_data(0);
    ::Shell_NotifyIconW(NIM_DELETE, &data);
  }
  if (menu_) ::DestroyMenu(menu_);
  ::DestroyIcon(icon_);
}

NOTIFYICONDATAW NotifyIcon::base_data(UINT flags) const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = window_;
  data.uID = kIconId;
  data.uFlags = flags;
  return data;
}

bool NotifyIcon::add() {
  auto data = base_data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
  data.uCallbackMessage = kCallbackMessage;
  data.hIcon = icon_;
  copy_field(data.szTip, tooltip_);
  // An area that kept the icon (a repeated broadcast) takes it as a change.
  shown_ = ::Shell_NotifyIconW(NIM_ADD, &data) || ::Shell_NotifyIconW(NIM_MODIFY, &data);
  return shown_;
}

bool NotifyIcon::modify(NOTIFYICONDATAW& data) {
  if (::Shell_NotifyIconW(NIM_MODIFY, &data)) return true;
  // The area lost the icon (Explorer ended): it is added again now, or on
  // the next broadcast, with what it should show.
  shown_ = false;
  return add();
}

Result<void> NotifyIcon::set_picture(const TrayPicture& picture) {
  auto icon = icon_from_picture(picture);
  if (!icon) return std::unexpected(icon.error());
  HICON old = std::exchange(icon_, *icon);
  if (shown_) {
    auto data = base_data(NIF_ICON);
    data.hIcon = icon_;
    modify(data);
  }
  // The area keeps its own copy of the icon it was given.
  ::DestroyIcon(old);
  return {};
}

Result<void> NotifyIcon::set_tooltip(std::string_view text) {
  tooltip_ = utf16_cut(text, kTooltipUnits);
  if (shown_) {
    auto data = base_data(NIF_TIP);
    copy_field(data.szTip, tooltip_);
    modify(data);
  }
  return {};
}

Result<void> NotifyIcon::set_menu(const TrayMenu& menu) {
  HMENU made = ::CreatePopupMenu();
  if (!made) return fail("CreatePopupMenu: " + last_system_error_text());
  std::vector<std::string> ids;
  for (const auto& item : menu) {
    BOOL appended = FALSE;
    if (item.separator) {
      appended = ::AppendMenuW(made, MF_SEPARATOR, 0, nullptr);
      ids.emplace_back();
    } else {
      const UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED);
      ids.push_back(item.id);
      appended = ::AppendMenuW(made, flags, ids.size(), menu_text(item.text).c_str());
    }
    if (!appended) {
      const auto reason = last_system_error_text();
      ::DestroyMenu(made);
      return fail("AppendMenuW: " + reason);
    }
  }
  if (menu_) ::DestroyMenu(menu_);
  menu_ = made;
  menu_ids_ = std::move(ids);
  return {};
}

Result<void> NotifyIcon::show_balloon(std::string_view title, std::string_view body) {
  if (!shown_) return fail("The notification area does not hold the tray icon");
  auto data = base_data(NIF_INFO);
  // Balloons show plain text: nothing in either is read as markup.
  copy_field(data.szInfoTitle, utf16_cut(title, kBalloonTitleUnits));
  copy_field(data.szInfo, utf16_cut(body, kBalloonBodyUnits));
  data.dwInfoFlags = NIIF_INFO;
  if (!::Shell_NotifyIconW(NIM_MODIFY, &data)) {
    return fail("The notification area refused the balloon");
  }
  return {};
}

void NotifyIcon::on_taskbar_created() { add(); }

void NotifyIcon::on_callback(UINT mouse) {
  switch (mouse) {
    case WM_LBUTTONUP:
      if (handlers_.on_click) handlers_.on_click(TrayIconClick::kLeftRelease);
      break;
    case WM_RBUTTONDOWN:
      if (handlers_.on_click) handlers_.on_click(TrayIconClick::kRightPress);
      break;
    case WM_RBUTTONUP:
      pop_menu();
      break;
    default:
      break;
  }
}

void NotifyIcon::pop_menu() {
  if (!menu_) return;
  POINT at{};
  ::GetCursorPos(&at);
  // Without the foreground the menu would not close on a click elsewhere.
  ::SetForegroundWindow(window_);
  const auto chosen = static_cast<std::size_t>(::TrackPopupMenuEx(
      menu_, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, window_, nullptr));
  ::PostMessageW(window_, WM_NULL, 0, 0);
  if (chosen == 0 || chosen > menu_ids_.size()) return;
  // The handler may set a new menu: the id is copied first.
  const std::string id = menu_ids_[chosen - 1];
  if (!id.empty() && handlers_.on_menu) handlers_.on_menu(id);
}

}  // namespace velkaro::ui::shell::windows
