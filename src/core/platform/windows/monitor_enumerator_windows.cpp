#include "core/platform/windows/monitor_enumerator_windows.hpp"

#include <windows.h>

#include <shellscalingapi.h>

#include <string_view>

#include "core/platform/windows/monitor_record.hpp"

namespace velkaro::core::platform::windows {

namespace {

BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  reinterpret_cast<std::vector<HMONITOR>*>(list)->push_back(monitor);
  return TRUE;
}

std::u16string_view units(const wchar_t* field, std::size_t size) {
  return {reinterpret_cast<const char16_t*>(field), size};
}

// The effective horizontal dots per inch, looked up at run time because the
// call came with Windows 8.1.
std::optional<std::uint32_t> effective_dpi(HMONITOR monitor) {
  using GetDpi = HRESULT(WINAPI*)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*);
  static const GetDpi get_dpi = []() -> GetDpi {
    const HMODULE shcore = ::LoadLibraryW(L"shcore.dll");
    if (shcore == nullptr) return nullptr;
    const FARPROC proc = ::GetProcAddress(shcore, "GetDpiForMonitor");
    return proc == nullptr ? nullptr : reinterpret_cast<GetDpi>(reinterpret_cast<void (*)()>(proc));
  }();
  if (get_dpi == nullptr) return std::nullopt;
  UINT x = 0;
  UINT y = 0;
  if (FAILED(get_dpi(monitor, MDT_EFFECTIVE_DPI, &x, &y))) return std::nullopt;
  return x;
}

}  // namespace

Result<std::vector<PlatformMonitor>> MonitorEnumeratorWindows::enumerate_monitors() {
  std::vector<HMONITOR> handles;
  ::EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&handles));

  std::vector<PlatformMonitor> monitors;
  for (HMONITOR handle : handles) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof(info);
    if (!::GetMonitorInfoW(handle, &info)) continue;

    // The device name as a zero-terminated string of its own: the field is
    // not terminated when it is full.
    std::wstring device(info.szDevice, std::size(info.szDevice));
    device.resize(std::wstring_view(device.c_str()).size());

    std::optional<std::u16string_view> interface_path;
    DISPLAY_DEVICEW dd{};
    dd.cb = sizeof(dd);
    if (::EnumDisplayDevicesW(device.c_str(), 0, &dd, EDD_GET_DEVICE_INTERFACE_NAME)) {
      interface_path = units(dd.DeviceID, std::size(dd.DeviceID));
    }
    const MonitorFacts facts{
        units(info.szDevice, std::size(info.szDevice)),
        interface_path,
        {info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom},
        effective_dpi(handle),
        (info.dwFlags & MONITORINFOF_PRIMARY) != 0,
    };
    monitors.push_back(monitor_record(facts));
  }
  return listed_monitors(std::move(monitors));
}

}  // namespace velkaro::core::platform::windows
