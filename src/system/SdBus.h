#pragma once

#include "system/BusMessage.h"
#include "system/BusObject.h"

#include <functional>
#include <string>

typedef struct sd_bus sd_bus;

namespace quenmire::system {

// A client connection to a D-Bus bus, owned, through libsystemd's sd-bus;
// closed when destroyed.
//
// It connects to the system bus, the user's bus, or the bus at an address
// (a private bus in tests); a bus that cannot be reached throws BusError
// ("could not connect to the system bus: no such file or directory"). Calls
// block until the peer answers or sd-bus's call timeout passes; a call that
// fails throws BusError with the peer's error name and text. Arguments and
// property values take the C++ types that BusMessage maps to D-Bus types.
//
// Threads: one thread at a time; a connection is never shared between
// threads. Movable.
class SdBus {
  public:
    static SdBus system();
    static SdBus user();
    static SdBus at(const std::string& address);

    ~SdBus();
    SdBus(SdBus&& other) noexcept;
    SdBus& operator=(SdBus&& other) noexcept;
    SdBus(const SdBus&) = delete;
    SdBus& operator=(const SdBus&) = delete;

    // Calls `method` of `object` and gives its reply, to be read in order.
    template <class... Arguments>
    BusMessage call(const BusObject& object, const std::string& method, const Arguments&... arguments) {
        BusMessage request = newCall(object, method);
        (request.append(arguments), ...);
        return send(request, "could not call " + request.subject(), "the answer of " + request.subject());
    }

    // How long a call waits for its answer from now on; sd-bus's own 25
    // seconds until this is set.
    void setCallTimeout(double seconds);

    // This connection's unique name on the bus (":1.42").
    std::string uniqueName() const;
    // The connection itself, for serving objects on it.
    sd_bus* get() const { return bus_; }

    // The property `name` of `object`'s interface, read as T: std::string,
    // std::uint32_t, bool or std::vector<std::string>.
    template <class T> T property(const BusObject& object, const std::string& name);

  private:
    explicit SdBus(sd_bus* bus) : bus_(bus) {}

    BusMessage newCall(const BusObject& object, const std::string& method);
    // Sends `request` and waits for its reply; `failed` begins the error's
    // text when it fails, `replySubject` names the reply.
    BusMessage send(BusMessage& request, const std::string& failed, std::string replySubject);

    sd_bus* bus_;
};

// Answers the calls that reach the objects served on `bus` until `stop`
// becomes readable or the connection fails. Run by the one thread that owns
// the connection from then on.
void serveUntil(sd_bus* bus, int stop);

// Opens a bus for one round of questions: SdBus::system or SdBus::user in
// the program, a private bus in tests.
using BusOpener = std::function<SdBus()>;

} // namespace quenmire::system
