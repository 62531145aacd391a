#include "ui/updates/update_source.hpp"

// The build passes both settings to this file alone, so every user of them
// sees the same values.
#ifndef VELKARO_UPDATE_BASE_URL
#define VELKARO_UPDATE_BASE_URL ""
#endif
#ifndef VELKARO_UPDATER_PUBKEY
#define VELKARO_UPDATER_PUBKEY ""
#endif

namespace velkaro::ui::updates {

std::string_view update_base_url() { return VELKARO_UPDATE_BASE_URL; }
std::string_view updater_pubkey() { return VELKARO_UPDATER_PUBKEY; }

}  // namespace velkaro::ui::updates
