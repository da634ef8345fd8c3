#include "sharing/SharingHost.h"

#include "network/AddressPolicy.h"
#include "network/FileTransferServer.h"
#include "network/LinuxDropFolder.h"
#include "network/ListenerEvent.h"
#include "network/RfbListener.h"
#include "rfb/CaptureSource.h"
#include "rfb/InputSink.h"
#include "rfb/PasswordAuthenticator.h"
#include "sharing/FirstEvent.h"
#include "sharing/HostScreen.h"
#include "sharing/ShareListener.h"
#include "sharing/ShareReceiver.h"
#include "sharing/SharingParts.h"
#include "support/SerialQueue.h"

#include <stdexcept>
#include <utility>

namespace quenmire::sharing {

using network::AddressPolicy;
using network::FileTransferServer;
using network::ListenerEvent;
using network::ListenerFailure;
using network::RfbListener;
using network::ViewerAdmission;
using rfb::CaptureSource;
using rfb::HandshakeDeadlines;
using rfb::PasswordAuthenticator;
using rfb::VNCAuthenticator;
namespace {

// Two binds of a busy port are this far apart.
constexpr double pauseBetweenBinds = 0.05;

std::string textOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return "unknown error";
    }
}

// What one viewer is admitted with: the screen's refusal when it has one (the
// password is then not asked), else its offer with the attempt's password
// check, or the store's answer where one is asked at every connection.
ViewerAdmission admission(const HostScreen& screen,
                          const std::shared_ptr<const VNCAuthenticator>& authenticator,
                          const FileTransferServer::PasswordProvider& store) {
    HostScreen::Offer offer = screen.offer();
    if (const auto* refused = std::get_if<HostScreen::Refused>(&offer))
        return {ViewerAdmission::Refuse{refused->reason}};
    ViewerAdmission answer = store ? ViewerAdmission::from(store())
                                   : ViewerAdmission{ViewerAdmission::Authenticate{authenticator}};
    if (auto* admitted = std::get_if<ViewerAdmission::Authenticate>(&answer.value))
        admitted->desktop = std::get<rfb::ServedDesktop>(std::move(offer));
    return answer;
}

} // namespace

// What one start has claimed and built so far.
struct SharingHost::Attempt {
    std::int64_t number = 0;
    std::optional<std::string> password;
    std::shared_ptr<const VNCAuthenticator> authenticator;
    AddressPolicy addresses = AddressPolicy::localNetworkOnly();
    std::shared_ptr<HostScreen> screen;
    // The screen's capture, where the host starts it.
    std::shared_ptr<CaptureSource> capture;
    std::shared_ptr<ShareListener> server;
    std::shared_ptr<ShareReceiver> receiver;
};

std::shared_ptr<SharingHost> SharingHost::make(Settings settings, std::shared_ptr<SharingParts> parts) {
    if (!settings.throttle) throw std::invalid_argument("the sharing host needs the run's throttle");
    if (!parts) throw std::invalid_argument("the sharing host needs its parts");
    if (!settings.chooseDropFolder)
        throw std::invalid_argument("the sharing host needs the program's drop-folder chooser");
    const bool asksStore = settings.policy.password == Policy::Password::askedPerConnection;
    if (asksStore && !settings.passwordStore)
        throw std::invalid_argument("the sharing host's policy asks a password store it was not given");
    if (!asksStore && settings.passwordStore)
        throw std::invalid_argument("the sharing host was given a password store its policy never asks");
    auto host = std::make_shared<SharingHost>(Passkey{}, std::move(settings), std::move(parts));
    std::weak_ptr<SharingHost> weak = host;
    host->keepAwake_.setOnState([weak](const std::string& line) {
        if (auto self = weak.lock()) self->log(line);
    });
    return host;
}

SharingHost::SharingHost(Passkey, Settings settings, std::shared_ptr<SharingParts> parts)
    : settings_(std::move(settings)), parts_(std::move(parts)), timers_(parts_->timers()),
      keepAwake_(settings_.inhibitReason, parts_->idleInhibitor()), inhibitions_(parts_->inhibitionQueue()),
      queue_(std::make_shared<support::SerialQueue>("listener")),
      restarts_(std::make_shared<support::SerialQueue>("restart")),
      captureStops_(std::make_shared<support::SerialQueue>("capture-stop")) {}

SharingHost::~SharingHost() {
    // A capture left running would keep its threads and its X connections
    // after the host that owned it.
    if (!captureStops_->isCurrent()) captureStops_->sync([] {});
}

void SharingHost::start() {
    startAttempt(std::nullopt);
}

void SharingHost::startAttempt(std::optional<std::int64_t> ifAttempt) {
    Attempt attempt;
    {
        std::lock_guard guard(lock_);
        if (session_ || status_.starting || (ifAttempt && *ifAttempt != attempt_)) return;
        attempt.number = ++attempt_;
        currentServer_ = nullptr;
        currentReceiver_ = nullptr;
        currentCapture_ = nullptr;
        currentFirstEvent_ = nullptr;
        latestViewers_ = 0;
        latestVisible_ = true;
        captureFailedDuringStart_ = false;
        listenerFailedDuringStart_.reset();
        publishLocked([](Status& status) {
            status.starting = true;
            status.failure.reset();
        });
        attempt.password = password_;
    }
    try {
        claimed(attempt);
    } catch (...) {
        fail(attempt, std::current_exception());
    }
    // Where a store is asked at every connection, its owner says its state.
    if (settings_.policy.password == Policy::Password::setOnHost)
        logStep(attempt.authenticator
                    ? "password protected"
                    : "WARNING: no password -- anyone on the network can connect (a test\u2019s host)");
}

void SharingHost::claimed(Attempt& attempt) {
    if (settings_.policy.password == Policy::Password::askedPerConnection) {
        // Asked at every connection instead.
    } else if (attempt.password) {
        attempt.authenticator = std::make_shared<PasswordAuthenticator>(*attempt.password);
    } else if (!parts_->sharesWithoutPassword()) {
        logStep(
            "not sharing: no password is set -- set one in Quenmire Server\u2019s panel, then share again");
        throw Failure::noPassword();
    }
    if (settings_.readAddresses) attempt.addresses = settings_.readAddresses();
    if (auto line = attempt.addresses.allowedLine()) logStep(*line);
    openScreen(attempt);
    if (attempt.capture) startCapture(attempt);
    checkAttempt(attempt.number);
    bind(attempt);
    startReceiver(attempt);
    finish(attempt);
}

void SharingHost::openScreen(Attempt& attempt) {
    // A screen that cannot be opened cannot be captured.
    try {
        attempt.screen = parts_->openScreen(settings_.serviceName);
    } catch (const HostScreen::Unavailable& unavailable) {
        throw Failure::screenCaptureUnavailable(unavailable.why());
    } catch (...) {
        throw Failure::screenCaptureUnavailable();
    }
    if (!attempt.screen) throw Failure::screenCaptureUnavailable();
    attempt.capture = attempt.screen->capture();
}

void SharingHost::startCapture(Attempt& attempt) {
    {
        std::lock_guard guard(lock_);
        if (attempt_ != attempt.number) throw Cancelled();
        currentCapture_ = attempt.capture;
    }
    std::weak_ptr<SharingHost> weakHost = weak_from_this();
    std::weak_ptr<CaptureSource> weakSource = attempt.capture;
    attempt.capture->setOnStopped([weakHost, weakSource](std::exception_ptr) {
        auto host = weakHost.lock();
        auto source = weakSource.lock();
        if (!host || !source) return;
        host->captureStopped(source);
        // Should the owner have let go meanwhile, the host ends on the queue
        // that stops captures, after the stop queued just now: never on this
        // thread, which that stop may wait for.
        auto stops = host->captureStops_;
        stops->async([host = std::move(host)] {});
    });
    try {
        attempt.capture->start();
    } catch (...) {
        // The capture's own words add nothing to the failure people see.
        attempt.capture->setOnStopped(nullptr);
        throw Failure::screenCaptureUnavailable();
    }
}

std::shared_ptr<ShareListener> SharingHost::makeListener(const Attempt& attempt,
                                                         const std::shared_ptr<FirstEvent>& first) {
    RfbListener::Setup setup;
    setup.authenticator = attempt.authenticator;
    setup.serviceName = settings_.serviceName;
    setup.advertise = settings_.advertise;
    setup.maxPendingHandshakes = RfbListener::defaultMaxPendingHandshakes;
    setup.maxPendingHandshakesPerSource = RfbListener::defaultMaxPendingHandshakesPerSource;
    setup.handshakeDeadlines = HandshakeDeadlines::standard;
    setup.throttle = settings_.throttle;
    setup.addresses = attempt.addresses;
    setup.work = settings_.work;
    // Every viewer is served what the screen offers as it connects.
    setup.admission = [screen = attempt.screen, authenticator = attempt.authenticator,
                       store = settings_.passwordStore] { return admission(*screen, authenticator, store); };
    auto server = parts_->makeListener(std::move(setup));

    std::weak_ptr<SharingHost> weakHost = weak_from_this();
    std::weak_ptr<ShareListener> weakServer = server;
    server->onState = [weakHost](const std::string& line) {
        if (auto host = weakHost.lock()) host->log(line);
    };
    server->onViewerCountChanged = [weakHost, weakServer](int count) {
        if (auto host = weakHost.lock()) host->viewersChanged(count, weakServer.lock());
    };
    // The first event reaches the waiting start even when the host is gone.
    server->onListenerEvent = [weakHost, weakServer, first](const ListenerEvent& event) {
        if (auto host = weakHost.lock()) host->listenerEvent(event, weakServer.lock());
        first->deliver(event);
    };
    return server;
}

void SharingHost::bind(Attempt& attempt) {
    for (int binds = 1;; ++binds) {
        auto first = std::make_shared<FirstEvent>();
        attempt.server = makeListener(attempt, first);
        {
            std::lock_guard guard(lock_);
            if (attempt_ != attempt.number) throw Cancelled();
            currentServer_ = attempt.server;
            currentFirstEvent_ = first;
            listenerFailedDuringStart_.reset();
        }
        attempt.server->start(settings_.port, queue_);
        const auto event = first->wait(settings_.listenTimeout, *timers_);
        if (!event) {
            // Woken by a stop rather than by the clock.
            checkAttempt(attempt.number);
            throw Failure::listenerSilent(static_cast<std::int64_t>(settings_.listenTimeout));
        }
        if (const auto* waiting = std::get_if<ListenerEvent::Waiting>(&event->value);
            waiting && !settings_.policy.startsWhileWaiting) {
            throw Failure::listenerWaiting(waiting->reason);
        }
        const auto* failed = std::get_if<ListenerEvent::Failed>(&event->value);
        if (!failed) return; // listening, or waiting for a network where that counts as started
        if (const auto* other = std::get_if<ListenerFailure::Other>(&failed->failure.value))
            throw Failure::listenerFailed(other->text);
        if (settings_.port == 0 || binds >= settings_.policy.bindsOfABusyPort)
            throw Failure::portInUse(settings_.port);
        attempt.server->stop();
        parts_->pause(pauseBetweenBinds);
        checkAttempt(attempt.number);
    }
}

void SharingHost::startReceiver(Attempt& attempt) {
    network::LinuxDropFolder place = settings_.chooseDropFolder();
    if (settings_.policy.dropFolderNotes == Policy::DropFolderNotes::loggedEachAttempt) {
        for (const auto& note : place.notes)
            log(note);
    }
    FileTransferServer::Setup setup;
    setup.authenticator = attempt.authenticator;
    setup.password = settings_.passwordStore;
    setup.destination = std::move(place.folder);
    setup.home = std::move(place.home);
    setup.refusingEveryDrop = std::move(place.refusal);
    setup.work = settings_.work;
    setup.throttle = settings_.throttle;
    setup.maxTransfers = FileTransferServer::defaultMaxTransfers;
    setup.maxTransfersPerSource = FileTransferServer::defaultMaxTransfersPerSource;
    setup.addresses = attempt.addresses;
    auto receiver = parts_->makeReceiver(std::move(setup));
    std::weak_ptr<SharingHost> weakHost = weak_from_this();
    receiver->onState = [weakHost](const std::string& line) {
        if (auto host = weakHost.lock()) host->log(line);
    };
    receiver->onReceived = [weakHost](const std::string& path) {
        auto host = weakHost.lock();
        if (!host) return;
        host->logStep("received file -> " + path);
        if (host->onReceived) host->onReceived(path);
    };
    // Registered before it opens, so that a stop from now on closes it.
    {
        std::lock_guard guard(lock_);
        if (attempt_ != attempt.number) throw Cancelled();
        currentReceiver_ = receiver;
    }
    attempt.receiver = receiver;
    try {
        receiver->start(settings_.fileTransferPort);
    } catch (...) {
        // Sharing does not depend on file drop. Said by both programs, as
        // the receiver's own lines are: the server's run words its steps,
        // but only the host knows this one.
        log("file transfer unavailable (" + textOf(std::current_exception()) + ")");
        attempt.receiver = nullptr;
        std::lock_guard guard(lock_);
        if (currentReceiver_ == receiver) currentReceiver_ = nullptr;
    }
}

void SharingHost::finish(const Attempt& attempt) {
    std::optional<Failure> failure;
    {
        std::lock_guard guard(lock_);
        if (attempt_ != attempt.number) throw Cancelled();
        if (captureFailedDuringStart_) {
            failure = Failure::captureStopped();
        } else if (listenerFailedDuringStart_) {
            failure = listenerFailedDuringStart_;
        } else {
            session_ = Session{attempt.server, attempt.receiver, attempt.screen};
            currentFirstEvent_ = nullptr;
            changeInhibitionsLocked([watched = latestViewers_ > 0](KeepAwake& awake) {
                awake.keepSystemAwake(true);
                awake.keepDisplayOn(watched);
            });
            publishLocked([this](Status& status) {
                status.starting = false;
                status.sharing = true;
                status.viewers = latestViewers_;
                status.visibleOnNetwork = latestVisible_;
            });
        }
    }
    if (failure) throw *failure;
}

void SharingHost::fail(const Attempt& attempt, std::exception_ptr error) {
    if (attempt.server) attempt.server->stop();
    if (attempt.receiver) attempt.receiver->stop();
    if (attempt.capture) {
        attempt.capture->setOnStopped(nullptr);
        attempt.capture->stop();
    }
    {
        std::lock_guard guard(lock_);
        if (attempt_ != attempt.number) throw Cancelled();
        currentServer_ = nullptr;
        currentReceiver_ = nullptr;
        currentCapture_ = nullptr;
        currentFirstEvent_ = nullptr;
        std::optional<Failure> failure;
        try {
            std::rethrow_exception(error);
        } catch (const Failure& known) {
            failure = known;
        } catch (...) {
            failure = Failure::listenerFailed(textOf(error));
        }
        publishLocked([&](Status& status) {
            status.starting = false;
            status.sharing = false;
            status.viewers = 0;
            status.failure = failure;
        });
    }
    std::rethrow_exception(error);
}

void SharingHost::checkAttempt(std::int64_t number) const {
    std::lock_guard guard(lock_);
    if (attempt_ != number) throw Cancelled();
}

void SharingHost::stop() {
    Ended ended;
    {
        std::lock_guard guard(lock_);
        ended = stopLocked(std::nullopt);
    }
    takeDown(std::move(ended), std::nullopt);
    awaitTakeDowns();
}

void SharingHost::awaitTakeDowns() const {
    // A restart under way finds itself overtaken at its next step and stops
    // what it opened before it returns.
    if (!restarts_->isCurrent()) restarts_->sync([] {});
    if (captureStops_->isCurrent()) return;
    // A capture that ended by itself hands the host to this queue from its
    // own thread, which the stops queued so far wait for: the second turn
    // comes after every such hand-over, so that no job of the queue still
    // holds the host or runs a stop once this returns.
    captureStops_->sync([] {});
    captureStops_->sync([] {});
}

void SharingHost::stop(std::optional<Failure> because, const std::shared_ptr<ShareListener>& ifServer,
                       const std::shared_ptr<CaptureSource>& ifCapture) {
    Ended ended;
    {
        std::lock_guard guard(lock_);
        if (ifServer && ifServer != currentServer_) return;
        if (ifCapture && ifCapture != currentCapture_) return;
        ended = stopLocked(because);
    }
    takeDown(std::move(ended), because);
}

SharingHost::Ended SharingHost::stopLocked(std::optional<Failure> because) {
    ++attempt_;
    Ended ended;
    ended.session = std::exchange(session_, std::nullopt);
    if (!ended.session) {
        // An attempt under way: its listener and receiver go now, not at
        // its next step, and its wait for the listener ends.
        ended.staleServer = currentServer_;
        ended.staleReceiver = currentReceiver_;
        if (currentFirstEvent_) currentFirstEvent_->cancel();
    }
    currentServer_ = nullptr;
    currentReceiver_ = nullptr;
    currentCapture_ = nullptr;
    currentFirstEvent_ = nullptr;
    changeInhibitionsLocked([](KeepAwake& awake) {
        awake.keepDisplayOn(false);
        awake.keepSystemAwake(false);
    });
    publishLocked([&](Status& status) {
        status.starting = false;
        status.sharing = false;
        status.viewers = 0;
        status.visibleOnNetwork = true;
        if (because) status.failure = because;
    });
    return ended;
}

void SharingHost::takeDown(Ended ended, const std::optional<Failure>& because) {
    if (ended.staleServer) ended.staleServer->stop();
    if (ended.staleReceiver) ended.staleReceiver->stop();
    if (!ended.session) return;
    const Session& session = *ended.session;
    session.server->stop();
    if (session.fileTransfer) session.fileTransfer->stop();
    // What viewers still hold is let go of before their sessions end.
    if (auto input = session.screen->input()) input->releaseAll();
    if (auto capture = session.screen->capture()) {
        capture->setOnStopped(nullptr);
        // The stop may come from the capture's own thread, which its stop
        // waits for.
        captureStops_->async([capture] { capture->stop(); });
    }
    logStep(because ? "stopped sharing: " + because->description() : "stopped sharing");
}

void SharingHost::changeInhibitionsLocked(std::function<void(KeepAwake& awake)> change) {
    if (!settings_.policy.keepsAwake) return;
    // The host may end on this queue's own thread (its last holder can let
    // go there), and the queue then runs on: a change queued before finds
    // the host gone and does nothing.
    inhibitions_->async([weak = weak_from_this(), change = std::move(change)] {
        if (auto self = weak.lock()) change(self->keepAwake_);
    });
}

void SharingHost::publishLocked(const std::function<void(Status&)>& change) {
    Status next = status_;
    change(next);
    next.sequence = status_.sequence;
    if (next == status_) return;
    ++next.sequence;
    status_ = std::move(next);
    if (onStatus) onStatus(status_);
}

void SharingHost::log(const std::string& line) const {
    if (onLog) onLog(line);
}

void SharingHost::logStep(const std::string& line) const {
    if (settings_.policy.logsItsSteps) log(line);
}

SharingHost::Status SharingHost::currentStatus() const {
    std::lock_guard guard(lock_);
    return status_;
}

std::int64_t SharingHost::currentAttempt() const {
    std::lock_guard guard(lock_);
    return attempt_;
}

} // namespace quenmire::sharing
