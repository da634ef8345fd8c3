#include "rfb/RFBServerConnection.h"

namespace RemoteFramebufferServer {

// Answering update requests. This first form keeps the order of the answering
// loop (formats and encodings adopted as they come, clipboard text before
// each answer, the loop drained when the reader ends) but composes no
// framebuffer updates yet: the owed update, the wait for a frame change and
// the turn-by-turn answer join here.

void RFBServerConnection::answer(UpdateQueue& queue) {
    for (;;) {
        UpdateQueue::Next next = queue.next();
        if (std::holds_alternative<UpdateQueue::Nothing>(next)) {
            queue.wait(std::nullopt);
            continue;
        }
        if (std::holds_alternative<UpdateQueue::Drained>(next)) return;
        const UpdateMessage& message = std::get<UpdateMessage>(next);
        if (std::holds_alternative<UpdateMessage::Request>(message.value)) {
            sendClipboardIfChanged();
            // The update for this request goes here.
        } else {
            adopt(message);
        }
    }
}

void RFBServerConnection::answerInTurn(bool) {
    // The one FramebufferUpdate that answers this request goes here.
}

} // namespace RemoteFramebufferServer
