#pragma once
// The read-only IStream a pasting program gets for one virtual file.

#include <objidl.h>

#include "daemon/virtual_files/file_stream_state.hpp"

namespace velkaro::daemon::virtual_files {

// A new stream over `state` with one reference held by the caller; null
// when it cannot be made.
IStream* create_virtual_file_stream(FileStreamState state);

}  // namespace velkaro::daemon::virtual_files
