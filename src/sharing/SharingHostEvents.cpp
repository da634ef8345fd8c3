/*
 * Turns reports from the running listener and capture, and changes of the password, into status
 * updates, stops and restarts. The three report handlers decide under `lock_` and drop a report
 * whose sender is no longer the current one. Before a session exists they only note what they
 * heard, for the start to pick up. Stops and take-downs run once the lock is released, and the
 * port queries likewise ask the listener or receiver outside it.
 */
#include "sharing/SharingHost.h"

#include "network/ListenerEvent.h"
#include "rfb/CaptureSource.h"
#include "sharing/ShareListener.h"
#include "sharing/ShareReceiver.h"
#include "support/SerialQueue.h"

namespace quenmire::sharing {

using network::ListenerEvent;
using network::ListenerFailure;
using rfb::CaptureSource;
namespace {

// Gives an empty text and no password one form, so that going from one to the other does not
// compare as a change and restart a share.
std::optional<std::string> noneWhenEmpty(std::optional<std::string> password) {
    if (password && password->empty()) return std::nullopt;
    return password;
}

} // namespace

void SharingHost::captureStopped(const std::shared_ptr<CaptureSource>& source) {
    {
        std::lock_guard guard(lock_);
        if (source != currentCapture_) return;
        if (!session_) {
            // The start fails with it at its last step.
            if (status_.starting) captureFailedDuringStart_ = true;
            return;
        }
    }
    // `source` goes along because the lock was let go: if a newer share has replaced the capture
    // since, the stop must leave that share alone.
    stop(Failure::captureStopped(), nullptr, source);
}

void SharingHost::listenerEvent(const ListenerEvent& event, const std::shared_ptr<ShareListener>& from) {
    std::optional<Failure> stopsTheShare;
    {
        std::lock_guard guard(lock_);
        if (!from || from != currentServer_) return;
        if (const auto* failed = std::get_if<ListenerEvent::Failed>(&event.value)) {
            const auto* other = std::get_if<ListenerFailure::Other>(&failed->failure.value);
            // A failure other than `Other` is reported as a busy port, with the port from the
            // settings.
            Failure failure =
                other ? Failure::listenerFailed(other->text) : Failure::portInUse(settings_.port);
            if (session_)
                stopsTheShare = std::move(failure);
            else if (status_.starting)
                listenerFailedDuringStart_ = std::move(failure);
        } else {
            // An event that is neither `Failed` nor `Listening` counts as not visible. Without a
            // session the value is only kept, not published.
            latestVisible_ = std::holds_alternative<ListenerEvent::Listening>(event.value);
            if (session_) publishLocked([this](Status& status) { status.visibleOnNetwork = latestVisible_; });
        }
    }
    if (stopsTheShare) stop(stopsTheShare, from, nullptr);
}

void SharingHost::viewersChanged(int count, const std::shared_ptr<ShareListener>& from) {
    std::lock_guard guard(lock_);
    if (!from || from != currentServer_) return;
    latestViewers_ = count;
    if (!session_) return; // the start takes the count over at its last step
    // The comparison is made now, not when the queue gets to it: counts 1, 2, 0 queue true, true,
    // false in that order.
    changeInhibitionsLocked([watched = count > 0](KeepAwake& awake) { awake.keepDisplayOn(watched); });
    publishLocked([count](Status& status) { status.viewers = count; });
}

void SharingHost::setPassword(std::optional<std::string> password) {
    password = noneWhenEmpty(std::move(password));
    std::int64_t noted = 0;
    Ended ended;
    {
        std::lock_guard guard(lock_);
        if (password == password_) return;
        password_ = password;
        if (!(session_ || status_.starting)) return;
        ended = stopLocked(std::nullopt);
        // Read in the same hold of the lock as the stop that raised it. Read later, it could be
        // the number of somebody else's stop, and the restart would then undo that stop.
        noted = attempt_;
    }
    logStep("password changed; restarting sharing");
    takeDown(std::move(ended), std::nullopt);
    // The restart reports through the status and the log; it is refused at
    // its claim when anything has raised the attempt number meanwhile.
    std::weak_ptr<SharingHost> weak = weak_from_this();
    // The queued job holds the host weakly, so a pending restart does not keep it alive.
    restarts_->async([weak, noted] {
        auto host = weak.lock();
        if (!host) return;
        try {
            host->startAttempt(noted);
        } catch (...) {
        }
    });
}

// Unlike `setPassword()`, restarts on the caller's thread, so a failed start throws to the caller.
// With the same password nothing is taken down, and `start()` leaves a running share as it is.
void SharingHost::start(std::optional<std::string> password) {
    password = noneWhenEmpty(std::move(password));
    std::optional<Ended> ended;
    {
        std::lock_guard guard(lock_);
        if (password != password_) {
            password_ = password;
            if (session_ || status_.starting) ended = stopLocked(std::nullopt);
        }
    }
    if (ended) {
        logStep("password changed; restarting sharing");
        takeDown(std::move(*ended), std::nullopt);
    }
    start();
}

std::optional<std::uint16_t> SharingHost::boundPort() const {
    std::shared_ptr<ShareListener> server;
    {
        // The copied pointer keeps the listener alive if a stop clears the session before it is
        // asked. During a start there is no session yet, so the answer is none.
        std::lock_guard guard(lock_);
        if (session_) server = session_->server;
    }
    return server ? server->boundPort() : std::nullopt;
}

std::optional<std::uint16_t> SharingHost::fileTransferBoundPort() const {
    std::shared_ptr<ShareReceiver> receiver;
    {
        std::lock_guard guard(lock_);
        if (session_) receiver = session_->fileTransfer;
    }
    return receiver ? receiver->boundPort() : std::nullopt;
}

} // namespace quenmire::sharing
