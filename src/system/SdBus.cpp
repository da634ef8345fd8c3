/*
 * Turns libsystemd's C calls into an owning connection whose failures surface as BusError. A
 * connection is opened first; each call then builds a request message, sends it and blocks for the
 * reply, and a property read is the same path aimed at the standard Properties interface. The raw
 * handle is the only state, and it is null once moved from. The loop at the end works on a raw
 * connection instead, alternating between processing what has arrived and sleeping in poll.
 */
#include "system/SdBus.h"

#include "system/BusError.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <utility>
#include <vector>

#include <poll.h>

namespace quenmire::system {

namespace {

// sd-bus returns errors as negative errno values, hence the sign change before the reason is
// looked up.
BusError connectionError(const std::string& bus, int result) {
    // sd-bus says "no medium" when neither variable tells it where the
    // user's bus is.
    std::string why = result == -ENOMEDIUM ? "neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set"
                                           : BusError::reason(-result);
    return BusError("could not connect to " + bus + ": " + why);
}

} // namespace

SdBus SdBus::system() {
    sd_bus* bus = nullptr;
    if (int result = sd_bus_open_system(&bus); result < 0) throw connectionError("the system bus", result);
    return SdBus(bus);
}

SdBus SdBus::user() {
    sd_bus* bus = nullptr;
    if (int result = sd_bus_open_user(&bus); result < 0) throw connectionError("the user's bus", result);
    return SdBus(bus);
}

SdBus SdBus::at(const std::string& address) {
    sd_bus* bus = nullptr;
    if (int result = sd_bus_new(&bus); result < 0) throw connectionError("the bus at " + address, result);
    // Ownership is taken before the remaining steps, so a throw below still releases the
    // half-configured connection.
    SdBus owned(bus);
    int result = sd_bus_set_address(bus, address.c_str());
    // Marks the other end as a bus daemon, so that starting performs the Hello exchange that gives
    // this connection its unique name. It must be set before the start.
    if (result >= 0) result = sd_bus_set_bus_client(bus, 1);
    if (result >= 0) result = sd_bus_start(bus);
    if (result < 0) throw connectionError("the bus at " + address, result);
    return owned;
}

SdBus::~SdBus() {
    // Flushes queued outgoing messages before closing. A null handle is accepted, which moved-from
    // objects rely on.
    sd_bus_flush_close_unref(bus_);
}

SdBus::SdBus(SdBus&& other) noexcept : bus_(std::exchange(other.bus_, nullptr)) {}

SdBus& SdBus::operator=(SdBus&& other) noexcept {
    if (this != &other) {
        sd_bus_flush_close_unref(bus_);
        bus_ = std::exchange(other.bus_, nullptr);
    }
    return *this;
}

BusMessage SdBus::newCall(const BusObject& object, const std::string& method) {
    sd_bus_message* message = nullptr;
    int result =
        sd_bus_message_new_method_call(bus_, &message, object.destination.c_str(), object.path.c_str(),
                                       object.interface.c_str(), method.c_str());
    // Wrapped before the result is checked, because the error text below uses the request's
    // subject.
    BusMessage request(message, object.interface + "." + method + " at " + object.path);
    if (result < 0) throw BusError("could not call " + request.subject() + ": " + BusError::reason(-result));
    return request;
}

BusMessage SdBus::send(BusMessage& request, const std::string& failed, std::string replySubject) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // A timeout of 0 selects the connection's own call timeout, the one setCallTimeout changes.
    int result = sd_bus_call(bus_, request.get(), 0, &error, &reply);
    if (result < 0) {
        // The name and text belong to the error structure, so both are copied before it is freed.
        std::string name = error.name ? error.name : "";
        std::string why = error.message ? error.message : BusError::reason(-result);
        sd_bus_error_free(&error);
        throw BusError(failed + ": " + why, name);
    }
    return BusMessage(reply, std::move(replySubject));
}

void SdBus::setCallTimeout(double seconds) {
    // sd-bus counts in microseconds: 2.5 seconds becomes 2500000.
    if (int result = sd_bus_set_method_call_timeout(bus_, static_cast<std::uint64_t>(seconds * 1e6));
        result < 0)
        throw BusError("could not set the bus's call timeout: " + BusError::reason(-result));
}

std::string SdBus::uniqueName() const {
    const char* name = nullptr;
    if (int result = sd_bus_get_unique_name(bus_, &name); result < 0)
        throw BusError("could not learn the connection's name on the bus: " + BusError::reason(-result));
    return name;
}

template <class T> T SdBus::property(const BusObject& object, const std::string& name) {
    std::string subject = object.interface + "." + name + " at " + object.path;
    BusMessage request = newCall({object.destination, object.path, "org.freedesktop.DBus.Properties"}, "Get");
    request.append(object.interface);
    request.append(name);
    BusMessage reply = send(request, "could not read " + subject, subject);
    // Get wraps its value in a variant, which has to be entered before the value inside can be
    // read.
    reply.enter(SD_BUS_TYPE_VARIANT);
    return reply.read<T>();
}

// The template's body is visible only here, so a further property type needs its own instantiation
// or it will not link.
template std::string SdBus::property<std::string>(const BusObject&, const std::string&);
template std::uint32_t SdBus::property<std::uint32_t>(const BusObject&, const std::string&);
template bool SdBus::property<bool>(const BusObject&, const std::string&);
template std::vector<std::string> SdBus::property<std::vector<std::string>>(const BusObject&,
                                                                            const std::string&);

void serveUntil(sd_bus* bus, int stop) {
    for (;;) {
        int result = sd_bus_process(bus, nullptr);
        if (result < 0) return;
        // A positive result means progress was made and more may be queued. Polling now could
        // sleep on messages already read from the socket.
        if (result > 0) continue;
        pollfd waits[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                           {stop, POLLIN, 0}};
        std::uint64_t until = 0;
        int timeout = -1;
        // The deadline is an absolute CLOCK_MONOTONIC time in microseconds, and UINT64_MAX means
        // none, leaving poll to wait without limit.
        if (sd_bus_get_timeout(bus, &until) > 0 && until != UINT64_MAX) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::uint64_t nowMicroseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
                                            static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
            // Rounded up so poll does not wake before the deadline and spin: 2500 microseconds
            // left gives 3 ms. A deadline already passed gives 0, which also keeps the unsigned
            // subtraction from wrapping.
            timeout = until <= nowMicroseconds ? 0 : static_cast<int>((until - nowMicroseconds) / 1000u + 1);
        }
        // After an interrupting signal the zeroed revents lead back into the loop.
        if (poll(waits, 2, timeout) < 0 && errno != EINTR) return;
        if (waits[1].revents != 0) return;
    }
}

} // namespace quenmire::system
