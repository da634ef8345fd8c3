/*
 * Keeps the draft while the editor is open, hands it to the actions on saving and wipes it on each
 * toggle or close.
 */
#include "tray/PasswordEditor.h"

#include "password/CheckedLength.h"

#include <algorithm>
#include <optional>

namespace quenmire::tray {

namespace {

// Overwrites the typed password before letting go of it.
void wipe(std::string& text) {
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

} // namespace

std::optional<std::string> PasswordEditor::lengthNotice() const {
    return password::CheckedLength::notice(draft_);
}

void PasswordEditor::toggle() {
    open_ = !open_;
    wipe(draft_);
    if (actions_.setEditingPassword) actions_.setEditingPassword(open_);
}

void PasswordEditor::save() {
    if (draft_.empty()) return;
    // Has to come before close(), which wipes the draft being passed.
    if (actions_.setPassword) actions_.setPassword(draft_);
    close();
}

void PasswordEditor::cancel() {
    close();
}

void PasswordEditor::removePassword() {
    // nullopt asks for removal, which an empty draft cannot do, since save() ignores it.
    if (actions_.setPassword) actions_.setPassword(std::nullopt);
    close();
}

void PasswordEditor::close() {
    wipe(draft_);
    open_ = false;
    if (actions_.setEditingPassword) actions_.setEditingPassword(false);
}

} // namespace quenmire::tray
