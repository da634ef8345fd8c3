#pragma once

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace TestSupport {

// How long an outside program that a test runs to its end may take. Far
// more than any of them needs on a loaded machine: it only stops one that
// hangs, so that the test fails with what it printed instead of waiting for
// ever.
inline constexpr std::chrono::seconds outsideProgramLimit{120};

// Kills a child process (SIGKILL), or its whole process group, should it
// still run when `limit` has passed; the destructor calls that off. Made
// after the child starts and dropped as soon as it is reaped, so that the
// pid it kills is the child's.
//
// Made and dropped on the test's thread; its watcher thread shares nothing
// else with it.
class ProcessDeadline {
  public:
    enum class Reach { process, group };

    ProcessDeadline(pid_t pid, std::chrono::seconds limit, Reach reach = Reach::process)
        : state_(std::make_shared<State>()) {
        const pid_t target = reach == Reach::group ? -pid : pid;
        watcher_ = std::thread([state = state_, target, limit] {
            std::unique_lock guard(state->lock);
            if (state->changed.wait_for(guard, limit, [&] { return state->cancelled; })) return;
            state->expired = true;
            ::kill(target, SIGKILL);
        });
    }
    ~ProcessDeadline() {
        {
            std::lock_guard guard(state_->lock);
            state_->cancelled = true;
        }
        state_->changed.notify_all();
        watcher_.join();
    }
    ProcessDeadline(const ProcessDeadline&) = delete;
    ProcessDeadline& operator=(const ProcessDeadline&) = delete;

    // Whether the child was killed for running too long.
    bool expired() const {
        std::lock_guard guard(state_->lock);
        return state_->expired;
    }

  private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        bool cancelled = false;
        bool expired = false;
    };
    std::shared_ptr<State> state_;
    std::thread watcher_;
};

// What an outside program printed and how it ended.
struct ProgramOutcome {
    // The exit status; 128 + the signal for one killed by a signal.
    int status = -1;
    // Standard output and standard error together.
    std::string output;
};

inline int statusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

// Waits for the child `pid` and gives its status as statusOf does.
inline int reap(pid_t pid) {
    int waitStatus = 0;
    while (::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    return statusOf(waitStatus);
}

// Runs `arguments` (the program found on PATH) to its end with `environment`
// (the test's own when none), standard input from /dev/null and its output
// collected. It runs in a process group of its own, all of which is killed
// should it outlast `limit`; the output then says so.
inline ProgramOutcome runProgram(const std::vector<std::string>& arguments,
                                 const std::optional<std::vector<std::string>>& environment = std::nullopt,
                                 std::chrono::seconds limit = outsideProgramLimit) {
    auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> result;
        for (std::string& text : texts)
            result.push_back(text.data());
        result.push_back(nullptr);
        return result;
    };
    std::vector<std::string> argv = arguments;
    std::vector<std::string> envp = environment.value_or(std::vector<std::string>{});
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = -1;
    const int error = posix_spawnp(&child, argv.at(0).c_str(), &actions, &attributes, pointers(argv).data(),
                                   environment ? pointers(envp).data() : environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    ProgramOutcome outcome;
    if (error != 0) {
        ::close(output[0]);
        outcome.output = "could not start " + argv[0] + ": " + std::strerror(error);
        return outcome;
    }
    bool expired = false;
    {
        ProcessDeadline deadline(child, limit, ProcessDeadline::Reach::group);
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(output[0], buffer, sizeof buffer)) != 0) {
            if (got < 0) {
                if (errno == EINTR) continue;
                break;
            }
            outcome.output.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(output[0]);
        outcome.status = reap(child);
        expired = deadline.expired();
    }
    if (expired)
        outcome.output += "\n[" + argv[0] + " was stopped after " + std::to_string(limit.count()) + " s]";
    return outcome;
}

// `command` run by sh -c, as system() and popen() would, to its end within
// `limit`.
inline ProgramOutcome runShell(const std::string& command, std::chrono::seconds limit = outsideProgramLimit) {
    return runProgram({"sh", "-c", command}, std::nullopt, limit);
}

} // namespace TestSupport
