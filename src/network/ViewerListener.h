#pragma once

#include "network/ViewerConnection.h"
#include "rfb/LingeringClose.h"
#include "support/JobQueue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace quenmire::network {

// The TCP listener under the RFB listener: it takes viewer connections on
// one port and tells its owner how it fares. SocketListener is the
// production one; tests hand in fakes.
//
// `start()` is called once. From then on every handler runs on the queue
// given to it, one call at a time, so that the owner admits one connection
// after the other. `cancel()` and `port()` may be called from any thread;
// after `cancel()` no handler is called any more once the call that may be
// running has returned.
class ViewerListener {
  public:
    // The listener holds its port and takes connections.
    struct Ready {
        bool operator==(const Ready&) const = default;
    };
    // The listener waits for the network to come back; `reason` in the log's
    // words.
    struct Waiting {
        std::string reason;
        bool operator==(const Waiting&) const = default;
    };
    // The listener cannot go on: the system's error number (EADDRINUSE for a
    // taken port) and the failure in the log's words.
    struct Failed {
        int errorNumber = 0;
        std::string text;
        bool operator==(const Failed&) const = default;
    };
    using State = std::variant<Ready, Waiting, Failed>;

    struct Handlers {
        std::function<void(const State& state)> onState;
        // Each accepted connection; the handler owns it from here on.
        std::function<void(std::shared_ptr<ViewerConnection> connection)> onConnection;
        // Lines worth the log that are not a change of state (a connection
        // that could not be taken).
        std::function<void(const std::string& line)> onLog;
    };

    // What a listener is made with.
    struct Settings {
        // 0 asks for any free port.
        std::uint16_t port = 0;
        // How long a closing connection's stream lingers.
        double lingerSeconds = rfb::LingeringClose::seconds;
        // Runs the connections' deadlines and linger times.
        std::shared_ptr<support::JobQueue> timer;
    };
    // Makes a listener, or throws when none can be made (no socket).
    using Maker = std::function<std::shared_ptr<ViewerListener>(const Settings& settings)>;

    virtual ~ViewerListener() = default;

    virtual void start(std::shared_ptr<support::JobQueue> queue, Handlers handlers) = 0;
    // Stops listening; any number of calls, also before start().
    virtual void cancel() = 0;
    // The port held; none before it is bound and after cancel().
    virtual std::optional<std::uint16_t> port() const = 0;
};

} // namespace quenmire::network
