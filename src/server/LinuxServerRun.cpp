#include "server/LinuxServerRun.h"

#include "desktop/LinuxDesktop.h"
#include "server/HostFailureWords.h"

#include "network/AddressPolicy.h"
#include "network/FileTransferCredential.h"
#include "network/LinuxDropFolder.h"
#include "network/ListenerEvent.h"
#include "network/PortInUseError.h"
#include "network/ServerAddressWatch.h"
#include "password/ServerPasswordReader.h"
#include "rfb/AuthThrottle.h"
#include "sharing/MemoryReturn.h"
#include "sharing/SharingHost.h"
#include "sharing/SharingParts.h"
#include "support/HostName.h"
#include "support/Overloaded.h"
#include "support/SerialQueue.h"
#include "support/ServerVersion.h"

#include <utility>
#include <variant>

namespace quenmire::server {

using desktop::LinuxDesktop;
using desktop::LinuxDesktopSharer;
using network::AddressPolicy;
using network::LinuxDropFolder;
using network::ListenerFailure;
using network::PortInUseError;
using network::ServerAddressWatch;
using network::ServiceAdvertiser;
using network::ViewerPassword;
using password::ServerPasswordReader;
using rfb::AuthThrottle;
using sharing::MemoryReturn;
using sharing::SharingHost;
using sharing::SharingParts;
using support::Environment;

namespace {

constexpr const char* memoryQueueLabel = "memory";

// Where the tray keeps a password, for the person who set one there and
// finds that the server has none.
constexpr const char* keyringNote =
    "a password set in quenmire-tray's panel is kept in the keyring, which quenmire-server does not read";

} // namespace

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
    // Stopping waits a moment for what it stops; a second signal meanwhile
    // is an order not to wait.
    stop.endAtOnceOnAnotherSignal();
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
    say(support::ServerVersion::startLine("starting"));
    refusePasswordInEnvironment();

    AddressPolicy::FromEnvironment fromEnvironment = AddressPolicy::fromEnvironment(setup_.environment);
    if (fromEnvironment.note) say(*fromEnvironment.note);
    if (auto line = fromEnvironment.policy.allowedLine()) say(*line);
    addresses_ = std::make_shared<const AddressPolicy>(std::move(fromEnvironment.policy));
    throttle_ = std::make_shared<AuthThrottle>(AuthThrottle::Policy::standard);

    Environment environment = setup_.environment;
    support::HomeLookup home = setup_.home;
    std::optional<std::string> file = password::ServerPasswordFile::path(environment, home);
    auto log = setup_.log;
    password_ = std::make_shared<ServerPasswordReader>(
        [environment, home] { return password::ServerPasswordFile::forServer(environment, home); }, file,
        [log](const std::string& line) { log(line); }, passwordRecheckSeconds);
    const std::string shownFile = file.value_or(ServerPasswordReader::defaultFile);
    const password::ServerPasswordFile::ForServer announced = password_->readAnnounced();
    // A desktop that would end the run once it found no usable password
    // ends it now, in one line, instead of announcing a wait it will not keep.
    if (setup_.desktop->endsWithoutPassword()) {
        if (auto why = desktopPasswordProblem(announced, shownFile, setup_.startedByUserManager))
            throw StartError(*why);
    }
    say(passwordLine(announced, shownFile));

    say(setup_.desktop->announcement());
    memory_ = MemoryReturn::make(std::make_shared<support::SerialQueue>(memoryQueueLabel, setup_.log));
    try {
        startHost();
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
                                  [&] { return password::ServerPasswordFile::forServer(environment, home); });
        return LinuxDesktopSharer::Password{LinuxDesktopSharer::Password::Unusable{"the server is stopping"}};
    };
    run.log = setup_.log;
    run.startedByUserManager = setup_.startedByUserManager;
    run.fail = [onFailure = setup_.onFailure](const std::string& why) {
        if (onFailure) onFailure(why);
    };
    desktopStarted_ = true;
    setup_.desktop->start(std::move(run));
}

void LinuxServerRun::refusePasswordInEnvironment() const {
    // The variable's value is never used: a server run with it would only
    // refuse every viewer, so it is a reason not to start at all.
    password::ServerPasswordFile::ForServer state =
        password::ServerPasswordFile::forServer(setup_.environment, setup_.home);
    const auto* problem = std::get_if<password::ServerPasswordFile::StartProblem>(&state);
    if (problem && std::holds_alternative<password::ServerPasswordFile::StartProblem::EnvironmentVariable>(
                       problem->value))
        throw StartError(problem->description());
}

void LinuxServerRun::startHost() {
    std::shared_ptr<LinuxDesktop> desktop = setup_.desktop;
    std::weak_ptr<ServerPasswordReader> reader = password_;
    auto store = [reader] {
        if (auto password = reader.lock()) return password->forViewer();
        return ViewerPassword{ViewerPassword::Refused{}};
    };
    auto log = setup_.log;
    Environment environment = setup_.environment;
    support::HomeLookup home = setup_.home;

    SharingHost::Settings settings;
    settings.policy = SharingHost::Policy::server();
    settings.serviceName = network::FileTransferCredential::serverName(setup_.host);
    settings.port = setup_.rfbPort;
    settings.fileTransferPort = setup_.fileDropPort;
    settings.chooseDropFolder = [environment, home] { return LinuxDropFolder::choose(environment, home); };
    settings.listenTimeout = SharingHost::defaultListenTimeout;
    settings.throttle = throttle_;
    settings.readAddresses = [addresses = *addresses_] { return addresses; };
    settings.passwordStore = store;
    settings.work = work_;

    std::shared_ptr<ServiceAdvertiser> advertiser = setup_.makeAdvertiser ? setup_.makeAdvertiser() : nullptr;
    settings.advertise = advertiser != nullptr;
    // The run's one attempt shares its desktop, which each viewer is offered
    // as it connects.
    auto parts = std::make_shared<SharingParts>(
        nullptr, [desktop](const std::string&) -> std::shared_ptr<sharing::HostScreen> { return desktop; },
        std::move(advertiser), [memory = memory_] { memory->sessionEnded(); });
    host_ = SharingHost::make(std::move(settings), std::move(parts));
    host_->onLog = log;
    host_->onReceived = [log](const std::string& path) {
        log("file transfer: saved a dropped file as " + path);
    };
    // A listener that fails once the share runs ends it; the run stops then.
    auto wasSharing = std::make_shared<bool>(false); // touched only under the host's lock
    host_->onStatus = [wasSharing, onFailure = setup_.onFailure](const SharingHost::Status& status) {
        const bool was = std::exchange(*wasSharing, status.sharing);
        if (was && !status.sharing && status.failure && onFailure)
            onFailure(HostFailureWords::listenerFailedLine(*status.failure));
    };

    const std::uint16_t port = setup_.rfbPort;
    try {
        host_->start();
    } catch (const SharingHost::Failure& failure) {
        throw StartError(HostFailureWords::startProblem(failure, port));
    } catch (const SharingHost::Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        // The listener could not be made at all.
        throw StartError("could not listen on port " + std::to_string(port) + ": " + error.what());
    }
}

void LinuxServerRun::stop() {
    if (stopped_) return;
    stopped_ = true;
    if (addressWatch_) addressWatch_->stop();
    addressWatch_.reset();
    if (host_) host_->stop();
    // Closes what the desktop holds open (a shared display's connections).
    if (desktopStarted_) setup_.desktop->stop();

    // Sessions hold the desktop's source and transfers the receiver while
    // they run; once every one of their threads has let go, nothing of the
    // run is in use.
    host_.reset();
    setup_.desktop.reset();
    work_->waitForNone(stopGraceSeconds);
    memory_.reset();
}

LinuxDesktopSharer::Password
LinuxServerRun::sharerPassword(const ViewerPassword& password,
                               const std::function<password::ServerPasswordFile::ForServer()>& read) {
    using Password = LinuxDesktopSharer::Password;
    if (const auto* ask = std::get_if<ViewerPassword::VNCAuthentication>(&password.value))
        return {Password::Usable{ask->authenticator}};
    // The sharer names a missing password itself.
    if (std::holds_alternative<ViewerPassword::NotSet>(password.value)) return {Password::Usable{nullptr}};
    if (std::holds_alternative<ViewerPassword::Refused>(password.value)) {
        const password::ServerPasswordFile::ForServer state = read();
        if (const auto* problem = std::get_if<password::ServerPasswordFile::StartProblem>(&state))
            return {Password::Unusable{"the password file cannot be used: " + problem->description()}};
        return {Password::Unusable{"the password file cannot be used"}};
    }
    // A run never lets viewers in without a password.
    return {Password::Unusable{"viewers would need no password"}};
}

std::string LinuxServerRun::passwordLine(const password::ServerPasswordFile::ForServer& state,
                                         const std::string& file) {
    if (const auto* problem = std::get_if<password::ServerPasswordFile::StartProblem>(&state))
        return "the password file cannot be used: " + problem->description() +
               " -- every viewer is refused until it can be";
    if (std::get<std::optional<std::string>>(state))
        return "password protected (VNC Authentication), with the password in " + file;
    return "WARNING: no password is set (" + file + " does not exist; " + keyringNote +
           "), so every viewer is turned away, and no file taken, until one is. Set one with: "
           "quenmire-server --setup";
}

std::optional<std::string>
LinuxServerRun::desktopPasswordProblem(const password::ServerPasswordFile::ForServer& state,
                                       const std::string& file, bool startedByUserManager) {
    const std::string startAgain = LinuxDesktopSharer::startAgain(startedByUserManager);
    if (const auto* problem = std::get_if<password::ServerPasswordFile::StartProblem>(&state))
        return "the password file cannot be used: " + problem->description() +
               " -- once that is put right, " + startAgain;
    if (std::get<std::optional<std::string>>(state)) return std::nullopt;
    return "no password is set (" + file + " does not exist; " + keyringNote +
           "), and the desktop is never shared without one -- set one with quenmire-server --setup, then " +
           startAgain;
}

std::string LinuxServerRun::hostName() {
    return support::hostName().value_or("localhost");
}

void LinuxServerRun::say(const std::string& line) const {
    if (setup_.log) setup_.log(line);
}

} // namespace quenmire::server
