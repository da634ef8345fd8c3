/*
 * Runs a program as a child process with a controlled environment and gathers what it writes. One
 * path is a single blocking run that feeds standard input and returns both outputs and the status.
 * The other keeps a child alive while a collecting thread splits its standard error into lines,
 * which callers search or wait for. That thread and the callers share the lines and the
 * end-of-output flag under one lock. The child is reaped once, after which its pid is no longer
 * signalled or waited for.
 */
#include "ServerProcess.h"

#include "OutsideProgram.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ProgramTests {

namespace {

using Clock = std::chrono::steady_clock;

// What the server must never take from the caller's session: its desktop
// and its service manager. Tests that want one give it in `extra`.
const char* const sessionVariables[] = {"DISPLAY=",          "XAUTHORITY=", "WAYLAND_DISPLAY=",
                                        "XDG_SESSION_TYPE=", "MANAGERPID=", "DBUS_SESSION_BUS_ADDRESS="};

// Each prefix includes the equals sign and must match at the start, so DISPLAY=:1 is caught but a
// variable named DISPLAY_MODE would not be.
bool fromCallersSession(const std::string& text) {
    for (const char* prefix : sessionVariables)
        if (text.rfind(prefix, 0) == 0) return true;
    return false;
}

// Filters the caller's environment first and appends the test's own values after, so a name in
// `extra` ends up with the test's value alone.
std::vector<std::string> environmentFor(const std::string& home, const ServerProcess::Variables& extra) {
    std::vector<std::string> result;
    bool systemBus = false;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        // The drop folder follows XDG_CONFIG_HOME's user-dirs.dirs: the
        // server under test reads its test home's, never the caller's.
        if (text.rfind("QUENMIRE_", 0) == 0 || text.rfind("HOME=", 0) == 0 ||
            text.rfind("XDG_CONFIG_HOME=", 0) == 0 || fromCallersSession(text))
            continue;
        // Reached only by entries that passed the filter above. An inherited system bus address
        // therefore keeps the fallback below from being added.
        if (text.rfind("DBUS_SYSTEM_BUS_ADDRESS=", 0) == 0) systemBus = true;
        // Dropped here because `extra` is appended later; keeping both would leave two entries of
        // one name, and which one a program reads is not certain.
        if (auto equals = text.find('='); equals != std::string::npos && extra.count(text.substr(0, equals)))
            continue;
        result.push_back(text);
    }
    result.push_back("HOME=" + home);
    // Without a private system bus of the test's (the advertising tests
    // have one), the machine's logind stays out of the test.
    if (!systemBus && !extra.count("DBUS_SYSTEM_BUS_ADDRESS"))
        result.push_back("DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/quenmire-test-bus");
    for (const auto& [name, value] : extra)
        result.push_back(name + "=" + value);
    return result;
}

// The result points into `texts` and ends with the null that the spawn call needs. The strings
// must outlive it and stay unchanged while it is in use.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Starts the program with the three descriptors given; returns its pid.
pid_t spawn(const std::string& program, const std::vector<std::string>& arguments, const std::string& home,
            const ServerProcess::Variables& extra, int input, int output, int errors) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp = environmentFor(home, extra);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order matters when `output` is 2: descriptor 1 must copy the caller's standard error
    // before descriptor 2 is replaced. The copies made by dup2 stay open in the new program, while
    // the close-on-exec originals do not.
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    posix_spawn_file_actions_adddup2(&actions, errors, 2);
    pid_t pid = -1;
    // posix_spawn returns the error number itself instead of setting errno. The two temporary
    // pointer arrays live until the call is over.
    int error =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, pointers(argv).data(), pointers(envp).data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error(std::string("could not start the server: ") + std::strerror(error));
    return pid;
}

// Reads until every writer has closed its end. An interrupted read is tried again; another error
// ends the reading with the text got so far.
std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) != 0) {
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

} // namespace

ServerProcess::Outcome ServerProcess::run(const std::vector<std::string>& arguments, const std::string& home,
                                          const std::string& input, const Variables& extra) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = spawn(QUENMIRE_SERVER_PATH, arguments, home, extra, in[0], out[1], err[1]);
    // The parent's copies of the child's ends must go: while it held a write end, the drains below
    // would never see the end of the output.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // A password fits the pipe's buffer, so writing before reading cannot block.
    ssize_t written = write(in[1], input.data(), input.size());
    (void)written;
    // Gives the child the end of its input once it has read what was written.
    close(in[1]);
    Outcome outcome;
    // A run that hangs is killed, which ends its output too.
    TestSupport::ProcessDeadline deadline(pid, TestSupport::outsideProgramLimit);
    // Both pipes are read at once. Read one after the other, a child that filled the second pipe
    // would block and never finish the first.
    std::thread errorsReader([&] { outcome.errors = drain(err[0]); });
    outcome.output = drain(out[0]);
    errorsReader.join();
    close(out[0]);
    close(err[0]);
    outcome.status = TestSupport::reap(pid);
    return outcome;
}

ServerProcess::ServerProcess(const std::vector<std::string>& arguments, const std::string& home,
                             const Variables& extra)
    : ServerProcess(QUENMIRE_SERVER_PATH, arguments, home, extra) {}

ServerProcess::ServerProcess(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& home, const Variables& extra) {
    int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int err[2];
    if (nothing < 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("could not open the server's descriptors");
    // Standard output goes to the caller's own standard error, so only what the child writes to
    // its standard error is collected.
    pid_ = spawn(program, arguments, home, extra, nothing, 2, err[1]);
    close(nothing);
    close(err[1]);
    collector_ = std::thread([this, fd = err[0]] { collect(fd); });
}

// The child is killed before the join, because the collecting thread ends only when the pipe's
// write end closes. Destroying a thread still joinable would end the test program.
ServerProcess::~ServerProcess() {
    if (!reaped_) {
        kill(pid_, SIGKILL);
        waitForExit(30);
    }
    if (collector_.joinable()) collector_.join();
}

// Runs on the collecting thread and owns `fd`. Text after the last newline waits in `pending`: a
// read of "ab\ncd" stores "ab" and keeps "cd" for the next read to complete.
void ServerProcess::collect(int fd) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(got));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::lock_guard guard(lock_);
            lines_.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
            changed_.notify_all();
        }
    }
    close(fd);
    std::lock_guard guard(lock_);
    // A last line without a newline is still kept.
    if (!pending.empty()) lines_.push_back(pending);
    ended_ = true;
    changed_.notify_all();
}

// Searches from the first line, so one logged before the call counts too. It gives up early when
// the output has ended, since no further line can come.
bool ServerProcess::waitForLine(const std::string& fragment, double seconds) {
    auto found = [&] {
        for (const std::string& line : lines_)
            if (line.find(fragment) != std::string::npos) return true;
        return false;
    };
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, std::chrono::duration<double>(seconds), [&] { return found() || ended_; });
    return found();
}

std::vector<std::string> ServerProcess::lines() const {
    std::lock_guard guard(lock_);
    return lines_;
}

bool ServerProcess::logged(const std::string& fragment) const {
    std::lock_guard guard(lock_);
    for (const std::string& line : lines_)
        if (line.find(fragment) != std::string::npos) return true;
    return false;
}

std::string ServerProcess::log() const {
    std::string text;
    for (const std::string& line : lines())
        text += line + "\n";
    return text;
}

// Empty if the child was already reaped, since its pid may by then belong to another process.
std::optional<int> ServerProcess::stop(int signal, double seconds) {
    if (reaped_) return std::nullopt;
    kill(pid_, signal);
    return waitForExit(seconds);
}

// Gives the exit status, or nothing if the child was reaped before, could not be waited for, or
// had to be killed at the deadline.
std::optional<int> ServerProcess::waitForExit(double seconds) {
    if (reaped_) return std::nullopt;
    auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (;;) {
        int waitStatus = 0;
        pid_t done = waitpid(pid_, &waitStatus, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            // The exit can be seen before the collecting thread has read the
            // last lines: what the program logged is all there once its
            // standard error closed (unless a child it left still holds it).
            std::unique_lock guard(lock_);
            changed_.wait_until(guard, deadline, [&] { return ended_; });
            return TestSupport::statusOf(waitStatus);
        }
        if (done < 0 && errno != EINTR) {
            reaped_ = true;
            return std::nullopt;
        }
        if (Clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            // Blocks without a deadline, which SIGKILL keeps short, and leaves no zombie behind.
            waitpid(pid_, &waitStatus, 0);
            reaped_ = true;
            return std::nullopt;
        }
        // Polling the child's state: a process has no descriptor to wait on
        // here without pidfd, and the wait is bounded by the deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace ProgramTests
