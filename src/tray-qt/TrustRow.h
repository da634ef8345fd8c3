#pragma once

#include "tray-qt/PanelLook.h"
#include "tray-qt/PanelParts.h"
#include "tray/PanelActions.h"
#include "tray/PasswordEditor.h"
#include "tray/ServerState.h"

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quenmire::tray_qt {

class PlainButton;
class Reveal;
class SymbolView;

// The password row: whether a password is set, the sentence about the save
// under way or the last one, and the inline editor in which a new password
// is typed (with a line under the field when viewers would check only part
// of it), saved or the saved one removed. With no password set it turns into a
// button in the accent colour. The typed text lives only in the editor and
// the field, and both are cleared whenever the editor closes. GUI thread
// only.
class TrustRow : public PanelParts::RoundedBox {
  public:
    TrustRow(const PanelLook& look, const tray::PanelActions& actions, QWidget* parent = nullptr);

    // Without `reduceMotion`, the editor opens and closes with the panel's
    // spring while the row shows.
    void redraw(const tray::ServerState& state, bool reduceMotion);
    bool editorOpen() const { return editor_.isOpen(); }
    // Closes an open editor as Cancel does (the panel stopped showing).
    void closeEditor();
    // Runs after the editor opened or closed, when the row's height changed.
    void setOnReshape(std::function<void()> onReshape) { onReshape_ = std::move(onReshape); }

    // The parts a test presses and reads.
    PlainButton* header() const { return header_; }
    QLineEdit* field() const { return field_; }
    QLabel* detail() const { return detail_; }
    QLabel* lengthNotice() const { return lengthNotice_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* enterAgainButton() const { return enterAgain_; }
    Reveal* editorReveal() const { return editorReveal_; }

  protected:
    // Escape while typing cancels, as the Cancel button does.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Runs an editor step, then clears the field and draws again.
    void edit(void (tray::PasswordEditor::*step)());
    // Shows the line about a long draft, or hides it.
    void showLengthNotice();

    PanelLook look_;
    tray::PasswordEditor editor_;
    std::function<void()> onReshape_;
    const tray::ServerState* state_ = nullptr;
    bool reduceMotion_ = false;
    PlainButton* header_;
    SymbolView* symbol_;
    QLabel* title_;
    SymbolView* chevron_;
    QLabel* detail_;
    QPushButton* enterAgain_;
    Reveal* editorReveal_;
    QLineEdit* field_;
    QLabel* lengthNotice_;
    QPushButton* save_;
    QPushButton* cancel_;
    QPushButton* remove_;
};

} // namespace quenmire::tray_qt
