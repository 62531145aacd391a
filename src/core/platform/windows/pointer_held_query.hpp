#pragma once

// Whether an application on this machine holds the pointer, asked of the
// system: the cursor information, its clipping rectangle and the virtual
// desktop.

namespace velkaro::core::platform::windows {

bool query_pointer_held();

}  // namespace velkaro::core::platform::windows
