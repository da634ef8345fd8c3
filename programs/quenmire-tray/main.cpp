// quenmire-tray: the tray application. It shares this X display through
// the sharing host, with the password in the Secret Service (or the
// owner-only password file) and its settings in the settings file, and
// shows its state in a tray item and its panel. Started by a person, or at
// login by its autostart entry.

#include "QtMainLoop.h"

#include "QuenmireServerApp/AppController.h"
#include "QuenmireServerApp/MacServerHostControl.h"
#include "QuenmireServerApp/panel/DesktopDisplayPreferences.h"
#include "QuenmireServerApp/panel/TrayItem.h"
#include "editions/ProcessEnvironment.h"
#include "editions/ServerPasswordFile.h"
#include "lifecycle/ServerVersion.h"
#include "lifecycle/SettingsFile.h"
#include "linux/AvahiAdvertiser.h"
#include "linux/JournalAppLog.h"
#include "linux/LinuxPowerManagement.h"
#include "linux/RunningCopiesOnLinux.h"
#include "linux/SecretServiceCalls.h"
#include "linux/SignalfdTermination.h"
#include "linux/X11CaptureKit.h"
#include "linux/X11Clipboard.h"
#include "linux/X11Connection.h"
#include "linux/X11EventPoster.h"
#include "linux/X11HostKeys.h"
#include "linux/X11Pasteboard.h"
#include "linux/X11Permissions.h"
#include "linux/X11ScreenCapture.h"
#include "linux/XDGAutostartAgent.h"
#include "linux/XTestInput.h"
#include "linux/XTestPoster.h"
#include "linux/XdgOpener.h"
#include "mac-host/MacKeyboardLayouts.h"
#include "support/HostName.h"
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
    defaults.set = [file, log](const std::string& key, const std::optional<SettingsValue>& value) {
        try {
            file->write(key, value);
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

// The sharing host's parts over this X display.
std::shared_ptr<SharingParts> displayParts(const std::string& display, std::shared_ptr<QuenmireServerApp::AppLog> log) {
    auto connection = X11Connection::open(display, std::nullopt);
    MainScreenKits kits;
    kits.capture = std::make_shared<X11CaptureKit>(X11ScreenCapture::open(display, std::nullopt));
    kits.poster = std::make_shared<X11EventPoster>(
        connection, std::make_shared<XTestInput>(std::make_unique<XTestPoster>(connection)));
    kits.layout = MacKeyboardLayouts::make(
        std::make_shared<X11InputSources>(connection, X11Connection::open(display, std::nullopt)));
    kits.pasteboard = std::make_shared<X11Pasteboard>(std::make_shared<X11Clipboard>(connection));
    return std::make_shared<SharingParts>(std::make_shared<LinuxPowerManagement>(SdBus::system, connection),
                                          std::move(kits),
                                          std::make_shared<AvahiAdvertiser>([log](const std::string& line) {
                                              log->write(line);
                                          }));
}

std::string lookup(const Environment& environment, const std::string& key) {
    auto found = environment.find(key);
    return found == environment.end() ? std::string() : found->second;
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread starts, so that only the watching thread takes it.
    SignalfdTermination::blockBeforeThreads();
    // A viewer that goes away mid-write must not end the application.
    std::signal(SIGPIPE, SIG_IGN);

    const Environment environment = processEnvironment();
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(ServerVersion::productName);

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
        platform.agent = std::make_shared<XDGAutostartAgent>(Support::configHome(environment, *home).path,
                                                             MacLoginAgent::label, program,
                                                             ServerVersion::productName);
        platform.defaults = settingsDefaults(
            std::make_shared<SettingsFile>(SettingsFile::path(environment, *home),
                                           [log](const std::string& line) { log->write(line); }),
            log);
        platform.passwordStore = linuxPasswordStore(environment);
        platform.hostName = [] { return Support::hostName().value_or("localhost"); };
        platform.makeHost = QuenmireServerApp::MacServerHostControl::factory(displayParts(display, log));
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
