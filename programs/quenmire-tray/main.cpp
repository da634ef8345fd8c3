// quenmire-tray: the tray application. It shares this X display through
// the sharing host, with the password in the Secret Service (or the
// owner-only password file) and its settings in the settings file, and
// shows its state in a tray item and its panel. Started by a person, or at
// login by its autostart entry.

#include "tray-qt/QtMainLoop.h"

#include "desktop/MainScreen.h"
#include "network/LinuxDropFolder.h"
#include "password/ServerPasswordFile.h"
#include "sharing/MemoryReturn.h"
#include "sharing/SharingParts.h"
#include "support/Environment.h"
#include "support/HomeFolder.h"
#include "support/HostName.h"
#include "support/SerialQueue.h"
#include "support/ServerVersion.h"
#include "support/StopSignals.h"
#include "support/XDGConfigHome.h"
#include "system/AvahiAdvertiser.h"
#include "system/JournalAppLog.h"
#include "system/LinuxIdleInhibitor.h"
#include "system/RunningCopiesOnLinux.h"
#include "system/SecretServiceCalls.h"
#include "system/SignalfdTermination.h"
#include "system/X11DesktopPlatform.h"
#include "system/XDGAutostartAgent.h"
#include "system/XdgOpener.h"
#include "tray-qt/AppIcon.h"
#include "tray-qt/DesktopDisplayPreferences.h"
#include "tray-qt/TrayItem.h"
#include "tray/AppController.h"
#include "tray/GuidePage.h"
#include "tray/LaunchDisplay.h"
#include "tray/MainScreenHost.h"
#include "tray/SettingsFile.h"
#include "update-check/UpdateChecker.h"
#include "update-check/UpdateFeed.h"
#include "x11/X11Connection.h"
#include "x11/X11Permissions.h"
#include "x11/X11ServerTime.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <unistd.h>

using quenmire::network::LinuxDropFolder;
using quenmire::sharing::MemoryReturn;
using quenmire::sharing::SharingParts;
using quenmire::support::Environment;
using quenmire::support::processEnvironment;
using quenmire::support::StopSignals;
using quenmire::system::AvahiAdvertiser;
using quenmire::system::JournalAppLog;
using quenmire::system::LinuxIdleInhibitor;
using quenmire::system::linuxPasswordStore;
using quenmire::system::openRunningCopies;
using quenmire::system::SdBus;
using quenmire::system::SignalfdTermination;
using quenmire::system::XDGAutostartAgent;
using quenmire::system::XdgOpener;
using quenmire::tray::SettingsChanges;
using quenmire::tray::SettingsFile;
using quenmire::x11::X11Connection;
using quenmire::x11::X11Permissions;

using quenmire::tray::AppController;

namespace {

// The settings file as the controller's key-value store. A file that cannot
// be written is logged; the run goes on with what it has.
AppController::SettingsStore settingsStore(std::shared_ptr<SettingsFile> file,
                                           std::shared_ptr<quenmire::tray::AppLog> log) {
    AppController::SettingsStore store;
    store.value = [file](const std::string& key) { return file->value(key); };
    store.set = [file, log](const SettingsChanges& changes) {
        try {
            file->write(changes);
        } catch (const SettingsFile::Problem& problem) {
            log->write(problem.description());
        }
    };
    store.flush = [file, log] {
        try {
            file->flush();
        } catch (const SettingsFile::Problem& problem) {
            log->write(problem.description());
        }
    };
    return store;
}

// The sharing host's parts: the desktop opened for each attempt the way
// quenmire-server opens it, memory handed back after viewers leave, and the
// screen saver held off on a connection of its own (none when the display
// cannot be opened: then only the idle inhibitor is taken).
std::shared_ptr<SharingParts> sharingParts(const Environment& environment, const std::string& display,
                                           std::shared_ptr<quenmire::tray::AppLog> log) {
    auto line = [log](const std::string& text) { log->write(text); };
    std::shared_ptr<X11Connection> screenSaver;
    try {
        if (!display.empty()) screenSaver = X11Connection::open(display, std::nullopt);
    } catch (const std::exception& error) {
        log->write("the screen saver cannot be held off while viewers watch: " + std::string(error.what()));
    }
    auto memory = MemoryReturn::make(std::make_shared<quenmire::support::SerialQueue>("memory", line));
    auto screen = quenmire::desktop::MainScreen::opener(
        [environment, line](const std::string& name) {
            return quenmire::system::X11DesktopPlatform::make(environment, name, line);
        },
        line);
    return std::make_shared<SharingParts>(std::make_shared<LinuxIdleInhibitor>(SdBus::system, screenSaver),
                                          std::move(screen), std::make_shared<AvahiAdvertiser>(line),
                                          [memory] { memory->sessionEnded(); });
}

// Where dropped files go, chosen once as the application begins by the
// chooser that quenmire-server asks at each start; its notes are logged here,
// once, and every share of the run takes this choice.
LinuxDropFolder dropFolder(const Environment& environment, quenmire::tray::AppLog& log) {
    const LinuxDropFolder chosen = LinuxDropFolder::choose(environment);
    for (const auto& note : chosen.notes)
        log.write(note);
    return chosen;
}

std::string lookup(const Environment& environment, const std::string& key) {
    auto found = environment.find(key);
    return found == environment.end() ? std::string() : found->second;
}

// This copy's startup identity: its launcher's, where that says when the
// person started it, else one made of the X server's time now (so a window
// manager that prevents focus stealing lets the running copy's panel come
// in front); an empty one when neither can be had, which is logged.
quenmire::tray::StartupIdentity startupIdentity(const Environment& environment, const std::string& display,
                                                quenmire::tray::AppLog& log) {
    using quenmire::tray::StartupIdentity;
    const StartupIdentity launcher = StartupIdentity::checked(lookup(environment, "DESKTOP_STARTUP_ID"));
    if (launcher.time()) return launcher;
    try {
        if (const auto now = quenmire::x11::serverTime(*X11Connection::open(display, std::nullopt)))
            return StartupIdentity::madeAt(*now, static_cast<long>(getpid()));
        log.write("the X server did not say its time; the panel is asked for without it");
    } catch (const std::exception& error) {
        log.write("the X server's time could not be had; the panel is asked for without it: " +
                  std::string(error.what()));
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread starts, so that only the watching thread takes it.
    StopSignals::blockBeforeThreads();
    MemoryReturn::boundArenas();
    // A viewer that goes away mid-write must not end the application.
    std::signal(SIGPIPE, SIG_IGN);

    const Environment environment = processEnvironment();
    auto log = std::make_shared<JournalAppLog>("quenmire-tray", quenmire::tray::StartAtLogin::applicationId,
                                               "sharing");
    // Qt's X11 platform ends the process on a display that it cannot open,
    // and crashes drawing on a screen of colour maps; the tray says why
    // instead.
    if (const auto refusal =
            quenmire::tray::LaunchDisplay::refusal(environment, X11Connection::whyNoWindows)) {
        log->write(*refusal);
        return 1;
    }

    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(quenmire::support::ServerVersion::productName);
    // Its menu entry, by which the desktop knows its windows.
    QApplication::setDesktopFileName(quenmire::tray_qt::AppIcon::name());

    try {
        const std::optional<std::string> home = quenmire::support::homeFolder(environment);
        if (!home) {
            log->write("quenmire-tray cannot start: this user has no home folder");
            return 1;
        }
        const std::string display = lookup(environment, "DISPLAY");
        const std::string program = XDGAutostartAgent::runningProgram().value_or("");
        auto loop = std::make_shared<quenmire::tray_qt::QtMainLoop>();

        AppController::Platform platform;
        platform.role = quenmire::tray::SharingAtLogin::role(environment);
        platform.loop = loop;
        platform.log = log;
        platform.termination =
            std::make_shared<SignalfdTermination>([log](const std::string& line) { log->write(line); });
        platform.copies = openRunningCopies(environment, log);
        platform.opener = std::make_shared<XdgOpener>(log);
        platform.agent = std::make_shared<XDGAutostartAgent>(
            quenmire::support::configHome(environment, *home).path, quenmire::tray::StartAtLogin::label,
            program, quenmire::support::ServerVersion::productName);
        platform.settings = settingsStore(
            std::make_shared<SettingsFile>(SettingsFile::path(environment, *home),
                                           [log](const std::string& line) { log->write(line); }),
            log);
        platform.passwordStore = linuxPasswordStore(environment);
        platform.hostName = [] { return quenmire::support::hostName().value_or("localhost"); };
        platform.makeHost = quenmire::tray::MainScreenHost::factory(sharingParts(environment, display, log),
                                                                    dropFolder(environment, *log));
        quenmire::tray_qt::TrayItem::Options look;
        look.look = quenmire::tray_qt::PanelLook::fromApplication();
        look.versionLine = quenmire::support::ServerVersion::shown();
        look.display = std::make_shared<quenmire::tray_qt::DesktopDisplayPreferences>();
        platform.makeStatusItem = quenmire::tray_qt::TrayItem::maker(std::move(look));
        platform.makeUpdateChecker = [](bool isOn, quenmire::update_check::UpdateChecker::Owner owner) {
            return std::make_shared<quenmire::update_check::UpdateChecker>(
                quenmire::update_check::UpdateFeed::forLinux, quenmire::support::ServerVersion::productName,
                quenmire::support::ServerVersion::stamped(), isOn, std::move(owner));
        };
        platform.permissions = std::make_shared<X11Permissions>(display);
        // Every ending has saved what it must by now; the threads still
        // running (listeners, the update check) are simply left behind.
        platform.exit = [] {
            std::fflush(nullptr);
            ::_exit(0);
        };
        // Read before Qt took DESKTOP_STARTUP_ID out of the environment.
        platform.startupIdentity = [environment, display, log] {
            return startupIdentity(environment, display, *log);
        };
        platform.programPath = program;
        platform.guideFolder = quenmire::tray::GuidePage::folderBeside(program, QUENMIRE_GUIDE_FOLDER);
        platform.build = quenmire::support::ServerVersion::stamped().value_or("");

        auto controller = AppController::make(std::move(platform));
        // Qt leaves its loop when the desktop session ends (the session
        // manager tells its clients to die): that ends the run in order too.
        QObject::connect(&application, &QCoreApplication::aboutToQuit,
                         [controller] { controller->end(AppController::Ending::terminate); });
        loop->post([controller] { controller->mainLoopStarted(); });
        return QApplication::exec();
    } catch (const std::exception& e) {
        log->write(std::string("quenmire-tray cannot start: ") + e.what());
        return 1;
    }
}
