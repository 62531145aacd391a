#include "daemon/virtual_files/windows/register_virtual_formats.hpp"

#include <windows.h>

namespace velkaro::daemon::virtual_files {

namespace {

std::uint16_t register_format(const wchar_t* name) {
  return static_cast<std::uint16_t>(RegisterClipboardFormatW(name));
}

}  // namespace

const VirtualFormatIds& register_virtual_formats() {
  static const VirtualFormatIds ids{
      register_format(L"FileGroupDescriptorW"), register_format(L"FileContents"),
      register_format(L"Preferred DropEffect"), register_format(L"PNG")};
  return ids;
}

}  // namespace velkaro::daemon::virtual_files
