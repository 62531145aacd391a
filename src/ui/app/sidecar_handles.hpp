#pragma once

// The handles of the daemon child process that this program started and of
// the job object that ties it to this program (Windows; Linux holds none).

#include "ui/shell/child_process.hpp"
#include "ui/shell/process_job.hpp"

namespace velkaro::ui::app {

using SidecarChild = shell::ChildProcess;
using SidecarJob = shell::ProcessJob;

}  // namespace velkaro::ui::app
