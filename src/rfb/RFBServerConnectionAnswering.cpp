#include "rfb/RFBServerConnection.h"

#include "rfb/ByteStream.h"
#include "rfb/FrameGeneration.h"
#include "rfb/FrameWatch.h"
#include "rfb/FramebufferUpdate.h"
#include "rfb/UpdateComposer.h"
#include "rfb/UpdateMessage.h"
#include "rfb/UpdateQueue.h"

#include <algorithm>
#include <cmath>

namespace quenmire::rfb {

// When updates are attempted: at once when one is owed, otherwise once the
// frame source reports a change; how often the frame is looked at while a
// request is pending; and what ends the answering.

namespace {

// The longest that answering in turn waits for a change before it answers
// with the empty update.
constexpr double turnWaitSeconds = 0.033;

// The pause after a fruitless look at a source without a change counter.
constexpr double unwatchedLookSeconds = 1.0 / 30.0;

// A watcher action that wakes `queue`. The watcher may still run after it
// has been removed, so it holds the queue weakly.
FrameGeneration::Watcher ringing(UpdateQueue& queue) {
    return [weak = queue.weak_from_this()] {
        if (auto alive = weak.lock()) alive->ring();
    };
}

void writeUpdate(ByteStream& stream, const UpdateComposer::Update& update) {
    if (update.pixels) {
        stream.writeParts(update.message, *update.pixels);
    } else {
        stream.write(update.message);
    }
}

std::uint64_t nanoseconds(double seconds) {
    if (!(seconds > 0)) return 0;
    if (seconds >= 1.8e10) return UINT64_MAX; // beyond any uptime
    return static_cast<std::uint64_t>(seconds * 1e9);
}

} // namespace

std::uint64_t RFBServerConnection::uptimeNanoseconds() const {
    return nanoseconds(uptime_());
}

std::int64_t RFBServerConnection::comparisonsMade() const {
    return updates_->comparisonsMade();
}

bool RFBServerConnection::sendUpdateIfOwed(bool incremental) {
    std::optional<UpdateComposer::Update> update = updates_->composeIfOwed(incremental);
    if (!update) return false;
    writeUpdate(*stream_, *update);
    return true;
}

bool RFBServerConnection::sendFramebufferUpdate(bool incremental) {
    std::optional<UpdateComposer::Update> update = updates_->compose(incremental);
    if (!update) return false;
    writeUpdate(*stream_, *update);
    return true;
}

void RFBServerConnection::answer(UpdateQueue& queue) {
    // Watched for as long as the session answers, not only while a request
    // waits: a text copied after an update went out, before the viewer asks
    // again, is sent at once. A viewer may not ask again for long (one that
    // is hidden, or one still reading the update it was sent), and the
    // clipboard needs no request.
    FrameWatch clipboardWatch;
    if (clipboardChanges_) clipboardWatch.start(clipboardChanges_, ringing(queue));
    for (;;) {
        UpdateQueue::Next next = queue.next();
        if (std::holds_alternative<UpdateQueue::Nothing>(next)) {
            queue.wait(std::nullopt);
            sendClipboardIfCounted();
            continue;
        }
        if (std::holds_alternative<UpdateQueue::Drained>(next)) return;
        const UpdateMessage& message = std::get<UpdateMessage>(next);
        if (const auto* request = std::get_if<UpdateMessage::Request>(&message.value)) {
            sendClipboardIfChanged();
            if (!sendUpdateIfOwed(request->incremental)) waitForChange(queue);
        } else {
            adopt(message);
        }
    }
}

std::optional<double> RFBServerConnection::idleWait() const {
    // Only the clipboard is looked at while the picture stands still: with
    // none, or one that says when it changes, nothing needs a timer but the
    // pointer, while it waits for the viewer's own last move to grow old.
    std::optional<double> wait;
    if (clipboard_->hasClipboard() && !clipboardChanges_) wait = idleLookSeconds_;
    if (const std::optional<double> settles = updates_->pointerSettlesAt()) {
        const double left = std::max(0.0, *settles - uptime_());
        wait = wait ? std::min(*wait, left) : left;
    }
    return wait;
}

void RFBServerConnection::waitForChange(UpdateQueue& queue) {
    FrameWatch watch; // removed on every way out, errors included
    std::optional<std::uint64_t> lastFruitlessLook;
    const std::uint64_t fruitlessLimit = nanoseconds(fruitlessLookSeconds_);
    for (;;) {
        // Queued incremental requests are answered by the update that ends
        // this wait, together with the pending one.
        UpdateQueue::Ahead ahead;
        do {
            ahead = queue.ahead();
        } while (ahead == UpdateQueue::Ahead::incrementalRequest);

        if (ahead == UpdateQueue::Ahead::drained) return;
        if (ahead == UpdateQueue::Ahead::another) {
            // The pending request is answered before the message that waits,
            // in the format and encodings it was made under.
            if (!sendUpdateIfOwed(true)) send(FramebufferUpdate::empty());
            return;
        }

        if (changes_) {
            if (!watch.watching()) {
                // Registered before the counter is compared, so that a change
                // landing in between rings the queue and is not lost (the
                // clipboard's watch is answer()'s).
                watch.start(changes_, ringing(queue));
                if (clipboardChanges_) sendClipboardIfChanged();
                continue;
            }
            if (!updates_->changedSinceSent() && !updates_->owesPointer()) {
                queue.wait(idleWait());
                sendClipboardIfChanged();
                continue;
            }
        }

        if (lastFruitlessLook) {
            const std::uint64_t now = uptimeNanoseconds();
            const std::uint64_t elapsed = now >= *lastFruitlessLook ? now - *lastFruitlessLook : 0;
            if (elapsed < fruitlessLimit) {
                queue.wait(static_cast<double>(fruitlessLimit - elapsed) / 1e9);
                // The wait may have taken the clipboard's ring; nothing else
                // would bring that change.
                sendClipboardIfCounted();
                continue;
            }
        }

        const std::int64_t comparisonsBefore = comparisonsMade();
        if (sendUpdateIfOwed(true)) return;
        // Only a look that compared frames in vain holds back the next one:
        // one that found the source's frame unchanged (a change it had
        // already read for an earlier update) or only noted a new pointer
        // shape cost nothing, and the change that comes next goes at once.
        if (comparisonsMade() != comparisonsBefore) lastFruitlessLook = uptimeNanoseconds();
        queue.wait(changes_ ? idleWait() : std::optional<double>(unwatchedLookSeconds));
        sendClipboardIfChanged();
    }
}

void RFBServerConnection::answerInTurn(bool incremental) {
    if (sendUpdateIfOwed(incremental)) return;

    // Nobody posts to this queue: it only wakes this call.
    std::shared_ptr<UpdateQueue> waiter = UpdateQueue::make(updateWaits_);
    if (!changes_) {
        // No second look: a change during the pause goes with the next request.
        waiter->wait(turnWaitSeconds);
        send(FramebufferUpdate::empty());
        return;
    }

    FrameWatch watch;
    watch.start(changes_, ringing(*waiter));
    const std::uint64_t deadline = uptimeNanoseconds() + nanoseconds(turnWaitSeconds);
    for (;;) {
        const std::uint64_t now = uptimeNanoseconds();
        if (now >= deadline) {
            watch.stop();
            send(FramebufferUpdate::empty());
            return;
        }
        if ((updates_->changedSinceSent() || updates_->owesPointer()) && sendFramebufferUpdate(true)) return;
        waiter->wait(static_cast<double>(deadline - now) / 1e9);
    }
}

} // namespace quenmire::rfb
