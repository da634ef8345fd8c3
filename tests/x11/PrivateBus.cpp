/*
 * Runs a private dbus-daemon for as long as its object lives. The constructor writes the service
 * files and the configuration into a temporary folder, starts the daemon with its standard output
 * on a pipe, and takes the first line printed there as the bus address. The keyring functions only
 * build service entries to pass to that constructor; the bus runs their commands later. The
 * destructor ends the daemon and waits for it.
 */
#include "PrivateBus.h"

#include "OutsideProgram.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace LinuxTests {

namespace {

// The daemon picks the socket's name itself under `unix:dir=`, which is why its address has to be
// read back from its output. For any user, a rule that admits every user joins the default policy.
std::string configuration(const std::string& folder, const std::string& services, bool anyUser) {
    return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" +
           folder + R"(</listen>
  <auth>EXTERNAL</auth>
  <servicedir>)" +
           services + R"(</servicedir>
  <policy context="default">)" +
           std::string(anyUser ? "\n    <allow user=\"*\"/>" : "") + R"(
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

// The first line that `fd` gives, without its newline; empty at an early end.
std::string firstLine(int fd) {
    std::string line;
    char c;
    for (;;) {
        ssize_t got = read(fd, &c, 1);
        // A signal that interrupts the read does not end the line, so the read is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || c == '\n') return line;
        line += c;
    }
}

// Asks the daemon to end, then waits for it. The deadline must stay in scope during the wait, so
// that a daemon that ignores SIGTERM cannot block the test for good.
void stop(pid_t pid) {
    kill(pid, SIGTERM);
    TestSupport::ProcessDeadline deadline(pid, TestSupport::outsideProgramLimit);
    TestSupport::reap(pid);
}

} // namespace

namespace {

// The keyring daemon's own variables: its keyrings, its sockets and its
// settings all in `home`.
std::string keyringEnvironment(const std::string& home) {
    // These are assignments for `env`, pasted unquoted into an Exec line, so `home` must hold no
    // spaces.
    return "HOME=" + home + " XDG_DATA_HOME=" + home + "/.local/share XDG_CONFIG_HOME=" + home +
           "/.config XDG_RUNTIME_DIR=" + home + "/run";
}

} // namespace

PrivateBus::Activatable PrivateBus::emptyKeyring(const std::string& home) {
    return {"org.freedesktop.secrets",
            "/usr/bin/timeout 120 /usr/bin/env -u DISPLAY -u WAYLAND_DISPLAY " + keyringEnvironment(home) +
                " /usr/bin/gnome-keyring-daemon --start --foreground --components=secrets"};
}

// The password stands in single quotes inside a double-quoted argument, so it must hold neither
// kind of quote. `printf %s` adds no newline, which would otherwise reach the daemon as part of
// its input.
PrivateBus::Activatable PrivateBus::unlockedKeyring(const std::string& home,
                                                    const std::string& keyringPassword) {
    // The daemon reads the password on its standard input.
    return {"org.freedesktop.secrets",
            "/usr/bin/timeout 120 /usr/bin/env -u DISPLAY -u WAYLAND_DISPLAY " + keyringEnvironment(home) +
                " /bin/sh -c \"printf %s '" + keyringPassword +
                "' | exec /usr/bin/gnome-keyring-daemon --foreground --unlock --components=secrets\""};
}

PrivateBus::Activatable PrivateBus::keyringPrompter(const std::string& home, const std::string& display,
                                                    const std::string& authority) {
    return {"org.gnome.keyring.SystemPrompter", "/usr/bin/timeout 120 /usr/bin/env DISPLAY=" + display +
                                                    " XAUTHORITY=" + authority + " " +
                                                    keyringEnvironment(home) + " /usr/libexec/gcr-prompter"};
}

PrivateBus::PrivateBus(const std::vector<Activatable>& services, Users users) {
    const bool anyUser = users == Users::anyone;
    // Other users reach the socket only through a folder they may enter.
    if (anyUser && chmod(folder_.path().c_str(), 0755) != 0)
        throw std::runtime_error("could not open the bus folder to other users");
    const std::string serviceFolder = folder_ / "services";
    // The folder must exist before the service files are written into it, and both before the
    // daemon starts.
    std::filesystem::create_directory(serviceFolder);
    for (const auto& service : services)
        folder_.write("services/" + service.name + ".service",
                      "[D-BUS Service]\nName=" + service.name + "\nExec=" + service.command + "\n");
    std::string config = folder_.write("bus.conf", configuration(folder_.path(), serviceFolder, anyUser));
    int out[2];
    // Both ends close on exec. The copy made on descriptor 1 does not, so the daemon holds the
    // pipe only as its standard output.
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("could not make a pipe for dbus-daemon");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Without a fork the daemon stays the child that `pid_` names, which `stop` signals and reaps.
    std::vector<std::string> arguments{"dbus-daemon", "--config-file=" + config, "--print-address",
                                       "--nofork", "--nopidfile"};
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    // The pointers lead into `arguments`, which must stay unchanged until the spawn; the null ends
    // the list.
    argv.push_back(nullptr);
    // The spawn returns its error number instead of setting errno.
    int error = posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must close before the read: while it is open, a daemon that dies
    // early would never bring the end of the pipe.
    close(out[1]);
    if (error != 0) {
        close(out[0]);
        throw std::runtime_error(std::string("could not start dbus-daemon: ") + std::strerror(error));
    }
    // The daemon prints its address once it listens; one that hangs instead
    // is killed, which ends the line.
    {
        TestSupport::ProcessDeadline deadline(pid_, TestSupport::outsideProgramLimit);
        address_ = firstLine(out[0]);
    }
    close(out[0]);
    // A constructor that throws gets no destructor call, so the daemon is stopped here.
    if (address_.empty()) {
        stop(pid_);
        throw std::runtime_error("dbus-daemon printed no address");
    }
}

// The members go after this body, so the daemon has ended before `folder_` is destroyed.
PrivateBus::~PrivateBus() {
    stop(pid_);
}

} // namespace LinuxTests
