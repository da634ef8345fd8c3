/*
 * Wraps an sd-bus connection, which one `SdBus` owns at a time and a move hands on. A request is
 * made by `newCall`, given its arguments, and passed to `send`, which blocks until the reply
 * comes; `property` chains these steps for the standard properties interface. Negative sd-bus
 * results become a `BusError` that says what was being attempted.
 */
#include "linux/SdBus.h"

#include "linux/BusError.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

namespace RemoteFramebufferServer {

namespace {

// `result` is a negated errno value, as sd-bus returns it, so its sign is turned for
// `BusError::reason`.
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
    // Takes ownership before the remaining steps, so that the throw below also releases the
    // connection.
    SdBus owned(bus);
    int result = sd_bus_set_address(bus, address.c_str());
    // Makes sd-bus register with a bus daemon on starting; otherwise it would treat the other end
    // as a direct peer. Each step runs only if the one before succeeded, so `result` keeps the
    // first failure.
    if (result >= 0) result = sd_bus_set_bus_client(bus, 1);
    if (result >= 0) result = sd_bus_start(bus);
    if (result < 0) throw connectionError("the bus at " + address, result);
    return owned;
}

SdBus::~SdBus() {
    // Messages still queued are sent before closing. After a move `bus_` is null, which sd-bus
    // accepts here.
    sd_bus_flush_close_unref(bus_);
}

SdBus::SdBus(SdBus&& other) noexcept : bus_(std::exchange(other.bus_, nullptr)) {}

SdBus& SdBus::operator=(SdBus&& other) noexcept {
    // Without this check, moving an object onto itself would leave it holding a connection just
    // closed.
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
    // Made before `result` is checked, because the error text uses its subject.
    BusMessage request(message, object.interface + "." + method + " at " + object.path);
    if (result < 0) throw BusError("could not call " + request.subject() + ": " + BusError::reason(-result));
    return request;
}

BusMessage SdBus::send(BusMessage& request, const std::string& failed, std::string replySubject) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // A timeout of 0 selects sd-bus's default one.
    int result = sd_bus_call(bus_, request.get(), 0, &error, &reply);
    if (result < 0) {
        std::string name = error.name ? error.name : "";
        std::string why = error.message ? error.message : BusError::reason(-result);
        // The name and message belong to `error`, so both are copied before it is freed.
        sd_bus_error_free(&error);
        throw BusError(failed + ": " + why, name);
    }
    return BusMessage(reply, std::move(replySubject));
}

template <class T> T SdBus::property(const BusObject& object, const std::string& name) {
    std::string subject = object.interface + "." + name + " at " + object.path;
    BusMessage request = newCall({object.destination, object.path, "org.freedesktop.DBus.Properties"}, "Get");
    request.append(object.interface);
    request.append(name);
    BusMessage reply = send(request, "could not read " + subject, subject);
    // The properties interface wraps each value in a variant, which must be entered before the
    // value can be read.
    reply.enter(SD_BUS_TYPE_VARIANT);
    return reply.read<T>();
}

// The template's body is visible only here, so a property of another type needs its own
// instantiation in this list or the program will not link.
template std::string SdBus::property<std::string>(const BusObject&, const std::string&);
template std::uint32_t SdBus::property<std::uint32_t>(const BusObject&, const std::string&);
template bool SdBus::property<bool>(const BusObject&, const std::string&);
template std::vector<std::string> SdBus::property<std::vector<std::string>>(const BusObject&,
                                                                            const std::string&);

} // namespace RemoteFramebufferServer
