#pragma once

// The proof of a downloaded installer: its minisign signature over all of
// its bytes with the updater key, and, where signed versions are required,
// the version named in the signature's trusted comment.

#include <string_view>

#include "runtime/result.hpp"
#include "ui/updates/minisign.hpp"

namespace velkaro::ui::updates {

// `signature` is the offer's signature as the manifest carries it (base64
// of the signature text). The trusted comment is read only once the
// signature has verified. Fails with the checker's text, or with the texts
// for a signature of another version or of none.
Result<void> verify_installer(std::string_view installer, std::string_view signature,
                              std::string_view offered_version, const MinisignPublicKey& key,
                              bool require_signed_version = true);

}  // namespace velkaro::ui::updates
