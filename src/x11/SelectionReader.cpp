#include "x11/SelectionReader.h"
#include "x11/Uses.h"

#include "rfb/ClipboardText.h"
#include "support/Unicode.h"

#include <algorithm>
#include <span>

namespace quenmire::x11 {

SelectionReader::SelectionReader(Display* display, Window window, const SelectionAtoms& atoms,
                                 support::Clock clock)
    : display_(display), window_(window), atoms_(atoms), clock_(std::move(clock)) {}

void SelectionReader::begin(Time time) {
    time_ = time;
    received_.clear();
    started_ = clock_();
    // A piece of an abandoned read may still lie in the property.
    XDeleteProperty(display_, window_, atoms_.transfer);
    ask(atoms_.utf8String);
}

void SelectionReader::ask(Atom target) {
    target_ = target;
    step_ = Step::awaitingReply;
    touch();
    XConvertSelection(display_, atoms_.clipboard, target, atoms_.transfer, window_, time_);
}

std::optional<SelectionReader::Outcome> SelectionReader::handle(const XEvent& event) {
    if (event.type == SelectionNotify && step_ == Step::awaitingReply) {
        const auto& reply = event.xselection;
        // A late answer to an abandoned read is told apart by its time.
        if (reply.requestor != window_ || reply.selection != atoms_.clipboard || reply.target != target_ ||
            reply.time != time_)
            return std::nullopt;
        return replied(reply);
    }
    if (event.type == PropertyNotify && step_ == Step::incremental) {
        const auto& notice = event.xproperty;
        if (notice.window == window_ && notice.atom == atoms_.transfer && notice.state == PropertyNewValue)
            return pieceArrived();
    }
    return std::nullopt;
}

std::optional<SelectionReader::Outcome> SelectionReader::replied(const XSelectionEvent& reply) {
    if (reply.property == None) {
        if (target_ == atoms_.utf8String) {
            ask(atoms_.string);
            return std::nullopt;
        }
        return finish(std::nullopt);
    }
    auto property = takeProperty();
    if (!property) return finish(std::nullopt, true);
    if (property->type == atoms_.incr) {
        // Reading the INCR property deleted it, which asks for the pieces.
        step_ = Step::incremental;
        touch();
        return std::nullopt;
    }
    dataType_ = property->type;
    return finish(std::move(property->bytes));
}

std::optional<SelectionReader::Outcome> SelectionReader::pieceArrived() {
    auto property = takeProperty();
    if (!property) return finish(std::nullopt, true);
    if (property->bytes.empty()) return finish(std::move(received_));
    if (received_.size() + property->bytes.size() > maxBytes) return finish(std::nullopt, true);
    dataType_ = property->type;
    received_ += property->bytes;
    touch();
    return std::nullopt;
}

std::optional<SelectionReader::Property> SelectionReader::takeProperty() {
    Property property;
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
        const std::size_t bytes = format == 8    ? count
                                  : format == 16 ? count * sizeof(short)
                                                 : count * sizeof(long);
        if (data) {
            if (format == 8) property.bytes.append(reinterpret_cast<const char*>(data), bytes);
            XFree(data);
        }
        property.type = type;
        if (type == None) return std::nullopt;
        if (format != 8 && type != atoms_.incr) return std::nullopt;
        if (property.bytes.size() > maxBytes) return std::nullopt;
        if (remaining == 0 || format != 8) break;
        offset += static_cast<long>(count / 4);
    }
    XDeleteProperty(display_, window_, atoms_.transfer);
    return property;
}

SelectionReader::Outcome SelectionReader::finish(std::optional<std::string> text, bool failed) {
    step_ = Step::idle;
    if (failed) return Outcome{true, std::nullopt};
    if (!text) return Outcome{};
    // STRING is Latin-1; UTF8_STRING, and whatever else an owner answers
    // with, is taken as UTF-8.
    if (dataType_ == atoms_.string) {
        const std::span bytes(reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
        return Outcome{false, ClipboardText::fromLatin1(bytes)};
    }
    // Kept as read when it is well-formed: a large text is not copied.
    if (support::isValidUTF8(*text)) return Outcome{false, std::move(text)};
    return Outcome{false, support::repairedUTF8(*text)};
}

std::optional<double> SelectionReader::nextDeadline() const {
    if (step_ == Step::idle) return std::nullopt;
    return deadline_;
}

std::optional<SelectionReader::Outcome> SelectionReader::expire() {
    if (step_ == Step::idle || clock_() < deadline_) return std::nullopt;
    return finish(std::nullopt, true);
}

void SelectionReader::touch() {
    deadline_ = std::min(clock_() + stepSeconds, started_ + readSeconds);
}

} // namespace quenmire::x11
