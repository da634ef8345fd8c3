/*
 * Serves the clipboard text to other X clients as their events come in. A request is answered by
 * writing the requestor's property and then sending SelectionNotify; a text above `chunkBytes_`
 * starts a Transfer instead, which each deletion by the requestor moves on by one piece. A
 * transfer shares ownership of its bytes, so it runs on after the selection is lost or taken for a
 * new text. Nothing here waits: the caller passes events to handle() and calls expire() when
 * nextDeadline() is reached.
 */
#include "x11/SelectionOwner.h"

#include "rfb/ClipboardText.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <array>

namespace quenmire::x11 {

using rfb::ClipboardContent;

namespace {

// The most a single property write carries: well under the core request
// limit, so that a large text always goes through INCR and never meets a
// requestor that cannot take a big request.
std::size_t chunkLimit(Display* display) {
    // XMaxRequestSize counts units of 4 bytes. With 65535 units this gives 262140 - 1024 = 261116
    // bytes, just under the upper bound of 262144.
    const long coreLimit = XMaxRequestSize(display) * 4 - 1024;
    return static_cast<std::size_t>(std::clamp(coreLimit, 4096L, 256L * 1024));
}

void changeProperty(Display* display, Window window, Atom property, Atom type, const char* data,
                    std::size_t size) {
    // Callers keep `size` within chunkLimit(), so it fits the int.
    XChangeProperty(display, window, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data), static_cast<int>(size));
}

} // namespace

SelectionOwner::SelectionOwner(Display* display, Window window, const SelectionAtoms& atoms,
                               support::Clock clock)
    : display_(display), window_(window), atoms_(atoms), clock_(std::move(clock)),
      chunkBytes_(chunkLimit(display)) {}

bool SelectionOwner::own(std::shared_ptr<const ClipboardContent> content) {
    XSetSelectionOwner(display_, atoms_.clipboard, window_, CurrentTime);
    latin1_.reset();
    // Setting the owner reports no refusal, so the server is asked who holds the selection now.
    if (XGetSelectionOwner(display_, atoms_.clipboard) != window_) {
        text_.reset();
        return false;
    }
    // Points at the string inside `content` while sharing ownership of the whole, so the text
    // lives as long as this pointer. `content` must not be null.
    text_ = std::shared_ptr<const std::string>(content, &content->text());
    return true;
}

void SelectionOwner::handle(const XEvent& event) {
    switch (event.type) {
    case SelectionRequest:
        answer(event.xselectionrequest);
        return;
    case SelectionClear:
        if (event.xselectionclear.selection == atoms_.clipboard && event.xselectionclear.window == window_) {
            text_.reset();
            latin1_.reset();
        }
        return;
    case PropertyNotify: {
        const auto& notice = event.xproperty;
        if (notice.state != PropertyDelete) return;
        for (std::size_t i = 0; i < transfers_.size(); ++i) {
            if (transfers_[i].requestor != notice.window || transfers_[i].property != notice.atom) continue;
            // The offset passes the size only once the empty piece is sent. With 600000 bytes in
            // pieces of 261116 it goes 261116, 522232, 600000, then 600001, and the next deletion
            // ends the transfer.
            if (transfers_[i].offset > transfers_[i].bytes->size())
                endTransfer(i);
            else
                sendNext(transfers_[i]);
            return;
        }
        return;
    }
    default:
        return;
    }
}

std::optional<double> SelectionOwner::nextDeadline() const {
    std::optional<double> next;
    for (const auto& transfer : transfers_)
        next = std::min(next.value_or(transfer.deadline), transfer.deadline);
    return next;
}

void SelectionOwner::expire() {
    const double now = clock_();
    // Goes backwards because endTransfer() erases at the index, which shifts only entries already
    // looked at.
    for (std::size_t i = transfers_.size(); i-- > 0;)
        if (transfers_[i].deadline <= now) endTransfer(i);
}

void SelectionOwner::answer(const XSelectionRequestEvent& request) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display_;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // Clients from before ICCCM 2 name no property: the target stands for it.
    const Atom property = request.property != None ? request.property : request.target;
    // None tells the requestor it is refused; it is replaced only where a property has been
    // written.
    reply.xselection.property = None;

    if (request.selection == atoms_.clipboard && request.owner == window_ && text_) {
        if (request.target == atoms_.targets) {
            const std::array<Atom, 3> targets = {atoms_.targets, atoms_.utf8String, atoms_.string};
            XChangeProperty(display_, request.requestor, property, atoms_.atom, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(targets.data()),
                            static_cast<int>(targets.size()));
            reply.xselection.property = property;
        } else if (const auto converted = convert(request.target)) {
            const auto& [type, bytes] = *converted;
            if (bytes->size() <= chunkBytes_) {
                changeProperty(display_, request.requestor, property, type, bytes->data(), bytes->size());
            } else {
                // INCR: the size first, then the pieces as the requestor
                // deletes the property.
                XSelectInput(display_, request.requestor, PropertyChangeMask);
                // Xlib reads 32-bit items from an array of longs, so the size must be a long even
                // where that has 64 bits.
                const long size = static_cast<long>(bytes->size());
                XChangeProperty(display_, request.requestor, property, atoms_.incr, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&size), 1);
                // No text is sent yet: the requestor has `stepSeconds` to delete the size, and
                // that deletion brings the first piece.
                transfers_.push_back({request.requestor, property, type, bytes, 0, clock_() + stepSeconds});
            }
            reply.xselection.property = property;
        }
    }
    // Sent after the property is written, as the requestor reads it on this event. Refusals are
    // sent too, so that the requestor need not wait for a timeout.
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
}

// Needs `text_` to be set, which answer() checks before the call.
std::optional<std::pair<Atom, std::shared_ptr<const std::string>>> SelectionOwner::convert(Atom target) {
    if (target == atoms_.utf8String) return std::pair{atoms_.utf8String, text_};
    if (target == atoms_.string) {
        // Few clients ask for Latin-1: it is made for the first that does.
        if (!latin1_) {
            const auto latin1 = rfb::ClipboardText::latin1(*text_);
            latin1_ = std::make_shared<const std::string>(latin1.begin(), latin1.end());
        }
        return std::pair{atoms_.string, latin1_};
    }
    return std::nullopt;
}

void SelectionOwner::sendNext(Transfer& transfer) {
    // The offset is at most the size here, as handle() ends a transfer that is past it, so the
    // subtraction cannot wrap.
    const std::size_t size = std::min(chunkBytes_, transfer.bytes->size() - transfer.offset);
    changeProperty(display_, transfer.requestor, transfer.property, transfer.type,
                   transfer.bytes->data() + transfer.offset, size);
    // The empty piece ends the transfer; the offset then passes the end.
    transfer.offset += size == 0 ? 1 : size;
    transfer.deadline = clock_() + stepSeconds;
}

void SelectionOwner::endTransfer(std::size_t index) {
    // Copied out first, since the erase destroys the entry.
    const Window requestor = transfers_[index].requestor;
    transfers_.erase(transfers_.begin() + static_cast<std::ptrdiff_t>(index));
    const bool stillServed = std::any_of(transfers_.begin(), transfers_.end(),
                                         [&](const Transfer& t) { return t.requestor == requestor; });
    // The event mask belongs to the window, not to a transfer: clearing it earlier would leave the
    // requestor's other transfers without deletion events.
    if (!stillServed) XSelectInput(display_, requestor, NoEventMask);
}

} // namespace quenmire::x11
