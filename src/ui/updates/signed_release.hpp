#pragma once

// The signed release inside a release manifest: the updater key that proves
// it, and the checks that accept it, in their order, each with its text.

#include <string_view>

#include "ipc/json/value.hpp"
#include "runtime/result.hpp"
#include "ui/updates/minisign.hpp"

namespace velkaro::ui::updates {

// The last member named `key` of an object (a later repeat wins, as it
// would in a map), or null when `v` is no object or has no such member.
const ipc::json::Value* find_member(const ipc::json::Value& v, std::string_view key);

// Reads `updater.pubkey` of the application's plugin settings (a JSON
// object, or null when the application has none) as a minisign public key.
// No key, or an empty one (a build without a key), is "the app has no
// updater key".
Result<MinisignPublicKey> load_updater_key(const ipc::json::Value& plugin_settings);

// Proves the manifest's `release` with its `release_signature` and the key,
// then reads the release text and checks its version against `offered` and
// its channel. Returns the parsed release.
Result<ipc::json::Value> check_signed_release(const ipc::json::Value& manifest,
                                              std::string_view offered,
                                              const MinisignPublicKey& key, bool follows_beta);

}  // namespace velkaro::ui::updates
