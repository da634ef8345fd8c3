#pragma once

#include "support/Clock.h"
#include "x11/SelectionAtoms.h"
#include "x11/Uses.h"

#include <X11/Xlib.h>

#include <cstddef>
#include <optional>
#include <string>

namespace quenmire::x11 {

// Reads the text another client holds on the CLIPBOARD selection, into a
// property of our own window: UTF8_STRING, or STRING (Latin-1) when the
// owner refuses that; INCR pieces for a large text. Every read is bounded:
// it fails when the owner is silent for `stepSeconds`, when it takes longer
// than `readSeconds` in all, or when the text passes `maxBytes`.
//
// Threads: one thread at a time, the one that owns the connection.
class SelectionReader {
  public:
    static constexpr double stepSeconds = 2.0;
    static constexpr double readSeconds = 20.0;
    static constexpr std::size_t maxBytes = 64u << 20;

    // How a read ended: with a text, with none (the owner holds no text), or
    // failed (the clipboard's text is then unknown).
    struct Outcome {
        bool failed = false;
        std::optional<std::string> text;
        bool operator==(const Outcome&) const = default;
    };

    // `window` must select PropertyChangeMask.
    SelectionReader(Display* display, Window window, const SelectionAtoms& atoms, support::Clock clock);

    // Asks the owner for its text, given up any read in progress. `time` is
    // the time of the ownership change that calls for the read.
    void begin(Time time);
    bool reading() const { return step_ != Step::idle; }

    // Takes SelectionNotify and PropertyNotify events; returns the outcome
    // when the read ends with this one.
    std::optional<Outcome> handle(const XEvent& event);

    std::optional<double> nextDeadline() const;
    // Ends a read whose time has passed with a failure.
    std::optional<Outcome> expire();

  private:
    enum class Step { idle, awaitingReply, incremental };

    void ask(Atom target);
    std::optional<Outcome> replied(const XSelectionEvent& reply);
    std::optional<Outcome> pieceArrived();
    // Reads and deletes the transfer property; none when it cannot be read.
    struct Property {
        Atom type = None;
        std::string bytes;
    };
    std::optional<Property> takeProperty();
    Outcome finish(std::optional<std::string> text, bool failed = false);
    void touch();

    Display* const display_;
    const Window window_;
    const SelectionAtoms atoms_;
    const support::Clock clock_;

    Step step_ = Step::idle;
    Time time_ = CurrentTime;
    Atom target_ = None;
    Atom dataType_ = None;
    std::string received_;
    double started_ = 0;
    double deadline_ = 0;
};

} // namespace quenmire::x11
