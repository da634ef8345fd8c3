#pragma once

// Neither program uses this: saved sharing settings held in memory, for tests.

#include "tray/SharingSettings.h"

#include <utility>
#include <vector>

namespace quenmire::tray {

// The record held in memory, with every record stored kept in `history`.
class InMemorySharingSettings : public SharingSettings {
  public:
    explicit InMemorySharingSettings(SharingAtLogin::Saved saved = {}) : saved_(std::move(saved)) {}

    SharingAtLogin::Saved saved() override { return saved_; }
    void setSaved(const SharingAtLogin::Saved& saved) override {
        saved_ = saved;
        history.push_back(saved);
    }

    std::vector<SharingAtLogin::Saved> history;

  private:
    SharingAtLogin::Saved saved_;
};

} // namespace quenmire::tray
