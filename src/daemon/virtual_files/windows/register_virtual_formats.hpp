#pragma once
// The clipboard formats of virtual files that are registered by name.

#include "daemon/virtual_files/virtual_formats.hpp"

namespace velkaro::daemon::virtual_files {

// Registers "FileGroupDescriptorW", "FileContents", "Preferred DropEffect"
// and "PNG" on the first call and gives the same ids for the rest of the
// process; 0 for a name the system would not register.
const VirtualFormatIds& register_virtual_formats();

}  // namespace velkaro::daemon::virtual_files
