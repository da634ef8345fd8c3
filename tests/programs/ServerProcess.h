#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace ProgramTests {

// The built quenmire-server, run as a child process with an environment of
// the test's making: this process's own, without any QUENMIRE_ variable and
// with HOME replaced. Its standard error is collected line by line, so that
// a test waits for a log line instead of sleeping.
//
// Used from the test's thread; the collecting thread only appends lines.
class ServerProcess {
  public:
    struct Outcome {
        // The exit status, or 128 + the signal that ended it.
        int status = -1;
        std::string output;
        std::string errors;
    };

    using Variables = std::map<std::string, std::string>;

    // Runs the program to its end with `input` on its standard input.
    static Outcome run(const std::vector<std::string>& arguments, const std::string& home,
                       const std::string& input = "", const Variables& extra = {});

    // Starts the program, its standard input empty.
    ServerProcess(const std::vector<std::string>& arguments, const std::string& home,
                  const Variables& extra = {});
    // The same for another of the built programs, at `program`.
    ServerProcess(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& home, const Variables& extra = {});
    // Kills a program that is still running.
    ~ServerProcess();

    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Waits until a line containing `fragment` has been logged; false when
    // none came within `seconds` or the program ended first.
    bool waitForLine(const std::string& fragment, double seconds = 30);
    // Every line logged so far.
    std::vector<std::string> lines() const;
    // Whether some line read so far contains `fragment`: lines are read on
    // another thread, so a line that must come is waited for instead.
    bool logged(const std::string& fragment) const;
    // Everything logged, for failure messages.
    std::string log() const;

    // Sends `signal` and waits for the end; the status as in Outcome, or none
    // when the program was still running after `seconds` (it is then killed).
    std::optional<int> stop(int signal, double seconds = 30);
    // Waits for an end that the program comes to by itself, and for the
    // lines it logged before it (`logged` then sees them all).
    std::optional<int> waitForExit(double seconds = 30);

    pid_t pid() const { return pid_; }

  private:
    void collect(int fd);

    pid_t pid_ = -1;
    bool reaped_ = false;
    std::thread collector_;

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_; // guarded by lock_
    bool ended_ = false;             // guarded by lock_: standard error closed
};

} // namespace ProgramTests
