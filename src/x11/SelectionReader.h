#pragma once

#include "support/Clock.h"
#include "x11/SelectionAtoms.h"

#include <X11/Xlib.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quenmire::x11 {

// Reads the text another client holds on the CLIPBOARD selection:
// UTF8_STRING, or STRING (Latin-1) when the owner refuses that; INCR pieces
// for a large text. Every read is bounded: it is given up when the owner is
// silent for `stepSeconds`, when it takes longer than `readSeconds` in all,
// or when the text passes `maxBytes` (at once when the owner's INCR answer
// already says it is longer).
//
// Each read has a window of its own for the owner to write into, so that
// only the answer to its own request can reach it. An owner whose read was
// given up may still be in the middle of its answer, and writes its next
// piece after any deletion of the property: so the window of a given-up
// read is never read or deleted from again. It is destroyed once its owner
// can no longer write to it, so that the owner never meets a window that is
// gone: at once when a piece is left in it (the owner waits for a deletion
// that never comes), else when the owner's reply or next piece arrives. At
// most `maxRetired` such windows are kept, the oldest destroyed first.
//
// The buffer of a read is handed over with its text or given back with a
// failure; between reads the reader holds no memory of a text.
//
// Threads: one thread at a time, the one that owns the connection.
class SelectionReader {
  public:
    static constexpr double stepSeconds = 2.0;
    static constexpr double readSeconds = 20.0;
    static constexpr std::size_t defaultMaxBytes = 64u << 20;
    static constexpr std::size_t maxRetired = 8;

    // How a read ended: with a text, with none (the owner holds no text), or
    // failed (the clipboard's text is then unknown).
    struct Outcome {
        bool failed = false;
        std::optional<std::string> text;
        bool operator==(const Outcome&) const = default;
    };

    SelectionReader(Display* display, const SelectionAtoms& atoms, support::Clock clock,
                    std::size_t maxBytes = defaultMaxBytes);

    SelectionReader(const SelectionReader&) = delete;
    SelectionReader& operator=(const SelectionReader&) = delete;

    // Asks the owner for its text, giving up any read in progress. `time` is
    // the time of the ownership change that calls for the read.
    void begin(Time time);
    bool reading() const { return step_ != Step::idle; }

    // Takes SelectionNotify and PropertyNotify events; returns the outcome
    // when the read ends with this one.
    std::optional<Outcome> handle(const XEvent& event);

    std::optional<double> nextDeadline() const;
    // Ends a read whose time has passed with a failure.
    std::optional<Outcome> expire();

    // Gives up the read in progress and destroys every window: for the end
    // of the connection's use.
    void close();

    // The windows of given-up reads still kept; for tests.
    std::size_t retiredWindows() const { return retired_.size(); }

  private:
    enum class Step { idle, awaitingReply, incremental };

    // A given-up read's window, kept until its owner can no longer write to
    // it: until the owner's reply (`awaitingReply`) or its next piece.
    struct Retired {
        Window window = None;
        bool awaitingReply = false;
    };

    void ask(Atom target);
    std::optional<Outcome> replied(const XSelectionEvent& reply);
    std::optional<Outcome> pieceArrived();
    // Reads the transfer property, leaving it in place, and appends its
    // bytes to `into`; none when it cannot be read or holds more than
    // `budget` bytes. An INCR answer's size is its lower bound on the
    // text's length.
    struct Property {
        Atom type = None;
        std::size_t incrementalSize = 0;
    };
    std::optional<Property> readProperty(std::string& into, std::size_t budget);
    Outcome finish(std::optional<std::string> text);
    // Ends the read with a failure; `pieceLeft`: the owner's last write is
    // still in the property, so that it waits and writes no more.
    Outcome giveUp(bool pieceLeft);
    void retire(bool pieceLeft);
    bool handleRetired(const XEvent& event);
    void releaseReceived();
    void touch();

    Display* const display_;
    const SelectionAtoms atoms_;
    const support::Clock clock_;
    const std::size_t maxBytes_;

    Step step_ = Step::idle;
    Window window_ = None;
    Time time_ = CurrentTime;
    Atom target_ = None;
    Atom dataType_ = None;
    std::string received_;
    double started_ = 0;
    double deadline_ = 0;
    std::vector<Retired> retired_;
};

} // namespace quenmire::x11
