#pragma once
// Names inside a received copy of files: the check that keeps each one a
// plain relative name below the folder it is written to, and the name shown
// for a whole copy.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/protocol/peer_records.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::files {

// `base` joined with the pieces of `relative` ("/" between them). Every piece
// must be a name that Windows would take as one plain file name, on every
// build: not empty, not "." or "..", no drive, stream or device (CON, NUL.txt,
// COM1 …), none of < > : " / \ | ? * or a control character, and no trailing
// dot or space. Otherwise the error "the clipboard holds a file name that is
// not allowed: <relative>".
Result<std::filesystem::path> check_file_name(const std::filesystem::path& base,
                                              std::string_view relative);

// The one top-level entry's path when the copy has exactly one (entries
// whose path holds no "/"), else "<n> items".
std::string copy_display_name(std::span<const core::protocol::ClipboardFile> entries);

// A local path from UTF-8 text (Windows converts it to UTF-16).
std::filesystem::path path_from_utf8(std::string_view text);

}  // namespace velkaro::daemon::files
