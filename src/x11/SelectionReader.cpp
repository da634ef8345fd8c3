/*
 * Runs one clipboard read at a time as a state machine driven by X events and a clock. begin()
 * asks for UTF8_STRING; replied() then finishes with the data, asks again for STRING, or goes on
 * to INCR, where pieceArrived() gathers pieces until an empty one. A read ends in finish() or
 * giveUp(), and both return the step to idle. The caller must keep passing events to handle()
 * after a read has ended, because windows of earlier reads are cleaned up there, and must call
 * expire() for the time limits to work.
 */
#include "x11/SelectionReader.h"

#include "rfb/ClipboardText.h"
#include "support/Unicode.h"

#include <algorithm>
#include <cstdint>
#include <span>

namespace quenmire::x11 {

SelectionReader::SelectionReader(Display* display, const SelectionAtoms& atoms, support::Clock clock,
                                 std::size_t maxBytes)
    : display_(display), atoms_(atoms), clock_(std::move(clock)), maxBytes_(maxBytes) {}

void SelectionReader::begin(Time time) {
    // The old read ends without an outcome. Its owner may still write, so the window is kept
    // rather than destroyed.
    if (step_ != Step::idle) retire(false);
    time_ = time;
    releaseReceived();
    // Must be set before ask(), whose touch() measures the total time from it.
    started_ = clock_();
    XSetWindowAttributes attributes{};
    // Selecting the events at creation leaves no gap in which a property change could be missed.
    attributes.event_mask = PropertyChangeMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, CopyFromParent,
                            InputOnly, CopyFromParent, CWEventMask, &attributes);
    ask(atoms_.utf8String);
}

// Runs a second time in a read when UTF8_STRING is refused: the step's time then starts again, the
// total does not.
void SelectionReader::ask(Atom target) {
    target_ = target;
    step_ = Step::awaitingReply;
    touch();
    XConvertSelection(display_, atoms_.clipboard, target, atoms_.transfer, window_, time_);
}

std::optional<SelectionReader::Outcome> SelectionReader::handle(const XEvent& event) {
    if (handleRetired(event)) return std::nullopt;
    if (event.type == SelectionNotify && step_ == Step::awaitingReply) {
        const auto& reply = event.xselection;
        // The target is compared too, because one read may ask twice from the same window.
        if (reply.requestor != window_ || reply.selection != atoms_.clipboard || reply.target != target_)
            return std::nullopt;
        return replied(reply);
    }
    // An owner writes its INCR answer before it replies, so the notice of that write comes while
    // the step is still awaitingReply and is not taken for a piece.
    if (event.type == PropertyNotify && step_ == Step::incremental) {
        const auto& notice = event.xproperty;
        if (notice.window == window_ && notice.atom == atoms_.transfer && notice.state == PropertyNewValue)
            return pieceArrived();
    }
    return std::nullopt;
}

bool SelectionReader::handleRetired(const XEvent& event) {
    const Window window = event.type == SelectionNotify  ? event.xselection.requestor
                          : event.type == PropertyNotify ? event.xproperty.window
                                                         : None;
    const auto found = std::find_if(retired_.begin(), retired_.end(),
                                    [&](const Retired& retired) { return retired.window == window; });
    if (window == None || found == retired_.end()) return false;
    // A window given up before its reply waits for SelectionNotify; the property write that
    // precedes the reply does not count, as the owner still has the reply to send. One given up
    // during INCR waits for a new value, and its deletion notices are ignored.
    const bool ownerWaits = found->awaitingReply
                                ? event.type == SelectionNotify
                                : event.type == PropertyNotify && event.xproperty.state == PropertyNewValue;
    if (ownerWaits) {
        XDestroyWindow(display_, found->window);
        retired_.erase(found);
    }
    return true;
}

std::optional<SelectionReader::Outcome> SelectionReader::replied(const XSelectionEvent& reply) {
    if (reply.property == None) {
        if (target_ == atoms_.utf8String) {
            ask(atoms_.string);
            return std::nullopt;
        }
        // Both targets were refused: a read without text, not a failed one.
        return finish(std::nullopt);
    }
    std::string bytes;
    const auto property = readProperty(bytes, maxBytes_);
    if (!property) return giveUp(true);
    if (property->type == atoms_.incr) {
        // The announced size alone decides. The property stays undeleted, so the owner waits and
        // the window can go at once.
        if (property->incrementalSize > maxBytes_) return giveUp(true);
        received_.reserve(property->incrementalSize);
        // Deleting the INCR answer asks for the first piece.
        XDeleteProperty(display_, window_, atoms_.transfer);
        step_ = Step::incremental;
        touch();
        return std::nullopt;
    }
    XDeleteProperty(display_, window_, atoms_.transfer);
    dataType_ = property->type;
    return finish(std::move(bytes));
}

std::optional<SelectionReader::Outcome> SelectionReader::pieceArrived() {
    // Read straight onto the text so far. Left in place, a piece that
    // passes the limit asks for no other.
    const std::size_t before = received_.size();
    // The budget is what the limit leaves: with 64 MiB allowed and 60 MiB received, this piece may
    // hold 4 MiB. `before` never exceeds the limit, so the subtraction cannot wrap.
    const auto property = readProperty(received_, maxBytes_ - before);
    if (!property) return giveUp(true);
    XDeleteProperty(display_, window_, atoms_.transfer);
    // An empty piece ends the text. Its type is not taken over, so `dataType_` stays that of the
    // last piece with data.
    if (received_.size() == before) return finish(std::move(received_));
    dataType_ = property->type;
    touch();
    return std::nullopt;
}

std::optional<SelectionReader::Property> SelectionReader::readProperty(std::string& into,
                                                                       std::size_t budget) {
    Property property;
    // The budget covers what this call appends over all its rounds. On failure `into` may keep a
    // part, which both callers drop.
    const std::size_t before = into.size();
    long offset = 0;
    for (;;) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        // Lengths are in 32-bit units; a few megabytes a call.
        const int status = XGetWindowProperty(display_, window_, atoms_.transfer, offset, 1L << 20, False,
                                              AnyPropertyType, &type, &format, &count, &remaining, &data);
        if (status != Success) return std::nullopt;
        // Refused before any of it is taken in: appending a piece that
        // passes the limit would grow the text to twice the limit.
        if (format == 8 && count + remaining > budget - (into.size() - before)) {
            if (data) XFree(data);
            return std::nullopt;
        }
        if (data) {
            if (format == 8) {
                into.append(reinterpret_cast<const char*>(data), count);
            } else if (type == atoms_.incr && format == 32 && count > 0) {
                // Xlib hands 32-bit items over as longs.
                property.incrementalSize = static_cast<std::uint32_t>(*reinterpret_cast<const long*>(data));
            }
            XFree(data);
        }
        property.type = type;
        // Type None means that the window has no such property.
        if (type == None) return std::nullopt;
        if (format != 8 && type != atoms_.incr) return std::nullopt;
        if (remaining == 0 || format != 8) break;
        // `count` is in bytes here and the offset in units of 4: a full round of 4194304 bytes
        // moves it by 1048576. Only the last round can be uneven, and the loop has ended by then.
        offset += static_cast<long>(count / 4);
    }
    return property;
}

SelectionReader::Outcome SelectionReader::finish(std::optional<std::string> text) {
    // The owner has given all it will: its window may go.
    XDestroyWindow(display_, window_);
    window_ = None;
    step_ = Step::idle;
    // A text gathered in `received_` has already been moved into `text`, so this does not touch
    // it.
    releaseReceived();
    if (!text) return Outcome{};
    // STRING is Latin-1; UTF8_STRING, and whatever else an owner answers
    // with, is taken as UTF-8.
    if (dataType_ == atoms_.string) {
        const std::span bytes(reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
        return Outcome{false, rfb::ClipboardText::fromLatin1(bytes)};
    }
    // Kept as read when it is well-formed: a large text is not copied.
    if (support::isValidUTF8(*text)) return Outcome{false, std::move(text)};
    return Outcome{false, support::repairedUTF8(*text)};
}

SelectionReader::Outcome SelectionReader::giveUp(bool pieceLeft) {
    retire(pieceLeft);
    releaseReceived();
    return Outcome{true, std::nullopt};
}

void SelectionReader::retire(bool pieceLeft) {
    if (window_ == None) return;
    if (pieceLeft) {
        XDestroyWindow(display_, window_);
    } else {
        // Records the step before it is reset below, so that handleRetired() knows which event to
        // wait for.
        retired_.push_back({window_, step_ == Step::awaitingReply});
        if (retired_.size() > maxRetired) {
            XDestroyWindow(display_, retired_.front().window);
            retired_.erase(retired_.begin());
        }
    }
    window_ = None;
    step_ = Step::idle;
}

// Destroys windows without waiting for their owners and reports no outcome for a read in progress.
void SelectionReader::close() {
    if (window_ != None) XDestroyWindow(display_, window_);
    for (const Retired& retired : retired_)
        XDestroyWindow(display_, retired.window);
    retired_.clear();
    window_ = None;
    step_ = Step::idle;
    releaseReceived();
}

std::optional<double> SelectionReader::nextDeadline() const {
    if (step_ == Step::idle) return std::nullopt;
    return deadline_;
}

std::optional<SelectionReader::Outcome> SelectionReader::expire() {
    if (step_ == Step::idle || clock_() < deadline_) return std::nullopt;
    // The owner may still answer late, so the window is retired and not destroyed.
    return giveUp(false);
}

void SelectionReader::releaseReceived() {
    // Assigning an empty string keeps the capacity: only a swap gives the
    // memory back.
    std::string().swap(received_);
}

void SelectionReader::touch() {
    // For a read started at 100, a step at 105 gives min(107, 120) = 107, and one at 119 gives
    // min(121, 120) = 120.
    deadline_ = std::min(clock_() + stepSeconds, started_ + readSeconds);
}

} // namespace quenmire::x11
