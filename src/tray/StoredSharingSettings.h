#pragma once

#include "tray/SharingSettings.h"

#include <functional>
#include <utility>

namespace quenmire::tray {

// The record over a key-value store given as three operations: read a key,
// write or remove a key, make what was written durable. Nothing is cached:
// every read sees what another copy of the application wrote meanwhile. A
// write stores all seven keys in one write, which a flush on another
// thread takes whole, and then flushes once; whatever the store's operations
// throw reaches the caller.
class StoredSharingSettings : public SharingSettings {
  public:
    using Value = SharingAtLogin::Saved::Reader;
    // Writes or removes the keys, all at once.
    using Write = std::function<void(const SettingsChanges& changes)>;
    using Flush = std::function<void()>;

    StoredSharingSettings(Value value, Write set, Flush flush)
        : value_(std::move(value)), write_(std::move(set)), flush_(std::move(flush)) {}

    SharingAtLogin::Saved saved() override { return SharingAtLogin::Saved::fromSettings(value_); }
    void setSaved(const SharingAtLogin::Saved& saved) override {
        const auto pairs = saved.pairs();
        write_(SettingsChanges(pairs.begin(), pairs.end()));
        flush_();
    }

  private:
    Value value_;
    Write write_;
    Flush flush_;
};

} // namespace quenmire::tray
