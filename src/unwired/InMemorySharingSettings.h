#pragma once

// Neither program uses this: saved sharing settings held in memory, for tests.

#include "tray/SharingSettings.h"

#include <utility>
#include <vector>

namespace quenmire::unwired {

// The record held in memory, with every record stored kept in `history`.
class InMemorySharingSettings : public tray::SharingSettings {
  public:
    explicit InMemorySharingSettings(tray::SharingAtLogin::Saved saved = {}) : saved_(std::move(saved)) {}

    tray::SharingAtLogin::Saved saved() override { return saved_; }
    void setSaved(const tray::SharingAtLogin::Saved& saved) override {
        saved_ = saved;
        history.push_back(saved);
    }

    std::vector<tray::SharingAtLogin::Saved> history;

  private:
    tray::SharingAtLogin::Saved saved_;
};

} // namespace quenmire::unwired
