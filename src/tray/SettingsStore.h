#pragma once

#include "tray/StoredSharingSettings.h"

namespace quenmire::tray {

// The user's settings as a key-value store: read a key, write or remove the
// keys of one record together, make the writes durable. The production one
// is the settings file. Every call may be made from any thread.
struct SettingsStore {
    StoredSharingSettings::Value value;
    StoredSharingSettings::Write set;
    StoredSharingSettings::Flush flush;
};

} // namespace quenmire::tray
