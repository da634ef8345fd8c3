// quenmire-tray: the tray application. It shares this X display through
// the sharing host, with the password in the Secret Service (or the
// owner-only password file) and its settings in the settings file, and
// shows its state in a tray item and its panel. Started by a person, or at
// login by its autostart entry.

#include "QtMainLoop.h"

#include "QuenmireServerApp/AppController.h"
#include "QuenmireServerApp/MacServerHostControl.h"
#include "QuenmireServerApp/panel/AppIcon.h"
#include "QuenmireServerApp/panel/DesktopDisplayPreferences.h"
#include "QuenmireServerApp/panel/TrayItem.h"
#include "editions/LinuxDropFolder.h"
#include "editions/MemoryReturn.h"
#include "editions/ProcessEnvironment.h"
#include "editions/ServerPasswordFile.h"
#include "lifecycle/ServerVersion.h"
#include "lifecycle/SettingsFile.h"
#include "linux/AvahiAdvertiser.h"
#include "linux/DesktopScreen.h"
#include "linux/JournalAppLog.h"
#include "linux/LinuxPowerManagement.h"
#include "linux/RunningCopiesOnLinux.h"
#include "linux/SecretServiceCalls.h"
#include "linux/SignalfdTermination.h"
#include "linux/X11Connection.h"
#include "linux/X11Permissions.h"
#include "linux/XDGAutostartAgent.h"
#include "linux/XdgOpener.h"
#include "support/HostName.h"
#include "support/SerialQueue.h"
#include "support/XDGConfigHome.h"
#include "update-check/UpdateFeed.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <unistd.h>

using namespace RemoteFramebufferServer;
using QuenmireServerApp::AppController;

namespace {

// The settings file as the controller's key-value store. A file that cannot
// be written is logged; the run goes on with what it has.
AppController::Defaults settingsDefaults(std::shared_ptr<SettingsFile> file,
                                         std::shared_ptr<QuenmireServerApp::AppLog> log) {
    AppController::Defaults defaults;
    defaults.value = [file](const std::string& key) { return file->value(key); };
    defaults.set = [file, log](const SettingsChanges& changes) {
        try {
            file->write(changes);
        } catch (const SettingsFile::Problem& problem) {
            log->write(problem.description());
        }
    };
    defaults.flush = [file, log] {
        try {
            file->flush();
        } catch (const SettingsFile::Problem& problem) {
            log->write(problem.description());
        }
    };
    return defaults;
}

// The sharing host's parts: the desktop opened for each attempt as
// quenmire-server opens it, memory handed back after viewers leave, and the
// screen saver held off on a connection of its own (none when the display
// cannot be opened: then only the idle inhibitor is taken).
std::shared_ptr<SharingParts> sharingParts(const Environment& environment, const std::string& display,
                                           std::shared_ptr<QuenmireServerApp::AppLog> log) {
    auto line = [log](const std::string& text) { log->write(text); };
    std::shared_ptr<X11Connection> screenSaver;
    try {
        if (!display.empty()) screenSaver = X11Connection::open(display, std::nullopt);
    } catch (const std::exception& error) {
        log->write("the screen saver cannot be held off while viewers watch: " + std::string(error.what()));
    }
    auto memory =
        MemoryReturn::make(std::make_shared<Support::SerialQueue>("com.quenmirelabs.server.memory", line));
    return std::make_shared<SharingParts>(std::make_shared<LinuxPowerManagement>(SdBus::system, screenSaver),
                                          DesktopScreen::opener(environment, line),
                                          std::make_shared<AvahiAdvertiser>(line),
                                          [memory] { memory->sessionEnded(); });
}

// Where dropped files go, as quenmire-server decides it; its notes are
// logged once.
QuenmireServerApp::MacServerHostControl::DropFolder dropFolder(const Environment& environment,
                                                               QuenmireServerApp::AppLog& log) {
    const LinuxDropFolder chosen = LinuxDropFolder::choose(environment);
    for (const auto& note : chosen.notes)
        log.write(note);
    return {chosen.folder, chosen.refusal};
}

std::string lookup(const Environment& environment, const std::string& key) {
    auto found = environment.find(key);
    return found == environment.end() ? std::string() : found->second;
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread starts, so that only the watching thread takes it.
    SignalfdTermination::blockBeforeThreads();
    MemoryReturn::boundArenas();
    // A viewer that goes away mid-write must not end the application.
    std::signal(SIGPIPE, SIG_IGN);

    const Environment environment = processEnvironment();
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(ServerVersion::productName);
    // Its menu entry, by which the desktop knows its windows.
    QApplication::setDesktopFileName(QuenmireServerApp::AppIcon::name());

    auto log = std::make_shared<JournalAppLog>("quenmire-tray", MacLoginAgent::bundleIdentifier, "sharing");
    try {
        const std::optional<std::string> home = ServerPasswordFile::homeFolder(environment);
        if (!home) {
            log->write("quenmire-tray cannot start: this user has no home folder");
            return 1;
        }
        const std::string display = lookup(environment, "DISPLAY");
        const std::string program = XDGAutostartAgent::runningProgram().value_or("");
        auto loop = std::make_shared<QuenmireServerApp::QtMainLoop>();

        AppController::Platform platform;
        platform.role = MacSharingAtLogin::role(environment);
        platform.loop = loop;
        platform.log = log;
        platform.termination = std::make_shared<SignalfdTermination>();
        platform.copies = openRunningCopies(environment, log);
        platform.opener = std::make_shared<XdgOpener>(log);
        platform.agent =
            std::make_shared<XDGAutostartAgent>(Support::configHome(environment, *home).path,
                                                MacLoginAgent::label, program, ServerVersion::productName);
        platform.defaults = settingsDefaults(
            std::make_shared<SettingsFile>(SettingsFile::path(environment, *home),
                                           [log](const std::string& line) { log->write(line); }),
            log);
        platform.passwordStore = linuxPasswordStore(environment);
        platform.hostName = [] { return Support::hostName().value_or("localhost"); };
        platform.makeHost = QuenmireServerApp::MacServerHostControl::factory(
            sharingParts(environment, display, log), dropFolder(environment, *log));
        QuenmireServerApp::TrayItem::Options look;
        look.look = QuenmireServerApp::PanelLook::fromApplication();
        look.versionLine = ServerVersion::shown();
        look.display = std::make_shared<QuenmireServerApp::DesktopDisplayPreferences>();
        platform.makeStatusItem = QuenmireServerApp::TrayItem::maker(std::move(look));
        platform.makeUpdateChecker = [](bool isOn, UpdateCheck::UpdateChecker::Owner owner) {
            return std::make_shared<UpdateCheck::UpdateChecker>(
                UpdateCheck::UpdateFeed::forLinux, ServerVersion::productName, ServerVersion::stamped(), isOn,
                std::move(owner));
        };
        platform.permissions = std::make_shared<X11Permissions>(display);
        // Every ending has saved what it must by now; the threads still
        // running (listeners, the update check) are simply left behind.
        platform.exit = [] {
            std::fflush(nullptr);
            ::_exit(0);
        };
        platform.bundlePath = program;
        platform.homeDirectory = *home;
        platform.build = ServerVersion::stamped().value_or("");

        auto controller = AppController::make(std::move(platform));
        // Qt leaves its loop when the desktop session ends (the session
        // manager tells its clients to die): that ends the run in order too.
        QObject::connect(&application, &QCoreApplication::aboutToQuit,
                         [controller] { controller->end(AppController::Ending::terminate); });
        loop->post([controller] { controller->applicationDidFinishLaunching(); });
        return QApplication::exec();
    } catch (const std::exception& e) {
        log->write(std::string("quenmire-tray cannot start: ") + e.what());
        return 1;
    }
}
