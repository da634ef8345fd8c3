/*
 * Plays logind and the user's systemd manager on a bus, with answers read from a FakeDesktop. The
 * constructor connects, registers the objects, claims the names and then starts a thread, which
 * answers calls until the destructor rings the stop event. Each vtable ties a D-Bus member to one
 * of the callbacks, and the userdata given at registration tells the callback which data to read.
 * That data must not change while the thread runs, as it is read without a lock.
 */
#include "FakeDesktopBus.h"

#include "support/FileDescriptor.h"
#include "support/WakeEvent.h"
#include "system/SdBus.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string_view>
#include <thread>

#include <fcntl.h>

using namespace quenmire::support;
using namespace quenmire::system;

namespace LinuxTests {

namespace {

using LogindSession = FakeDesktop::LogindSession;

// Only for callbacks registered with the whole FakeDesktop. Those of a session get a LogindSession
// as userdata, and the cast could not tell the difference.
const FakeDesktop& desktopOf(void* userdata) {
    return *static_cast<const FakeDesktop*>(userdata);
}

// Appends an array of strings, which may be empty. The first failure is kept in result and skips
// the remaining appends, so the caller gets the original error.
int appendStrings(sd_bus_message* reply, const std::vector<std::string>& texts) {
    int result = sd_bus_message_open_container(reply, 'a', "s");
    for (const auto& text : texts) {
        if (result >= 0) result = sd_bus_message_append_basic(reply, 's', text.c_str());
    }
    return result < 0 ? result : sd_bus_message_close_container(reply);
}

// Each step runs only if those before it succeeded, so that the reply is released in one place, on
// success and failure alike. Sessions that are not served are listed too, which lets a test name a
// session whose object cannot be reached.
int listSessions(sd_bus_message* call, void* userdata, sd_bus_error*) {
    sd_bus_message* reply = nullptr;
    int result = sd_bus_message_new_method_return(call, &reply);
    if (result >= 0) result = sd_bus_message_open_container(reply, 'a', "(susso)");
    for (const LogindSession& listed : desktopOf(userdata).sessions) {
        const auto& session = listed.session;
        if (result >= 0)
            result =
                sd_bus_message_append(reply, "(susso)", session.id.c_str(), session.uid,
                                      listed.userName.c_str(), session.seat.c_str(), session.path.c_str());
    }
    if (result >= 0) result = sd_bus_message_close_container(reply);
    // With no bus given, sd-bus sends the reply on the connection the message belongs to.
    if (result >= 0) result = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return result;
}

int sessionProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                    void* userdata, sd_bus_error*) {
    const auto& session = static_cast<const LogindSession*>(userdata)->session;
    std::string_view name = property;
    // The id is what remains when no other name matches. A property added to sessionVtable with
    // this getter needs a branch here, or it would answer with the id.
    const std::string& value = name == "Type"      ? session.type
                               : name == "Display" ? session.display
                               : name == "State"   ? session.state
                               : name == "Seat"    ? session.seat
                                                   : session.id;
    return sd_bus_message_append_basic(reply, 's', value.c_str());
}

int sessionLockedHint(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                      sd_bus_error*) {
    // sd-bus reads a D-Bus boolean through a pointer to int, so the bool has to be widened first.
    int locked = static_cast<const LogindSession*>(userdata)->lockedHint;
    return sd_bus_message_append_basic(reply, 'b', &locked);
}

int managerEnvironment(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                       sd_bus_error*) {
    const FakeDesktop& desktop = desktopOf(userdata);
    // The type appended must be the one the vtable declares. The constructor therefore picks
    // mistypedSystemdManagerVtable by this same flag.
    if (desktop.managerEnvironmentMistyped) {
        std::string joined;
        for (const auto& entry : desktop.managerEnvironment)
            joined += entry + " ";
        return sd_bus_message_append_basic(reply, 's', joined.c_str());
    }
    return appendStrings(reply, desktop.managerEnvironment);
}

int getUnitByPID(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    const FakeDesktop& desktop = desktopOf(userdata);
    std::uint32_t pid = 0;
    if (int result = sd_bus_message_read_basic(call, 'u', &pid); result < 0) return result;
    // sd_bus_error_setf fills in the error and returns a negative number, which makes sd-bus send
    // it as the reply.
    if (pid != static_cast<std::uint32_t>(desktop.servicePID))
        return sd_bus_error_setf(error, "org.freedesktop.systemd1.NoUnitForPID",
                                 "PID %u does not belong to any loaded unit.", pid);
    return sd_bus_reply_method_return(call, "o", desktop.unitPath.c_str());
}

int unitProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                 void* userdata, sd_bus_error*) {
    const FakeDesktop& desktop = desktopOf(userdata);
    // Both properties of serviceVtable share this getter, and whatever is not Environment gets the
    // unset list.
    return appendStrings(reply, std::string_view(property) == "Environment" ? desktop.unitEnvironment
                                                                            : desktop.unitUnsetEnvironment);
}

// Hands out an inhibitor: a descriptor that stands for it while it is open.
int inhibit(sd_bus_message* call, void*, sd_bus_error*) {
    const char* what = nullptr;
    const char* who = nullptr;
    const char* why = nullptr;
    const char* mode = nullptr;
    // The four strings are read to take the arguments as declared, but they do not affect the
    // answer.
    if (int result = sd_bus_message_read(call, "ssss", &what, &who, &why, &mode); result < 0) return result;
    quenmire::support::FileDescriptor inhibitor(open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!inhibitor.isOpen()) return -errno;
    // sd-bus puts a duplicate of the descriptor into the reply, so the caller's copy does not
    // depend on the local one.
    return sd_bus_reply_method_return(call, "h", inhibitor.get());
}

const sd_bus_vtable logindManagerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("ListSessions", "", "a(susso)", listSessions, 0),
    SD_BUS_METHOD("Inhibit", "ssss", "h", inhibit, 0),
    SD_BUS_VTABLE_END,
};

// Needs a LogindSession as userdata. State and LockedHint are not marked constant, since a real
// session changes them during its life.
const sd_bus_vtable sessionVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Id", "s", sessionProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Type", "s", sessionProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Display", "s", sessionProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("State", "s", sessionProperty, 0, 0),
    SD_BUS_PROPERTY("LockedHint", "b", sessionLockedHint, 0, 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable systemdManagerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Environment", "as", managerEnvironment, 0, 0),
    SD_BUS_METHOD("GetUnitByPID", "u", "o", getUnitByPID, 0),
    SD_BUS_VTABLE_END,
};

// Reading the environment fails, so nothing else is asked.
const sd_bus_vtable mistypedSystemdManagerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Environment", "s", managerEnvironment, 0, 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable serviceVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Environment", "as", unitProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("UnsetEnvironment", "as", unitProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// Gives an object an interface without members of its own. The unit then exists on the bus, but
// asking it for the Service properties fails.
const sd_bus_vtable emptyVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_VTABLE_END,
};

// sd-bus calls return a negative errno on failure, and the message shows it as a positive number.
void check(int result, const std::string& doing) {
    if (result < 0)
        throw std::runtime_error("fake desktop bus: could not " + doing + ": " + std::to_string(-result));
}

} // namespace

// What the thread needs, held by shared_ptr from both the owner and the thread, so that it lasts
// as long as either uses it.
struct FakeDesktopBus::Core {
    // Keeps alive the data that the registered userdata pointers lead to. The destructor closes
    // the bus in its body, before the members go, so no callback can outlive the data.
    std::shared_ptr<const FakeDesktop> desktop;
    sd_bus* bus = nullptr;
    // Rung once to stop the thread.
    WakeEvent stop;

    ~Core() { sd_bus_flush_close_unref(bus); }

    void serve(void* userdata, const std::string& path, const char* interface, const sd_bus_vtable* vtable) {
        // No slot is asked for, so the registration lasts as long as the bus. The userdata must be
        // of the type the callbacks of this vtable cast it to.
        check(sd_bus_add_object_vtable(bus, nullptr, path.c_str(), interface, vtable, userdata),
              "serve " + path);
    }

    // Answers calls until told to stop or the bus goes.
    void run() { quenmire::system::serveUntil(bus, stop.fd()); }
};

FakeDesktopBus::FakeDesktopBus(const std::string& address, std::shared_ptr<const FakeDesktop> desktop)
    : core_(std::make_shared<Core>()) {
    core_->desktop = std::move(desktop);
    const FakeDesktop& state = *core_->desktop;
    // sd-bus takes a plain void pointer. The callbacks turn it back into a const one, so nothing
    // is written through it.
    void* userdata = const_cast<FakeDesktop*>(&state);
    check(sd_bus_new(&core_->bus), "make a connection");
    check(sd_bus_set_address(core_->bus, address.c_str()), "set the address");
    // Makes the connection say Hello to the bus daemon when it starts, which it must do before it
    // can own names. Address and mode have to be set before the start.
    check(sd_bus_set_bus_client(core_->bus, 1), "be a bus client");
    check(sd_bus_start(core_->bus), "connect");
    if (state.logind) {
        core_->serve(userdata, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                     logindManagerVtable);
        // The address of each element becomes userdata, so the vector must not grow or be
        // reassigned while the bus is served.
        for (const LogindSession& listed : state.sessions) {
            if (listed.served)
                core_->serve(const_cast<LogindSession*>(&listed), listed.session.path,
                             "org.freedesktop.login1.Session", sessionVtable);
        }
        // The name comes after the objects, so that a client that sees the name finds them in
        // place. A call that arrives before the thread runs waits on the connection.
        check(sd_bus_request_name(core_->bus, "org.freedesktop.login1", 0), "own the logind name");
    }
    if (state.manager) {
        core_->serve(userdata, "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager",
                     state.managerEnvironmentMistyped ? mistypedSystemdManagerVtable : systemdManagerVtable);
        if (state.unitIsService) {
            core_->serve(userdata, state.unitPath, "org.freedesktop.systemd1.Service", serviceVtable);
        } else {
            core_->serve(userdata, state.unitPath, "org.freedesktop.systemd1.Scope", emptyVtable);
        }
        check(sd_bus_request_name(core_->bus, "org.freedesktop.systemd1", 0), "own the manager's name");
    }
    // From here on only the thread uses the bus, since a connection must not be used from two
    // threads at once. Had a check above thrown, there would be no thread to join yet.
    thread_ = std::thread([core = core_] { core->run(); });
}

FakeDesktopBus::~FakeDesktopBus() {
    // The thread would not end without the ring, and the join would wait forever. The join also
    // keeps the thread from reading the desktop after this returns.
    core_->stop.ring();
    thread_.join();
}

} // namespace LinuxTests
