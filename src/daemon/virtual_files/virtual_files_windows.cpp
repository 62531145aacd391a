// Windows offers virtual files: its clipboard thread takes the jobs
// (windows/ole_clipboard_thread.cpp).

#include "daemon/virtual_files/virtual_offers.hpp"

namespace velkaro::daemon::virtual_files {

const bool kHasVirtualFiles = true;

}  // namespace velkaro::daemon::virtual_files
