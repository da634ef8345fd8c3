#pragma once

#include "network/InterfaceAddress.h"
#include "network/ServerAddress.h"
#include "network/ServerAddressReport.h"
#include "support/JobQueue.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quenmire::network {

// Looks at the interfaces at once and then every `interval` seconds, logs
// where viewers can connect when that changes (through a
// ServerAddressReport), and tells `ipv4Changed`, when given, the best IPv4
// address at the first look and whenever it changes. The address logged is
// read with IPv6 offered, because the RFB listener takes IPv6 too.
//
// Owned by a shared_ptr (see `make`); its timer holds it weakly, so once the
// watch is gone the timer does nothing. `start()` and `stop()` may be called
// from any thread except the watch's queue; the looks, and with them `read`,
// `log` and `ipv4Changed`, run on the queue alone. A later `start()` keeps
// what the earlier run remembered: it logs and tells only what differs.
class ServerAddressWatch : public std::enable_shared_from_this<ServerAddressWatch> {
  public:
    using Read = std::function<std::vector<InterfaceAddress>()>;
    using Log = std::function<void(const std::string& line)>;
    using IPv4Changed = std::function<void(const std::optional<ServerAddress>& address)>;

    // The interval to pass unless there is a reason for another.
    static constexpr double standardInterval = 10;
    static constexpr const char* queueLabel = "address";

    // A watch that looks on a serial queue of its own, labelled `queueLabel`.
    // `interval` must be a finite number of seconds above 0 (else
    // std::invalid_argument); `read` and `log` are required; `ipv4Changed`
    // may be empty.
    static std::shared_ptr<ServerAddressWatch> make(double interval, Read read, Log log,
                                                    IPv4Changed ipv4Changed = {});
    // The same looking on `queue`, which must run one job at a time.
    static std::shared_ptr<ServerAddressWatch> make(double interval, Read read, Log log,
                                                    IPv4Changed ipv4Changed,
                                                    std::shared_ptr<support::JobQueue> queue);

    ~ServerAddressWatch();
    ServerAddressWatch(const ServerAddressWatch&) = delete;
    ServerAddressWatch& operator=(const ServerAddressWatch&) = delete;

    // Looks at once and then every interval; does nothing while running.
    void start();
    // Ends the timer and returns once a look under way has ended; the watch
    // is idle again. Called from within a look, it does not wait for it.
    void stop();
    // One look. Runs on the watch's queue only.
    void look();

    double interval() const { return interval_; }

  private:
    struct Private {};
    // The timer's current arming and its next firing.
    struct Timer {
        std::uint64_t arming = 0;
        std::optional<support::JobQueue::JobId> next;
    };
    // Marks a look under way for the length of its scope, for `stop()`.
    class LookUnderWay;

  public:
    ServerAddressWatch(Private, double interval, Read read, Log log, IPv4Changed ipv4Changed,
                       std::shared_ptr<support::JobQueue> queue);

  private:
    // Arms the next firing of `arming` (under `lock_`).
    void armNext(std::uint64_t arming, double seconds);
    void fire(std::uint64_t arming);
    void lookNow();

    const double interval_;
    const Read read_;
    const Log log_;
    const IPv4Changed ipv4Changed_;
    const std::shared_ptr<support::JobQueue> queue_;

    // On the queue alone.
    ServerAddressReport report_;
    bool toldIPv4_ = false;
    std::optional<ServerAddress> lastIPv4_;

    std::mutex lock_;
    std::condition_variable lookEnded_;
    std::optional<Timer> timer_;                // guarded by lock_
    std::uint64_t armings_ = 0;                 // guarded by lock_
    std::optional<std::thread::id> lookThread_; // guarded by lock_: the look under way
};

} // namespace quenmire::network
