#pragma once

// The download of an installer: one HTTPS GET into one buffer in memory,
// within the limits of an installer, and the status it must have.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/result.hpp"
#include "ui/updates/update_shell.hpp"

namespace velkaro::ui::updates {

inline constexpr std::size_t kMaxInstallerSize = std::size_t{512} << 20;

// 30 s to connect, no limit on the whole, ended after 60 s without data,
// at most 512 MiB.
HttpLimits installer_download_limits();

// The installer's bytes. Fails with "the installer address {} is not an
// https address" before any request, with the HTTP client's text, or, for a
// status outside 200 to 299, with
// "`Download request failed with status: 404 Not Found`". Blocks for the
// request: run it on the blocking pool.
Result<std::string> download_installer(HttpClient& http, std::string_view address,
                                       std::string_view current_version,
                                       const HttpLimits& limits = installer_download_limits());

}  // namespace velkaro::ui::updates
