#pragma once
// daemon.json: what the user chose and every trust decision, read once at
// start-up and rewritten whole after every change. The pieces: the settings
// themselves (settings_types.hpp), the role's forms (settings_role.hpp), the
// document's text (settings_document.hpp) and the file (settings_file.hpp).

#include "daemon/settings/settings_document.hpp"
#include "daemon/settings/settings_file.hpp"
#include "daemon/settings/settings_role.hpp"
#include "daemon/settings/settings_types.hpp"
