#include "rfb/RFBServerConnection.h"

#include "rfb/ByteStream.h"
#include "rfb/FrameGeneration.h"
#include "rfb/InputBacklog.h"
#include "rfb/RFBError.h"
#include "rfb/ServerMessages.h"
#include "rfb/UpdateComposer.h"
#include "rfb/UpdateQueue.h"
#include "rfb/ViewerInput.h"
#include "rfb/ViewerMessage.h"
#include "support/ThreadName.h"

namespace quenmire::rfb {

namespace {

// Messages read between two pieces of input applied, at most: however fast
// a viewer sends, its input still moves on.
constexpr int readsPerApply = 256;

// The reader of a session that serves alongside: posts update messages and
// applies input until a read fails or the session has ended its input, then
// ends the queue. It reads whatever the viewer has sent before applying the
// next piece of input, keeping it in an InputBacklog meanwhile, so that a
// viewer sending faster than the desktop takes input waits neither in the
// network nor for the desktop: once that viewer goes, its end is read at
// once. A clipboard text is applied after the input before it.
//
// When the connection ends, input still waiting is applied when it is the
// last few keys of a script that closed at once, and dropped when it is a
// flood's, since that session has ended. It holds
// everything it touches, so it may run on after the session has finished
// serving; it reads no further then.
void readViewerMessages(const std::shared_ptr<ByteStream>& stream, const std::shared_ptr<ViewerInput>& input,
                        const std::shared_ptr<UpdateQueue>& queue, std::size_t maxClipboardBytes) {
    support::setCurrentThreadName("viewer-reader");
    ViewerMessage::ReadExactly read = [&stream](std::size_t count) { return stream->readExactly(count); };
    InputBacklog backlog;
    const auto applyBacklog = [&] {
        while (!backlog.empty() && !input->ended())
            input->apply(backlog.pop());
    };
    std::exception_ptr error;
    try {
        int reads = 0;
        while (!input->ended()) {
            if (!backlog.empty() && (reads >= readsPerApply || !stream->hasBytesWaiting())) {
                input->apply(backlog.pop());
                reads = 0;
                continue;
            }
            ViewerMessage message = ViewerMessage::read(read, maxClipboardBytes);
            ++reads;
            if (auto* update = std::get_if<UpdateMessage>(&message.value)) {
                queue->post(std::move(*update));
            } else if (std::holds_alternative<ViewerMessage::CutText>(message.value)) {
                applyBacklog();
                input->apply(std::move(message));
            } else {
                backlog.push(std::move(message));
            }
        }
        error = std::make_exception_ptr(RFBError::connectionClosed());
    } catch (...) {
        error = std::current_exception();
    }
    if (backlog.areLastWords()) applyBacklog();
    // Handed over outside the handler, so that this thread holds nothing of
    // the error once the session may rethrow it.
    queue->end(std::move(error));
}

} // namespace

ViewerMessage RFBServerConnection::readMessage() {
    return ViewerMessage::read([this](std::size_t count) { return readExactly(count); }, maxClipboardBytes_);
}

void RFBServerConnection::apply(ViewerMessage message) {
    viewerInput_->apply(std::move(message));
}

void RFBServerConnection::adopt(const UpdateMessage& message) {
    if (const auto* pixelFormat = std::get_if<UpdateMessage::SetPixelFormat>(&message.value)) {
        updates_->setFormat(pixelFormat->format);
    } else if (const auto* encodings = std::get_if<UpdateMessage::SetEncodings>(&message.value)) {
        updates_->setEncodings(encodings->encodings);
    }
}

void RFBServerConnection::sendClipboardIfChanged() {
    // Read before the text: a change that lands during this look leaves the
    // counter ahead, and the next look after a wait takes it.
    if (clipboardChanges_) clipboardChangesSeen_ = clipboardChanges_->current();
    if (std::shared_ptr<const std::vector<std::uint8_t>> latin1 = clipboard_->changedForViewer()) {
        // The bytes that every session sends, after this one's head, in one
        // message without a copy of them.
        stream_->writeParts(ServerMessages::serverCutTextHead(latin1->size()), *latin1);
    }
}

void RFBServerConnection::sendClipboardIfCounted() {
    if (clipboardChanges_ && clipboardChanges_->current() != clipboardChangesSeen_) sendClipboardIfChanged();
}

void RFBServerConnection::serveAlongside() {
    std::shared_ptr<UpdateQueue> queue = UpdateQueue::make(updateWaits_);
    reader_ = std::jthread(readViewerMessages, stream_, viewerInput_, queue, maxClipboardBytes_);

    std::exception_ptr ended;
    try {
        answer(*queue);
        // Drained: the reader ended the queue, and its error ends the session.
        ended = queue->takeEnding();
        if (!ended) ended = std::make_exception_ptr(RFBError::connectionClosed());
    } catch (...) {
        ended = std::current_exception();
    }
    // Nothing takes messages any more: a reader blocked for room goes on
    // reading, and what it posts is dropped.
    queue->close();
    std::rethrow_exception(ended);
}

void RFBServerConnection::serveInTurn() {
    for (;;) {
        ViewerMessage message = readMessage();
        const auto* update = std::get_if<UpdateMessage>(&message.value);
        if (!update) {
            apply(std::move(message));
        } else if (const auto* request = std::get_if<UpdateMessage::Request>(&update->value)) {
            sendClipboardIfChanged();
            answerInTurn(request->incremental);
        } else {
            adopt(*update);
        }
    }
}

} // namespace quenmire::rfb
