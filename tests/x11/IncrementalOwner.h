#pragma once

#include "XvfbDisplay.h"

#include "x11/X11Connection.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace LinuxTests {

// An X client of the test's own that owns CLIPBOARD for a long text and
// gives it as large texts go: in INCR pieces, each written once the
// requestor has deleted the last. The text is made up as it goes (repeated
// lines of `Text::line`), so its size costs the test nothing. Its INCR
// answer tells the size it is given: the text's own, or less (a lower bound
// is all the answer promises). A text no longer than one piece is answered
// whole.
//
// It serves on a thread of its own from `take` until it is destroyed, and
// can be held before its answer or before a piece past a given offset, to
// stand for a slow owner. What it did is counted: the bytes of the pieces
// it wrote, the X errors its writes met (a requestor window destroyed under
// it), and the requestor windows that went.
//
// Threads: any thread may call every member.
class IncrementalOwner {
  public:
    struct Text {
        std::size_t size = 0;
        std::size_t pieceBytes = 64 * 1024;
        // What the INCR answer says the size is.
        std::size_t announced = 0;
        std::string line = "a line of the old text\n";
    };

    IncrementalOwner(const XvfbDisplay& xvfb, Text text);
    // The whole of a text, for a short one.
    static std::string whole(const Text& text);
    ~IncrementalOwner();

    IncrementalOwner(const IncrementalOwner&) = delete;
    IncrementalOwner& operator=(const IncrementalOwner&) = delete;

    // Takes the selection, once the server has it, and serves from then on;
    // returns the time of the change.
    Time take();

    // Holds back the answers to requests that come from now on, until
    // `release`.
    void holdAnswers();
    // Writes no piece that begins at or after `offset` until `release`.
    void holdPiecesFrom(std::size_t offset);
    void release();

    // The bytes of every piece written, to any requestor.
    std::size_t written() const { return shared_->written.load(); }
    // Requests answered, and requests held unanswered.
    int answered() const { return shared_->answered.load(); }
    int heldAnswers() const;
    // Pieces owed (the requestor deleted the last) but held back.
    int heldPieces() const;
    int errors() const { return shared_->errors.load(); }
    // Requestor windows of its INCR answers that have been destroyed.
    int requestorsGone() const { return shared_->requestorsGone.load(); }

  private:
    struct Transfer {
        Window requestor = None;
        Atom property = None;
        Atom type = None;
        std::size_t offset = 0;
        // The requestor has deleted the property: the next piece is owed.
        bool due = false;
        bool ended = false;
    };
    struct Shared {
        Shared(std::shared_ptr<quenmire::x11::X11Connection> connection_, Text text_)
            : connection(std::move(connection_)), text(std::move(text_)) {}
        const std::shared_ptr<quenmire::x11::X11Connection> connection;
        const Text text;
        Window window = None;
        std::atomic<bool> stopping{false};
        std::atomic<std::size_t> written{0};
        std::atomic<int> answered{0};
        std::atomic<int> errors{0};
        std::atomic<int> requestorsGone{0};

        std::mutex lock;
        bool holdingAnswers = false;
        std::size_t holdFrom = SIZE_MAX;
        std::vector<XSelectionRequestEvent> heldRequests;
        std::vector<Transfer> transfers;

        void serve();
        void handle(Display* display, const XEvent& event);
        void answer(Display* display, const XSelectionRequestEvent& request);
        // Writes the pieces that are due and not held.
        void writeDue(Display* display);
        // The text from `offset`, valid until the next call.
        std::string_view piece(std::size_t offset, std::size_t size);
        std::string lines;
    };

    const std::shared_ptr<Shared> shared_;
    std::jthread thread_;
};

} // namespace LinuxTests
