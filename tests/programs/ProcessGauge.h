#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/types.h>

namespace ProgramTests {

// What a running process holds, as /proc tells it.
struct ProcessLoad {
    long residentKB = 0;
    int threads = 0;
    int descriptors = 0;

    bool operator==(const ProcessLoad&) const = default;

    // None once the process has gone.
    static std::optional<ProcessLoad> of(pid_t pid);
};

// Samples a process every `intervalSeconds` on a thread of its own and keeps
// the highest of each figure, until stopped or destroyed.
//
// peak() may be called from any thread, stop() from the owner's.
class ProcessGauge {
  public:
    ProcessGauge(pid_t pid, double intervalSeconds);
    ~ProcessGauge();

    ProcessGauge(const ProcessGauge&) = delete;
    ProcessGauge& operator=(const ProcessGauge&) = delete;

    ProcessLoad peak() const;
    void stop();

  private:
    struct Shared {
        std::mutex lock;
        ProcessLoad peak;
        std::atomic<bool> stopping{false};
    };
    const std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::jthread sampler_;
};

} // namespace ProgramTests
