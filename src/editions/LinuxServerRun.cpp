#include "editions/LinuxServerRun.h"

#include "editions/LinuxDropFolder.h"
#include "editions/MemoryReturn.h"
#include "editions/NothingShown.h"
#include "editions/ServerPasswordReader.h"
#include "lifecycle/ServerVersion.h"
#include "network/BonjourServer.h"
#include "network/FileTransferCredential.h"
#include "network/FileTransferServer.h"
#include "network/PortInUseError.h"
#include "network/ServerAddressWatch.h"
#include "rfb/AuthThrottle.h"
#include "support/HostName.h"
#include "support/SerialQueue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <limits.h>
#include <unistd.h>

namespace RemoteFramebufferServer {

namespace {

constexpr const char* listenerQueueLabel = "com.quenmirelabs.server.listener";
constexpr const char* memoryQueueLabel = "com.quenmirelabs.server.memory";

} // namespace

// The RFB listener's first event, which start() waits for; later failures go
// to the owner's onFailure. Shared with the listener's queue.
struct LinuxServerRun::FirstEvent {
    std::mutex lock;
    std::condition_variable changed;
    std::optional<ListenerEvent> event; // guarded by lock
};

LinuxServerRun::LinuxServerRun(Setup setup) : setup_(std::move(setup)) {}

LinuxServerRun::~LinuxServerRun() {
    stop();
}

int LinuxServerRun::serve(StopRequest& stop) {
    try {
        start();
    } catch (const std::exception& error) {
        // A StartError, or a part of the run that could not be made.
        say("not starting: " + std::string(error.what()));
        this->stop();
        return 1;
    }
    StopRequest::Reason reason = stop.wait();
    // So that no address line follows the line that says the run is stopping.
    if (addressWatch_) addressWatch_->stop();
    int status = 0;
    if (const auto* signal = std::get_if<StopRequest::Signal>(&reason)) {
        say("stopping on " + signal->name + ": closing the listeners and every connection");
    } else {
        say("stopping: " + std::get<StopRequest::Failure>(reason).why);
        status = 1;
    }
    this->stop();
    say("stopped");
    return status;
}

void LinuxServerRun::start() {
    say(ServerVersion::startLine("starting"));
    refusePasswordInEnvironment();

    AddressPolicy::FromEnvironment fromEnvironment = AddressPolicy::fromEnvironment(setup_.environment);
    if (fromEnvironment.note) say(*fromEnvironment.note);
    if (auto line = fromEnvironment.policy.allowedLine()) say(*line);
    addresses_ = std::move(fromEnvironment.policy);
    throttle_ = std::make_shared<AuthThrottle>(AuthThrottle::Policy::standard);

    Environment environment = setup_.environment;
    ServerPasswordFile::HomeLookup home = setup_.home;
    std::optional<std::string> file = ServerPasswordFile::path(environment, home);
    auto log = setup_.log;
    password_ = std::make_shared<ServerPasswordReader>(
        [environment, home] { return ServerPasswordFile::forServer(environment, home); }, file,
        [log](const std::string& line) { log(line); }, passwordRecheckSeconds);
    say(passwordLine(password_->readAnnounced(), file.value_or(ServerPasswordReader::defaultFile)));

    say(setup_.desktop->announcement());
    memory_ = MemoryReturn::make(std::make_shared<Support::SerialQueue>(memoryQueueLabel, setup_.log));
    try {
        startRFB();
        startFileDrop();
        // Where a viewer that does not see the advertisement can connect,
        // said again whenever the network changes.
        addressWatch_ =
            ServerAddressWatch::make(ServerAddressWatch::standardInterval, setup_.interfaces, setup_.log);
        addressWatch_->start();
    } catch (...) {
        stop();
        throw;
    }
    std::weak_ptr<ServerPasswordReader> weakReader = password_;
    LinuxDesktop::Run run;
    run.password = [weakReader, environment, home] {
        if (auto reader = weakReader.lock())
            return sharerPassword(reader->forViewer(),
                                  [&] { return ServerPasswordFile::forServer(environment, home); });
        return LinuxDesktopSharer::Password{LinuxDesktopSharer::Password::Unusable{"the server is stopping"}};
    };
    run.log = setup_.log;
    run.fail = [onFailure = setup_.onFailure](const std::string& why) {
        if (onFailure) onFailure(why);
    };
    desktopStarted_ = true;
    setup_.desktop->start(std::move(run));
}

void LinuxServerRun::refusePasswordInEnvironment() const {
    // The variable's value is never used: a server run with it would only
    // refuse every viewer, so it is a reason not to start at all.
    ServerPasswordFile::ForServer state = ServerPasswordFile::forServer(setup_.environment, setup_.home);
    const auto* problem = std::get_if<ServerPasswordFile::StartProblem>(&state);
    if (problem && std::holds_alternative<ServerPasswordFile::StartProblem::EnvironmentVariable>(problem->value))
        throw StartError(problem->description());
}

void LinuxServerRun::startRFB() {
    std::shared_ptr<LinuxDesktop> desktop = setup_.desktop;
    std::weak_ptr<ServerPasswordReader> reader = password_;
    BonjourServer::Setup server;
    server.serviceName = VNCAuth::FileTransferCredential::serverName(setup_.host);
    // Every viewer is served what its admission names, or refused.
    server.source = std::make_shared<NothingShown>(server.serviceName);
    if (setup_.makeAdvertiser) server.advertiser = setup_.makeAdvertiser();
    server.advertise = server.advertiser != nullptr;
    server.throttle = throttle_;
    server.addresses = *addresses_;
    server.platform = VNCAuth::ServerPlatform::linuxOS;
    server.work = work_;
    server.admission = [desktop, reader] {
        return admission(*desktop, [reader] {
            if (auto password = reader.lock()) return password->forViewer();
            return ViewerPassword{ViewerPassword::Refused{}};
        });
    };
    rfb_ = BonjourServer::make(std::move(server));
    rfb_->onState = setup_.log;
    rfb_->onConnectionEnded = [memory = memory_] { memory->sessionEnded(); };

    auto first = std::make_shared<FirstEvent>();
    auto onFailure = setup_.onFailure;
    rfb_->onListenerEvent = [first, onFailure](const ListenerEvent& event) {
        {
            std::lock_guard guard(first->lock);
            if (!first->event) {
                first->event = event;
                first->changed.notify_all();
                return;
            }
        }
        const auto* failed = std::get_if<ListenerEvent::Failed>(&event.value);
        if (failed && onFailure) onFailure("the RFB listener failed: " + failed->failure.description());
    };

    listenerQueue_ = std::make_shared<Support::SerialQueue>(listenerQueueLabel, setup_.log);
    std::uint16_t port = setup_.rfbPort;
    try {
        rfb_->start(port, listenerQueue_);
    } catch (const std::exception& error) {
        throw StartError("could not listen on port " + std::to_string(port) + ": " + error.what());
    }

    std::optional<ListenerEvent> event;
    {
        std::unique_lock guard(first->lock);
        first->changed.wait_for(guard, std::chrono::duration<double>(listenTimeoutSeconds),
                                [&] { return first->event.has_value(); });
        event = first->event;
    }
    std::optional<std::string> problem;
    if (!event) {
        problem = "the RFB listener did not take port " + std::to_string(port) + " within " +
                  std::to_string(static_cast<int>(listenTimeoutSeconds)) + " seconds";
    } else if (const auto* failed = std::get_if<ListenerEvent::Failed>(&event->value)) {
        if (std::holds_alternative<ListenerFailure::PortInUse>(failed->failure.value)) {
            problem = PortInUseError(port).description();
        } else {
            problem =
                "could not listen on port " + std::to_string(port) + ": " + failed->failure.description();
        }
    } else if (const auto* waiting = std::get_if<ListenerEvent::Waiting>(&event->value)) {
        problem = "the RFB listener is waiting for the network: " + waiting->reason;
    }
    if (problem) throw StartError(*problem);
}

void LinuxServerRun::startFileDrop() {
    auto folder = LinuxDropFolder::choose(setup_.environment, setup_.home);
    for (const auto& note : folder.notes)
        say(note);
    std::weak_ptr<ServerPasswordReader> reader = password_;
    FileTransferServer::Setup drop;
    drop.password = [reader] {
        if (auto password = reader.lock()) return password->forViewer();
        return ViewerPassword{ViewerPassword::Refused{}};
    };
    drop.destination = folder.folder;
    drop.refusingEveryDrop = folder.refusal;
    drop.throttle = throttle_;
    drop.addresses = *addresses_;
    drop.work = work_;
    fileDrop_ = FileTransferServer::make(std::move(drop));
    fileDrop_->onState = setup_.log;
    fileDrop_->onConnectionEnded = [memory = memory_] { memory->sessionEnded(); };
    auto log = setup_.log;
    fileDrop_->onReceived = [log](const std::string& path) {
        log("file transfer: saved a dropped file as " + path);
    };
    try {
        fileDrop_->start(setup_.fileDropPort);
    } catch (const PortInUseError& error) {
        throw StartError(error.description());
    } catch (const std::exception& error) {
        throw StartError(error.what());
    }
}

void LinuxServerRun::stop() {
    if (stopped_) return;
    stopped_ = true;
    if (addressWatch_) addressWatch_->stop();
    addressWatch_.reset();
    if (rfb_) rfb_->stop();
    if (fileDrop_) fileDrop_->stop();
    // Closes what the desktop holds open (a shared display's connections).
    if (desktopStarted_) setup_.desktop->stop();

    // Sessions hold the desktop's source and transfers the receiver while
    // they run; once every one of their threads has let go, nothing of the
    // run is in use.
    rfb_.reset();
    fileDrop_.reset();
    setup_.desktop.reset();
    work_->waitForNone(stopGraceSeconds);
    listenerQueue_.reset();
    memory_.reset();
}

ViewerAdmission LinuxServerRun::admission(const LinuxDesktop& desktop,
                                          const std::function<ViewerPassword()>& password) {
    LinuxDesktop::Offer offer = desktop.offer();
    if (const auto* refused = std::get_if<LinuxDesktop::Refused>(&offer))
        return {ViewerAdmission::Refuse{refused->reason}};
    ViewerAdmission answer = ViewerAdmission::from(password());
    if (auto* admitted = std::get_if<ViewerAdmission::Authenticate>(&answer.value)) {
        auto& shown = std::get<LinuxDesktop::Shown>(offer);
        admitted->source = std::move(shown.source);
        admitted->input = std::move(shown.input);
        admitted->clipboard = std::move(shown.clipboard);
    }
    return answer;
}

LinuxDesktopSharer::Password
LinuxServerRun::sharerPassword(const ViewerPassword& password,
                               const std::function<ServerPasswordFile::ForServer()>& read) {
    using Password = LinuxDesktopSharer::Password;
    if (const auto* ask = std::get_if<ViewerPassword::VNCAuthentication>(&password.value))
        return {Password::Usable{ask->authenticator}};
    // The sharer names a missing password itself.
    if (std::holds_alternative<ViewerPassword::NotSet>(password.value)) return {Password::Usable{nullptr}};
    if (std::holds_alternative<ViewerPassword::Refused>(password.value)) {
        const ServerPasswordFile::ForServer state = read();
        if (const auto* problem = std::get_if<ServerPasswordFile::StartProblem>(&state))
            return {Password::Unusable{"the password file cannot be used: " + problem->description()}};
        return {Password::Unusable{"the password file cannot be used"}};
    }
    // A run never lets viewers in without a password.
    return {Password::Unusable{"viewers would need no password"}};
}

std::string LinuxServerRun::passwordLine(const ServerPasswordFile::ForServer& state,
                                         const std::string& file) {
    if (const auto* problem = std::get_if<ServerPasswordFile::StartProblem>(&state))
        return "the password file cannot be used: " + problem->description() +
               " -- every viewer is refused until it can be";
    if (std::get<std::optional<std::string>>(state))
        return "password protected (VNC Authentication), with the password in " + file;
    return "WARNING: no password is set (" + file +
           " does not exist), so every viewer is turned away, and no file taken, until one is. Set one with: "
           "quenmire-server --setup";
}

std::string LinuxServerRun::hostName() {
    return Support::hostName().value_or("localhost");
}

void LinuxServerRun::say(const std::string& line) const {
    if (setup_.log) setup_.log(line);
}

} // namespace RemoteFramebufferServer
