#pragma once

// Stand-ins for the handles of the daemon child process and of the job that
// ties it to this program. They hold nothing yet; the code that starts the
// child replaces them with the real handles.

namespace velkaro::ui::app {

struct SidecarChildPlaceholder {};
struct SidecarJobPlaceholder {};

using SidecarChild = SidecarChildPlaceholder;
using SidecarJob = SidecarJobPlaceholder;

}  // namespace velkaro::ui::app
