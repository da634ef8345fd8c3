#pragma once

#include "rfb/ClipboardContent.h"
#include "support/Clock.h"
#include "x11/SelectionAtoms.h"

#include <X11/Xlib.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quenmire::x11 {

// Holds the CLIPBOARD selection for a text and gives it to the clients that
// ask: the targets TARGETS, UTF8_STRING and STRING (the text in Latin-1,
// other characters as "?", made when a client first asks for it), anything
// else refused. A text longer than one property write carries (at most
// 256 KiB, well under the X server's request limit) goes in pieces through
// INCR, one piece each time the requestor deletes the property; a requestor
// that takes no piece for `stepSeconds` is given up. Several requestors may
// be served at once.
//
// Threads: one thread at a time, the one that owns the connection.
class SelectionOwner {
  public:
    static constexpr double stepSeconds = 5.0;

    SelectionOwner(Display* display, Window window, const SelectionAtoms& atoms, support::Clock clock);

    // Takes the selection for the text of `content`, which it keeps rather
    // than a copy; false when the server did not give it.
    bool own(std::shared_ptr<const rfb::ClipboardContent> content);
    bool owns() const { return text_ != nullptr; }

    // Handles SelectionRequest, SelectionClear and PropertyNotify events;
    // others are left alone.
    void handle(const XEvent& event);

    // When the next requestor is to be given up, none without transfers.
    std::optional<double> nextDeadline() const;
    // Gives up the requestors whose time has passed.
    void expire();

  private:
    struct Transfer {
        Window requestor = None;
        Atom property = None;
        Atom type = None;
        std::shared_ptr<const std::string> bytes;
        std::size_t offset = 0;
        double deadline = 0;
    };

    void answer(const XSelectionRequestEvent& request);
    // The bytes and type for `target`; none when it is refused.
    std::optional<std::pair<Atom, std::shared_ptr<const std::string>>> convert(Atom target);
    void sendNext(Transfer& transfer);
    void endTransfer(std::size_t index);

    Display* const display_;
    const Window window_;
    const SelectionAtoms atoms_;
    const support::Clock clock_;
    const std::size_t chunkBytes_;

    std::shared_ptr<const std::string> text_;
    std::shared_ptr<const std::string> latin1_;
    std::vector<Transfer> transfers_;
};

} // namespace quenmire::x11
