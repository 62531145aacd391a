#pragma once

// The tests' installer: a shell script that records where it ran and how it
// was started.

#include <string_view>

namespace velkaro::ui::updates::testing {

// Records its name, its folder's mode and its arguments, one a line, into
// the file that VELKARO_TEST_INSTALLER_RECORD names, and appears there whole.
inline constexpr std::string_view kInstallerScript =
    "#!/bin/sh\n"
    "out=\"$VELKARO_TEST_INSTALLER_RECORD\"\n"
    "{ echo \"name $(basename \"$0\")\"; echo \"mode $(stat -c %a \"$(dirname \"$0\")\")\";\n"
    "  for a in \"$@\"; do echo \"arg $a\"; done; } > \"$out.part\"\n"
    "mv \"$out.part\" \"$out\"\n";

}  // namespace velkaro::ui::updates::testing
