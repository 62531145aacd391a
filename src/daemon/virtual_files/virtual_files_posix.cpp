// This system has no virtual files: nothing takes clipboard jobs.

#include "daemon/virtual_files/clipboard_jobs.hpp"
#include "daemon/virtual_files/virtual_offers.hpp"

namespace velkaro::daemon::virtual_files {

const bool kHasVirtualFiles = false;

Result<void> post_clipboard_job(VirtualContent /*content*/) { return fail(kNoVirtualFiles); }

}  // namespace velkaro::daemon::virtual_files
