/*
 * Owns the CLIPBOARD selection for a test and hands out its text, in one go when it is short and
 * otherwise piece by piece with the INCR protocol. A thread started by the first take handles the
 * X events: handle sorts them, answer replies to requests, and writeDue sends the next piece once
 * the requestor has deleted the last one. The test can hold back answers or pieces and count them.
 * The lock guards the held requests, the transfers and the hold settings, which the test and the
 * thread share.
 */
#include "IncrementalOwner.h"

#include "PendingEvents.h"

#include "x11/X11ErrorTrap.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace LinuxTests {

using quenmire::x11::X11Connection;
using quenmire::x11::X11ErrorTrap;

namespace {

Atom atom(Display* display, const char* name) {
    return XInternAtom(display, name, False);
}

} // namespace

IncrementalOwner::IncrementalOwner(const XvfbDisplay& xvfb, Text text)
    : shared_(std::make_shared<Shared>(X11Connection::open(xvfb.name(), xvfb.authority()), std::move(text))) {
    shared_->connection->use([&](Display* display) {
        shared_->window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        // Makes the server handle the creation before the constructor returns.
        XSync(display, False);
    });
}

std::string IncrementalOwner::whole(const Text& text) {
    std::string bytes;
    // Repeats the line and cuts the result to size: a line abcd and a size of 6 give abcdab. The
    // line must not be empty unless the size is 0, or the loop would not end.
    while (bytes.size() < text.size)
        bytes += text.line;
    bytes.resize(text.size);
    return bytes;
}

IncrementalOwner::~IncrementalOwner() {
    // The thread looks at this flag between rounds, so the join waits for the current round to
    // finish.
    shared_->stopping = true;
    if (thread_.joinable()) thread_.join();
}

Time IncrementalOwner::take() {
    const bool owns = shared_->connection->use([&](Display* display) {
        XSetSelectionOwner(display, atom(display, "CLIPBOARD"), shared_->window, CurrentTime);
        XSync(display, False);
        // XSetSelectionOwner does not report whether it worked, so the server is asked who the
        // owner is now.
        return XGetSelectionOwner(display, atom(display, "CLIPBOARD")) == shared_->window;
    });
    if (!owns) throw std::runtime_error("the test's owner did not get CLIPBOARD");
    // A second take claims the selection again but keeps the thread that is already running.
    if (!thread_.joinable()) thread_ = std::jthread([shared = shared_] { shared->serve(); });
    return CurrentTime;
}

void IncrementalOwner::holdAnswers() {
    std::lock_guard guard(shared_->lock);
    shared_->holdingAnswers = true;
}

// The offset is compared with the start of a piece. With pieces of 100 bytes and an offset of 150,
// those at 0 and 100 are still written and the one at 200 waits.
void IncrementalOwner::holdPiecesFrom(std::size_t offset) {
    std::lock_guard guard(shared_->lock);
    shared_->holdFrom = offset;
}

// Only lifts the holds. The thread sends what was held in its next round, so nothing need have
// gone out when this returns.
void IncrementalOwner::release() {
    std::lock_guard guard(shared_->lock);
    shared_->holdingAnswers = false;
    shared_->holdFrom = SIZE_MAX;
}

int IncrementalOwner::heldAnswers() const {
    std::lock_guard guard(shared_->lock);
    return static_cast<int>(shared_->heldRequests.size());
}

int IncrementalOwner::heldPieces() const {
    std::lock_guard guard(shared_->lock);
    return static_cast<int>(
        std::count_if(shared_->transfers.begin(), shared_->transfers.end(), [&](const Transfer& transfer) {
            // A piece counts as held only when the requestor has asked for it by deleting the last
            // one. A transfer still waiting for that is not counted.
            return transfer.due && transfer.offset >= shared_->holdFrom;
        }));
}

void IncrementalOwner::Shared::serve() {
    while (!stopping) {
        handlePendingEvents(*connection, 10,
                            [&](Display* display, const XEvent& event) { handle(display, event); });
        connection->use([&](Display* display) {
            std::vector<XSelectionRequestEvent> released;
            {
                std::lock_guard guard(lock);
                // The held requests are taken out under the lock and answered after it is let go,
                // because answer takes the same lock to add a transfer.
                if (!holdingAnswers) released.swap(heldRequests);
            }
            for (const auto& request : released)
                answer(display, request);
            writeDue(display);
        });
    }
}

void IncrementalOwner::Shared::handle(Display* display, const XEvent& event) {
    if (event.type == SelectionRequest) {
        {
            std::lock_guard guard(lock);
            if (holdingAnswers) {
                heldRequests.push_back(event.xselectionrequest);
                return;
            }
        }
        answer(display, event.xselectionrequest);
    } else if (event.type == DestroyNotify && event.xdestroywindow.window == event.xdestroywindow.event) {
        // Counts only the notice a window sends about itself, not one that a parent gets about its
        // child.
        ++requestorsGone;
    } else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
        // The requestor deletes the property when it has read it, which asks for the next piece.
        // The first deletion, that of the INCR announcement, asks for the first one. New values
        // written by this owner also raise PropertyNotify, but with another state.
        std::lock_guard guard(lock);
        for (Transfer& transfer : transfers) {
            if (transfer.requestor == event.xproperty.window && transfer.property == event.xproperty.atom)
                transfer.due = true;
        }
    }
}

void IncrementalOwner::Shared::answer(Display* display, const XSelectionRequestEvent& request) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // None tells the requestor that the request is refused. It stays so for targets other than the
    // two text types.
    reply.xselection.property = None;
    X11ErrorTrap trap;
    if (request.target == atom(display, "UTF8_STRING") || request.target == XA_STRING) {
        // A text that fits in one piece goes out whole, so holdPiecesFrom has no effect on it.
        if (text.size <= text.pieceBytes) {
            const std::string_view whole = piece(0, text.size);
            XChangeProperty(display, request.requestor, request.property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(whole.data()),
                            static_cast<int>(whole.size()));
        } else {
            // Must come before the announcement is written, or the deletion that starts the
            // transfer could be missed.
            XSelectInput(display, request.requestor, PropertyChangeMask | StructureNotifyMask);
            // Xlib takes data of format 32 as an array of long, even where long has 64 bits. The
            // announced size is set apart from the real one, so the two can differ.
            const long announced = static_cast<long>(text.announced);
            XChangeProperty(display, request.requestor, request.property, atom(display, "INCR"), 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&announced), 1);
            std::lock_guard guard(lock);
            transfers.push_back({request.requestor, request.property, request.target, 0, false, false});
        }
        reply.xselection.property = request.property;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    // Errors arrive later than the calls that cause them. The sync brings them in while the trap
    // is still in place.
    XSync(display, False);
    if (trap.error()) ++errors;
    ++answered;
}

void IncrementalOwner::Shared::writeDue(Display* display) {
    std::lock_guard guard(lock);
    for (Transfer& transfer : transfers) {
        if (!transfer.due || transfer.ended || transfer.offset >= holdFrom) continue;
        // The end is marked by an empty piece, so a text of 250 bytes in pieces of 100 goes out as
        // 100, 100, 50 and 0. The empty one also waits for a deletion, and it is held like the
        // others when its offset reaches holdFrom.
        const std::size_t size = std::min(text.pieceBytes, text.size - transfer.offset);
        const std::string_view bytes = piece(transfer.offset, size);
        X11ErrorTrap trap;
        XChangeProperty(display, transfer.requestor, transfer.property, transfer.type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
        XSync(display, False);
        transfer.due = false;
        // An error ends the transfer too, for example when the requestor's window is gone.
        transfer.ended = size == 0 || trap.error().has_value();
        transfer.offset += size;
        written += size;
        if (trap.error()) ++errors;
    }
    std::erase_if(transfers, [](const Transfer& transfer) { return transfer.ended; });
}

std::string_view IncrementalOwner::Shared::piece(std::size_t offset, std::size_t size) {
    // The text repeats its line: any piece is a stretch of one long enough.
    if (lines.size() < size + text.line.size()) {
        lines.clear();
        while (lines.size() < size + text.line.size())
            lines += text.line;
    }
    // The start is at most one byte short of a full line, so size plus one line is always enough.
    // With a line of 10 bytes, offset 25 and size 12, at least 22 bytes are ready and the piece is
    // bytes 5 to 16. The view points into lines and holds only until a later call has to rebuild
    // them.
    return std::string_view(lines).substr(offset % text.line.size(), size);
}

} // namespace LinuxTests
