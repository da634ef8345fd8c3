#pragma once

#include "desktop/CapturedDesktop.h"
#include "network/FileTransferServer.h"
#include "network/LinuxDropFolder.h"
#include "network/ListenerEvent.h"
#include "network/PortInUseError.h"
#include "network/RfbListener.h"
#include "rfb/AuthThrottle.h"
#include "rfb/CaptureSource.h"
#include "sharing/HostScreen.h"
#include "sharing/ShareListener.h"
#include "sharing/ShareReceiver.h"
#include "sharing/SharingHost.h"
#include "sharing/SharingParts.h"

#include "Eventually.h"
#include "ScriptedInhibitor.h"
#include "TestFrames.h"

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace TestSupport {

using quenmire::network::FileTransferServer;
using quenmire::network::ListenerEvent;
using quenmire::network::ListenerFailure;
using quenmire::network::RfbListener;
using quenmire::rfb::CaptureSource;
using quenmire::rfb::FrameBuffer;
using quenmire::sharing::SharingHost;

// What one bind of a fake listener does when started: report a first event
// (none: stay silent), or fail to start, after running `duringStart` (which
// may act on the host from the start's own thread).
struct BindScript {
    std::optional<ListenerEvent> first;
    std::optional<std::string> startThrows;
    std::optional<int> viewersBeforeFirst;
    std::vector<ListenerEvent> later;
    std::function<void()> duringStart;
    // The latest capture stops by itself while the listener starts.
    bool stopsTheCapture = false;
};

inline BindScript listening(std::uint16_t port = 5900) {
    return {ListenerEvent::listening(port), {}, {}, {}, {}, false};
}
inline BindScript waiting() {
    return {ListenerEvent::waiting("no network"), {}, {}, {}, {}, false};
}
inline BindScript busy() {
    return {ListenerEvent::failed(ListenerFailure::portInUse()), {}, {}, {}, {}, false};
}
inline BindScript silent() {
    return {};
}

// A listener that does what its script says and writes its calls into
// `calls` ("listener 2 start 5900", "listener 2 stop"). Like the real one,
// it never starts once stopped. Any thread.
class FakeListener final : public quenmire::sharing::ShareListener {
  public:
    FakeListener(int number, RfbListener::Setup given, BindScript script, std::shared_ptr<Lines> calls)
        : setup(std::move(given)), number_(number), script_(std::move(script)), calls_(std::move(calls)) {}

    void start(std::uint16_t port, std::shared_ptr<quenmire::support::JobQueue>) override {
        calls_->add(name() + " start " + std::to_string(port));
        if (script_.duringStart) script_.duringStart();
        {
            std::lock_guard guard(lock_);
            if (stopped_) throw std::logic_error("the listener was stopped");
        }
        if (script_.startThrows) throw std::runtime_error(*script_.startThrows);
        if (script_.viewersBeforeFirst) viewers(*script_.viewersBeforeFirst);
        if (script_.first) emit(*script_.first);
        for (const auto& event : script_.later)
            emit(event);
    }
    void stop() override {
        calls_->add(name() + " stop");
        std::lock_guard guard(lock_);
        stopped_ = true;
    }
    std::optional<std::uint16_t> boundPort() const override {
        std::lock_guard guard(lock_);
        return stopped_ ? std::nullopt : bound_;
    }

    // Reports as the real listener does on its queue.
    void emit(const ListenerEvent& event) {
        if (const auto* ready = std::get_if<ListenerEvent::Listening>(&event.value)) {
            std::lock_guard guard(lock_);
            bound_ = ready->port;
        }
        if (onListenerEvent) onListenerEvent(event);
    }
    void viewers(int count) {
        if (onViewerCountChanged) onViewerCountChanged(count);
    }
    bool stopped() const {
        std::lock_guard guard(lock_);
        return stopped_;
    }

    const RfbListener::Setup setup;

  private:
    std::string name() const { return "listener " + std::to_string(number_); }

    const int number_;
    const BindScript script_;
    const std::shared_ptr<Lines> calls_;
    mutable std::mutex lock_;
    bool stopped_ = false;
    std::optional<std::uint16_t> bound_;
};

// A file-drop receiver that opens its port unless told it is taken, and
// never opens once stopped. Any thread.
class FakeReceiver final : public quenmire::sharing::ShareReceiver {
  public:
    FakeReceiver(FileTransferServer::Setup given, bool portTaken, std::function<void()> duringStart,
                 std::shared_ptr<Lines> calls)
        : setup(std::move(given)), portTaken_(portTaken), duringStart_(std::move(duringStart)),
          calls_(std::move(calls)) {}

    void start(std::uint16_t port) override {
        calls_->add("receiver start " + std::to_string(port));
        if (duringStart_) duringStart_();
        if (portTaken_) throw quenmire::network::PortInUseError(port);
        std::lock_guard guard(lock_);
        if (!stopped_) bound_ = port;
    }
    void stop() override {
        calls_->add("receiver stop");
        std::lock_guard guard(lock_);
        stopped_ = true;
        bound_.reset();
    }
    std::optional<std::uint16_t> boundPort() const override {
        std::lock_guard guard(lock_);
        return bound_;
    }
    void receive(const std::string& path) {
        if (onReceived) onReceived(path);
    }

    const FileTransferServer::Setup setup;

  private:
    const bool portTaken_;
    const std::function<void()> duringStart_;
    const std::shared_ptr<Lines> calls_;
    mutable std::mutex lock_;
    bool stopped_ = false;
    std::optional<std::uint16_t> bound_;
};

// A capture that starts or fails as told and can stop by itself. Given
// `stopWaitsFor`, its stop waits for that first, as a capture whose stop
// joins the thread that reports its end; the wait is bounded, so that a
// host that waits for the stop in turn shows as a failure, not a hang.
class FakeCapture final : public CaptureSource {
  public:
    FakeCapture(bool startFails, std::shared_ptr<Lines> calls, std::shared_future<void> stopWaitsFor = {})
        : startFails_(startFails), calls_(std::move(calls)), stopWaitsFor_(std::move(stopWaitsFor)) {}

    int width() const override { return 4; }
    int height() const override { return 4; }
    std::string name() const override { return "fake screen"; }
    FrameBuffer snapshot() override { return patternFrame(4, 4); }
    void start() override {
        calls_->add("capture start");
        if (startFails_) throw std::runtime_error("no display to capture");
    }
    void stop() override {
        if (stopWaitsFor_.valid() &&
            stopWaitsFor_.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
            calls_->add("capture stop gave up waiting");
        calls_->add("capture stop");
    }
    StoppedAction onStopped() const override {
        std::lock_guard guard(lock_);
        return stopped_;
    }
    void setOnStopped(StoppedAction action) override {
        std::lock_guard guard(lock_);
        stopped_ = std::move(action);
    }
    // Reports that capture ended by itself, as the display going away does.
    void stopByItself() {
        if (auto told = onStopped())
            told(std::make_exception_ptr(std::runtime_error("the display went away")));
    }

  private:
    const bool startFails_;
    const std::shared_ptr<Lines> calls_;
    const std::shared_future<void> stopWaitsFor_;
    mutable std::mutex lock_;
    StoppedAction stopped_;
};

// Timers that time out at once, and write each time-out they are asked for
// into `calls` ("time-out 5"). Any thread.
class TestTimers final : public quenmire::support::JobQueue {
  public:
    explicit TestTimers(std::shared_ptr<Lines> calls) : calls_(std::move(calls)) {}
    void async(Job job) override { job(); }
    JobId asyncAfter(double seconds, Job job) override {
        std::ostringstream line;
        line << "time-out " << seconds;
        calls_->add(line.str());
        job();
        return 1;
    }
    bool cancel(JobId) override { return false; }

  private:
    const std::shared_ptr<Lines> calls_;
};

// The host's parts, all fakes: each bind takes the next script (a silent
// listener when they have run out); captures start or fail as told.
class TestParts final : public quenmire::sharing::SharingParts {
  public:
    explicit TestParts(std::shared_ptr<ScriptedInhibitor> scripted = std::make_shared<ScriptedInhibitor>())
        : quenmire::sharing::SharingParts(scripted), power(std::move(scripted)) {}

    std::shared_ptr<quenmire::sharing::ShareListener> makeListener(RfbListener::Setup setup) override {
        std::lock_guard guard(lock_);
        BindScript script;
        if (!binds.empty()) {
            script = std::move(binds.front());
            binds.pop_front();
        }
        if (script.stopsTheCapture && !captures_.empty())
            script.duringStart = [capture = captures_.back()] { capture->stopByItself(); };
        auto listener = std::make_shared<FakeListener>(static_cast<int>(listeners_.size()) + 1,
                                                       std::move(setup), std::move(script), calls);
        listeners_.push_back(listener);
        return listener;
    }
    std::shared_ptr<quenmire::sharing::ShareReceiver> makeReceiver(FileTransferServer::Setup setup) override {
        std::lock_guard guard(lock_);
        auto receiver =
            std::make_shared<FakeReceiver>(std::move(setup), receiverPortTaken, receiverDuringStart, calls);
        receivers_.push_back(receiver);
        return receiver;
    }
    // The screen of each attempt: `screen`'s where given, else a capture
    // of the attempt's own.
    std::shared_ptr<quenmire::sharing::HostScreen> openScreen(const std::string& serviceName) override {
        openedFor.push_back(serviceName);
        if (screen) return screen();
        return quenmire::desktop::CapturedDesktop::of(capture());
    }
    std::shared_ptr<quenmire::support::JobQueue> timers() override {
        return std::make_shared<TestTimers>(calls);
    }
    std::shared_ptr<quenmire::sharing::IdleInhibitor> idleInhibitor() override {
        return inhibitor ? inhibitor : quenmire::sharing::SharingParts::idleInhibitor();
    }
    // The idle inhibitions change at once, in the host's order, unless
    // `inhibitionsOnTheirOwnQueue`.
    std::shared_ptr<quenmire::support::JobQueue> inhibitionQueue() override {
        if (inhibitionsOnTheirOwnQueue) return quenmire::sharing::SharingParts::inhibitionQueue();
        return std::make_shared<TestTimers>(calls);
    }
    void pause(double seconds) override {
        std::ostringstream line;
        line << "pause " << seconds;
        calls->add(line.str());
    }
    bool sharesWithoutPassword() const override { return withoutPassword; }

    // A new capture, kept as the latest.
    std::shared_ptr<FakeCapture> capture() {
        std::lock_guard guard(lock_);
        captures_.push_back(std::make_shared<FakeCapture>(captureFails, calls));
        return captures_.back();
    }
    std::shared_ptr<FakeListener> listener(std::size_t number) const {
        std::lock_guard guard(lock_);
        return number <= listeners_.size() ? listeners_[number - 1] : nullptr;
    }
    std::size_t listenerCount() const {
        std::lock_guard guard(lock_);
        return listeners_.size();
    }
    std::shared_ptr<FakeReceiver> latestReceiver() const {
        std::lock_guard guard(lock_);
        return receivers_.empty() ? nullptr : receivers_.back();
    }
    std::shared_ptr<FakeCapture> latestCapture() const {
        std::lock_guard guard(lock_);
        return captures_.empty() ? nullptr : captures_.back();
    }

    // Set before the host starts.
    const std::shared_ptr<ScriptedInhibitor> power;
    const std::shared_ptr<Lines> calls = std::make_shared<Lines>();
    std::deque<BindScript> binds;
    bool captureFails = false;
    bool receiverPortTaken = false;
    std::function<void()> receiverDuringStart;
    bool withoutPassword = false;
    // In place of `power`, changed on the host's own queue when asked.
    std::shared_ptr<quenmire::sharing::IdleInhibitor> inhibitor;
    bool inhibitionsOnTheirOwnQueue = false;
    std::function<std::shared_ptr<quenmire::sharing::HostScreen>()> screen;
    // The service names the screens were opened for; on the start's thread.
    std::vector<std::string> openedFor;

  private:
    mutable std::mutex lock_;
    std::vector<std::shared_ptr<FakeListener>> listeners_;
    std::vector<std::shared_ptr<FakeReceiver>> receivers_;
    std::vector<std::shared_ptr<FakeCapture>> captures_;
};

// Every status the host published, in order. Any thread.
class StatusLog {
  public:
    void add(const SharingHost::Status& status) {
        std::lock_guard guard(lock_);
        statuses_.push_back(status);
    }
    std::vector<SharingHost::Status> all() const {
        std::lock_guard guard(lock_);
        return statuses_;
    }

  private:
    mutable std::mutex lock_;
    std::vector<SharingHost::Status> statuses_;
};

// A host over test parts, with its statuses and log lines recorded.
struct HostRig {
    explicit HostRig(std::function<void(SharingHost::Settings&)> adjust = {},
                     std::function<void(TestParts&)> script = {}) {
        if (script) script(*parts);
        SharingHost::Settings settings;
        settings.serviceName = "test host";
        settings.advertise = false;
        settings.throttle =
            std::make_shared<quenmire::rfb::AuthThrottle>(quenmire::rfb::AuthThrottle::Policy::standard);
        settings.chooseDropFolder = [] {
            return quenmire::network::LinuxDropFolder{"/test/drops", {}, std::nullopt, "/test"};
        };
        if (adjust) adjust(settings);
        host = SharingHost::make(std::move(settings), parts);
        host->onStatus = [statuses = statuses](const SharingHost::Status& status) { statuses->add(status); };
        // The parts' lines, and the host's own steps where the policy logs them.
        host->onLog = [logs = logs](const std::string& line) { logs->add(line); };
    }

    // "ok", "failure: <description>", "cancelled" or "error: <what>".
    static std::string outcome(const std::function<void()>& start) {
        try {
            start();
            return "ok";
        } catch (const SharingHost::Failure& failure) {
            return "failure: " + failure.description();
        } catch (const SharingHost::Cancelled&) {
            return "cancelled";
        } catch (const std::exception& error) {
            return std::string("error: ") + error.what();
        }
    }
    std::string start() {
        return outcome([&] { host->start(); });
    }

    std::shared_ptr<TestParts> parts = std::make_shared<TestParts>();
    std::shared_ptr<StatusLog> statuses = std::make_shared<StatusLog>();
    std::shared_ptr<Lines> logs = std::make_shared<Lines>();
    std::shared_ptr<SharingHost> host;
};

inline SharingHost::Status starting(std::int64_t sequence, std::optional<SharingHost::Failure> failure = {}) {
    return {sequence, true, false, 0, true, std::move(failure)};
}
inline SharingHost::Status sharing(std::int64_t sequence, int viewers = 0, bool visible = true) {
    return {sequence, false, true, viewers, visible, std::nullopt};
}
inline SharingHost::Status idle(std::int64_t sequence, std::optional<SharingHost::Failure> failure = {}) {
    return {sequence, false, false, 0, true, std::move(failure)};
}

} // namespace TestSupport
