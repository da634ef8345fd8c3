#pragma once

#include "lifecycle/MacSharingAtLoginSaved.h"

#include <functional>
#include <vector>

namespace RemoteFramebufferServer {

// Where the saved sharing settings live: the record is read whole and
// written whole. Used from the main thread only.
class MacSharingSettings {
  public:
    virtual ~MacSharingSettings() = default;

    virtual MacSharingAtLogin::Saved saved() = 0;
    virtual void setSaved(const MacSharingAtLogin::Saved& saved) = 0;
    // Reads the record, lets `change` change it, and writes it back, also
    // when nothing changed.
    virtual void modifySaved(const std::function<void(MacSharingAtLogin::Saved&)>& change) {
        MacSharingAtLogin::Saved record = saved();
        change(record);
        setSaved(record);
    }
};

// The record held in memory, with every record stored kept in `history`.
class InMemorySharingSettings : public MacSharingSettings {
  public:
    explicit InMemorySharingSettings(MacSharingAtLogin::Saved saved = {}) : saved_(std::move(saved)) {}

    MacSharingAtLogin::Saved saved() override { return saved_; }
    void setSaved(const MacSharingAtLogin::Saved& saved) override {
        saved_ = saved;
        history.push_back(saved);
    }

    std::vector<MacSharingAtLogin::Saved> history;

  private:
    MacSharingAtLogin::Saved saved_;
};

// The record over a key-value store given as three operations: read a key,
// write or remove a key, make what was written durable. Nothing is cached:
// every read sees what another copy of the application wrote meanwhile. A
// write stores all seven keys in one write, which a flush on another
// thread takes whole, and then flushes once; whatever the store's operations
// throw reaches the caller.
class DefaultsSharingSettings : public MacSharingSettings {
  public:
    using Value = MacSharingAtLogin::Saved::Reader;
    // Writes or removes the keys, all at once.
    using Write = std::function<void(const SettingsChanges& changes)>;
    using Flush = std::function<void()>;

    DefaultsSharingSettings(Value value, Write set, Flush flush)
        : value_(std::move(value)), write_(std::move(set)), flush_(std::move(flush)) {}

    MacSharingAtLogin::Saved saved() override { return MacSharingAtLogin::Saved::fromDefaults(value_); }
    void setSaved(const MacSharingAtLogin::Saved& saved) override {
        const auto pairs = saved.defaults();
        write_(SettingsChanges(pairs.begin(), pairs.end()));
        flush_();
    }

  private:
    Value value_;
    Write write_;
    Flush flush_;
};

} // namespace RemoteFramebufferServer
