/*
 * Reads a process's memory, threads and descriptors from /proc, once on request or repeatedly on a
 * sampling thread. Sampler and owner meet in a shared block, where a mutex guards the peak and an
 * atomic flag ends the loop. Failed readings are skipped, so the peak outlives the process.
 */
#include "ProcessGauge.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace ProgramTests {

std::optional<ProcessLoad> ProcessLoad::of(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream status(proc + "/status");
    if (!status) return std::nullopt;
    ProcessLoad load;
    bool found = false;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            // stol skips leading blanks and stops at the unit: "  1234 kB" gives 1234.
            load.residentKB = std::stol(line.substr(6));
            found = true;
        } else if (line.starts_with("Threads:")) {
            load.threads = std::stoi(line.substr(8));
        }
    }
    // With an error code, an unreadable folder ends the loop without throwing.
    std::error_code error;
    for (std::filesystem::directory_iterator it(proc + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++load.descriptors;
    // A process that has ended but not been reaped has no memory left.
    if (!found || error) return std::nullopt;
    return load;
}

ProcessGauge::ProcessGauge(pid_t pid, double intervalSeconds) {
    sampler_ = std::jthread([shared = shared_, pid, intervalSeconds] {
        while (!shared->stopping) {
            if (std::optional<ProcessLoad> now = ProcessLoad::of(pid)) {
                std::lock_guard guard(shared->lock);
                // Each figure peaks by itself: 9 threads with 5 descriptors, then 4 with 8, leave
                // 9 and 8.
                shared->peak.residentKB = std::max(shared->peak.residentKB, now->residentKB);
                shared->peak.threads = std::max(shared->peak.threads, now->threads);
                shared->peak.descriptors = std::max(shared->peak.descriptors, now->descriptors);
            }
            std::this_thread::sleep_for(std::chrono::duration<double>(intervalSeconds));
        }
    });
}

ProcessGauge::~ProcessGauge() {
    stop();
}

void ProcessGauge::stop() {
    shared_->stopping = true;
    // The sampler may first sleep out its interval; a second call finds nothing to join.
    if (sampler_.joinable()) sampler_.join();
}

ProcessLoad ProcessGauge::peak() const {
    std::lock_guard guard(shared_->lock);
    return shared_->peak;
}

} // namespace ProgramTests
