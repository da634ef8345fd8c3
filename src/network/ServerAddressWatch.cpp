/*
 * Runs a repeating look at the network interfaces on a job queue and passes on what differs from
 * the look before. Each firing arms the next before it reads, so the looks repeat until the timer
 * is cleared. `lock_` guards the timer and the mark of a look under way, and is released before
 * the reader and the callbacks run; what was last reported needs no lock because looks stay on the
 * queue. Stopping clears the timer first, then waits for the mark to go.
 */
#include "network/ServerAddressWatch.h"

#include "network/ServerAddressReading.h"
#include "support/SerialQueue.h"

#include <cmath>
#include <stdexcept>

namespace quenmire::network {

namespace {

void checkArguments(double interval, const ServerAddressWatch::Read& read,
                    const ServerAddressWatch::Log& log) {
    // The finite test also catches NaN, which `<= 0` alone would let through.
    if (!std::isfinite(interval) || interval <= 0)
        throw std::invalid_argument("an address watch's interval must be a finite number of seconds above 0");
    if (!read || !log) throw std::invalid_argument("an address watch needs an interface reader and a log");
}

} // namespace

// The caller sets `lookThread_` under `lock_` before creating this; the destructor clears it
// however the look ends, then wakes a waiting stop().
class ServerAddressWatch::LookUnderWay {
  public:
    explicit LookUnderWay(ServerAddressWatch& watch) : watch_(watch) {}
    ~LookUnderWay() {
        {
            std::lock_guard guard(watch_.lock_);
            watch_.lookThread_.reset();
        }
        watch_.lookEnded_.notify_all();
    }
    LookUnderWay(const LookUnderWay&) = delete;
    LookUnderWay& operator=(const LookUnderWay&) = delete;

  private:
    ServerAddressWatch& watch_;
};

ServerAddressWatch::ServerAddressWatch(Private, double interval, Read read, Log log, IPv4Changed ipv4Changed,
                                       std::shared_ptr<support::JobQueue> queue)
    : interval_(interval), read_(std::move(read)), log_(std::move(log)), ipv4Changed_(std::move(ipv4Changed)),
      queue_(std::move(queue)) {}

std::shared_ptr<ServerAddressWatch> ServerAddressWatch::make(double interval, Read read, Log log,
                                                             IPv4Changed ipv4Changed) {
    // The queue's thread starts only once the arguments have passed.
    checkArguments(interval, read, log);
    return make(interval, std::move(read), std::move(log), std::move(ipv4Changed),
                std::make_shared<support::SerialQueue>(queueLabel));
}

std::shared_ptr<ServerAddressWatch> ServerAddressWatch::make(double interval, Read read, Log log,
                                                             IPv4Changed ipv4Changed,
                                                             std::shared_ptr<support::JobQueue> queue) {
    checkArguments(interval, read, log);
    if (!queue) throw std::invalid_argument("an address watch needs a queue to look on");
    return std::make_shared<ServerAddressWatch>(Private{}, interval, std::move(read), std::move(log),
                                                std::move(ipv4Changed), std::move(queue));
}

ServerAddressWatch::~ServerAddressWatch() {
    // A firing already queued finds the watch gone and does nothing; this
    // only spares the queue from holding it.
    if (timer_ && timer_->next) queue_->cancel(*timer_->next);
}

void ServerAddressWatch::start() {
    std::lock_guard guard(lock_);
    if (timer_) return;
    // A new number disowns firings left from an earlier run: after start, stop, start the arming
    // is 2, and a firing that carries 1 returns from fire() without looking.
    timer_ = Timer{++armings_, std::nullopt};
    armNext(timer_->arming, 0);
}

void ServerAddressWatch::armNext(std::uint64_t arming, double seconds) {
    // A shared_ptr in the job would keep the watch alive for as long as it is armed, since each
    // firing arms another.
    std::weak_ptr<ServerAddressWatch> weak = weak_from_this();
    timer_->next = queue_->asyncAfter(seconds, [weak, arming] {
        if (auto watch = weak.lock()) watch->fire(arming);
    });
}

void ServerAddressWatch::fire(std::uint64_t arming) {
    {
        std::lock_guard guard(lock_);
        // Stopped, or stopped and started again since this firing was armed.
        if (!timer_ || timer_->arming != arming) return;
        // Armed before the look, so a stop() made from inside a callback finds this next firing
        // and cancels it.
        armNext(arming, interval_);
        lookThread_ = std::this_thread::get_id();
    }
    LookUnderWay underWay(*this);
    lookNow();
}

void ServerAddressWatch::look() {
    {
        std::lock_guard guard(lock_);
        lookThread_ = std::this_thread::get_id();
    }
    LookUnderWay underWay(*this);
    lookNow();
}

void ServerAddressWatch::lookNow() {
    const std::vector<InterfaceAddress> interfaces = read_();
    if (auto line = report_.line(ServerAddressReading::from(interfaces, ServerAddress::listenerTakesIPv6)))
        log_(*line);
    if (!ipv4Changed_) return;
    std::optional<ServerAddress> ipv4 = ServerAddress::chooseIPv4(interfaces);
    // `toldIPv4_` lets the first look report even a missing address, which would otherwise equal
    // the initial `lastIPv4_`.
    if (toldIPv4_ && ipv4 == lastIPv4_) return;
    toldIPv4_ = true;
    lastIPv4_ = ipv4;
    ipv4Changed_(ipv4);
}

void ServerAddressWatch::stop() {
    std::optional<support::JobQueue::JobId> next;
    {
        std::lock_guard guard(lock_);
        if (timer_) next = timer_->next;
        timer_.reset();
    }
    if (next) queue_->cancel(*next);
    std::unique_lock guard(lock_);
    // A stop() on the looking thread must not wait, because the mark is cleared only after the
    // callback it came from returns.
    lookEnded_.wait(guard, [this] { return !lookThread_ || *lookThread_ == std::this_thread::get_id(); });
}

} // namespace quenmire::network
