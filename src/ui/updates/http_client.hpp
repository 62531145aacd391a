#pragma once

// The HTTPS client of this platform: libcurl on Linux, WinHTTP on Windows.

#include <filesystem>
#include <memory>

#include "runtime/result.hpp"
#include "ui/updates/update_shell.hpp"

namespace velkaro::ui::updates {

// `extra_ca`, when given, names a PEM file whose certificates are trusted
// beside the system's (for tests and the update probe); nothing in the
// environment adds to the trusted certificates. Fails when that file cannot
// be read.
Result<std::unique_ptr<HttpClient>> platform_http_client(
    const std::filesystem::path& extra_ca = {});

}  // namespace velkaro::ui::updates
