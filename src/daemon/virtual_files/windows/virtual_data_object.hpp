#pragma once
// The COM data object that puts a virtual-file content on the Windows
// clipboard, and hands out one stream per file while a program pastes.

#include <objidl.h>

#include "daemon/virtual_files/virtual_content.hpp"

namespace velkaro::daemon::virtual_files {

// A new object owning `content`, with one reference held by the caller;
// null when it cannot be made.
IDataObject* create_virtual_data_object(VirtualContent content);

}  // namespace velkaro::daemon::virtual_files
