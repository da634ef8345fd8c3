#pragma once

#include "tray/PanelActions.h"

#include <optional>
#include <string>

namespace quenmire::tray {

// The password row's inline editor: whether it is open and what is typed in
// it. Every way of closing it clears the typed text, so no password
// outlives a closed editor, and tells the controller through
// `setEditingPassword` (which keeps the panel open while the person types).
// The editor checks nothing itself: the password rule and the store decide,
// and a refusal comes back through the panel state. Main thread only.
class PasswordEditor {
  public:
    explicit PasswordEditor(PanelActions actions) : actions_(std::move(actions)) {}

    bool isOpen() const { return open_; }
    const std::string& draft() const { return draft_; }
    bool canSave() const { return !draft_.empty(); }
    // The line under the field that says how much of a long draft viewers
    // check; none for one they check whole.
    std::optional<std::string> lengthNotice() const;

    void setDraft(std::string text) { draft_ = std::move(text); }
    // The row's header and "Enter it again".
    void toggle();
    // "Save" and Return in the field; nothing while the draft is empty.
    void save();
    void cancel();
    void removePassword();

  private:
    void close();

    PanelActions actions_;
    bool open_ = false;
    std::string draft_;
};

} // namespace quenmire::tray
