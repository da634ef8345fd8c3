#pragma once

#include "network/ServiceAdvertiser.h"
#include "network/ViewerConnection.h"
#include "network/ViewerListener.h"

#include "ScriptedByteStream.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

// A viewer connection over a scripted stream that keeps open, with its
// deadline calls recorded. Cancelling it closes the stream, as shutting a
// socket down would.
class FakeConnection final : public quenmire::network::ViewerConnection {
  public:
    explicit FakeConnection(std::optional<quenmire::rfb::PeerAddress> peer)
        : peer_(std::move(peer)),
          stream_(std::make_shared<ScriptedByteStream>(
              std::vector<std::uint8_t>{},
              ScriptedByteStream::Options{.readsWhileWriting = true, .keepOpen = true})) {}

    std::optional<quenmire::rfb::PeerAddress> peer() const override { return peer_; }
    std::shared_ptr<quenmire::rfb::ByteStream> stream() const override { return stream_; }
    void startDeadline(double seconds) override {
        std::lock_guard guard(lock_);
        armed_.push_back(seconds);
        deadlineArmed_ = true;
    }
    void cancelDeadline() override {
        std::lock_guard guard(lock_);
        deadlineArmed_ = false;
    }
    void cancel() override {
        {
            std::lock_guard guard(lock_);
            ++cancels_;
        }
        stream_->close();
    }

    // What the viewer sends, and what it was sent.
    const std::shared_ptr<ScriptedByteStream>& viewer() const { return stream_; }
    std::vector<double> armed() const {
        std::lock_guard guard(lock_);
        return armed_;
    }
    bool deadlineArmed() const {
        std::lock_guard guard(lock_);
        return deadlineArmed_;
    }
    int cancels() const {
        std::lock_guard guard(lock_);
        return cancels_;
    }

  private:
    const std::optional<quenmire::rfb::PeerAddress> peer_;
    const std::shared_ptr<ScriptedByteStream> stream_;
    mutable std::mutex lock_;
    std::vector<double> armed_;
    bool deadlineArmed_ = false;
    int cancels_ = 0;
};

// A TCP listener that the test drives: it reports the states and hands over
// the connections it is told to, on the test's thread (standing in for the
// listener's queue).
class FakeListener final : public quenmire::network::ViewerListener {
  public:
    void start(std::shared_ptr<quenmire::support::JobQueue> queue, Handlers handlers) override {
        std::lock_guard guard(lock_);
        queue_ = std::move(queue);
        handlers_ = std::move(handlers);
        ++starts_;
    }
    void cancel() override {
        std::lock_guard guard(lock_);
        ++cancels_;
        port_.reset();
    }
    std::optional<std::uint16_t> port() const override {
        std::lock_guard guard(lock_);
        return port_;
    }

    void ready(std::uint16_t boundPort) {
        {
            std::lock_guard guard(lock_);
            port_ = boundPort;
        }
        handlers().onState(Ready{});
    }
    void report(const State& state) { handlers().onState(state); }
    void connect(std::shared_ptr<quenmire::network::ViewerConnection> connection) {
        handlers().onConnection(std::move(connection));
    }

    std::vector<Settings> made;
    int starts() const {
        std::lock_guard guard(lock_);
        return starts_;
    }
    int cancels() const {
        std::lock_guard guard(lock_);
        return cancels_;
    }

  private:
    Handlers handlers() const {
        std::lock_guard guard(lock_);
        return handlers_;
    }

    mutable std::mutex lock_;
    std::shared_ptr<quenmire::support::JobQueue> queue_;
    Handlers handlers_;
    std::optional<std::uint16_t> port_;
    int starts_ = 0;
    int cancels_ = 0;
};

// An advertiser that records what it was asked to do. It confirms each
// registration at once under the name asked for, unless told to wait for
// the test's `confirm`.
class RecordingAdvertiser final : public quenmire::network::ServiceAdvertiser {
  public:
    struct Call {
        // None for a withdrawal.
        std::optional<Service> advertised;
        bool operator==(const Call&) const = default;
    };

    void advertise(const Service& service, Registered registered, NotAdvertised notAdvertised) override {
        bool atOnce;
        {
            std::lock_guard guard(lock_);
            calls_.push_back({service});
            registered_ = registered;
            notAdvertised_ = notAdvertised;
            atOnce = confirmsAtOnce_;
        }
        if (atOnce && registered) registered(service.name);
    }
    void withdraw() override {
        std::lock_guard guard(lock_);
        calls_.push_back({std::nullopt});
        registered_ = nullptr;
        notAdvertised_ = nullptr;
    }
    std::vector<Call> calls() const {
        std::lock_guard guard(lock_);
        return calls_;
    }

    void confirmsAtOnce(bool atOnce) {
        std::lock_guard guard(lock_);
        confirmsAtOnce_ = atOnce;
    }
    // The DNS-SD service cannot have the last service out there, for `why`.
    void fail(const std::string& why) {
        NotAdvertised notAdvertised;
        {
            std::lock_guard guard(lock_);
            notAdvertised = notAdvertised_;
        }
        if (notAdvertised) notAdvertised(why);
    }
    // The DNS-SD service has registered the last service as `name`.
    void confirm(const std::string& name) {
        Registered registered;
        {
            std::lock_guard guard(lock_);
            registered = registered_;
        }
        if (registered) registered(name);
    }

  private:
    mutable std::mutex lock_;
    std::vector<Call> calls_;
    Registered registered_;
    NotAdvertised notAdvertised_;
    bool confirmsAtOnce_ = true;
};

} // namespace TestSupport
