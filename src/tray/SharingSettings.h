#pragma once

#include "tray/SharingAtLoginSaved.h"

#include <functional>

namespace quenmire::tray {

// Where the saved sharing settings live: the record is read whole and
// written whole. Used from the main thread only.
class SharingSettings {
  public:
    virtual ~SharingSettings() = default;

    virtual SharingAtLogin::Saved saved() = 0;
    virtual void setSaved(const SharingAtLogin::Saved& saved) = 0;
    // Reads the record, lets `change` change it, and writes it back, also
    // when nothing changed.
    virtual void modifySaved(const std::function<void(SharingAtLogin::Saved&)>& change) {
        SharingAtLogin::Saved record = saved();
        change(record);
        setSaved(record);
    }
};

} // namespace quenmire::tray
