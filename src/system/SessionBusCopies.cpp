/*
 * Finds the other running copies in the queue of one bus name, sends them requests and answers
 * theirs. Incoming calls are handled by the serving thread on one connection, while counting and
 * posting use a second one, so a caller waiting for a reply does not keep this copy from
 * answering. The two sides meet in the Serving object, where the observers are guarded by its own
 * lock; the asking connection is guarded by callsLock_. Requests travel from post to the other
 * copy's vtable handler, through answer, to the observer.
 */
#include "system/SessionBusCopies.h"

#include "support/ThreadName.h"
#include "support/WakeEvent.h"
#include "system/BusError.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace quenmire::system {

namespace {

// How long a copy has to answer; a copy that hangs is passed over.
constexpr double callSeconds = 2.0;

const BusObject busDriver{"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus"};

// "org.example.App" becomes "/org/example/App". A bus name may hold a hyphen but an object path
// may not, so such a name makes the constructor's registration fail.
std::string objectPathOf(const std::string& name) {
    std::string path = "/" + name;
    std::replace(path.begin(), path.end(), '.', '/');
    return path;
}

// sd-bus reports failure as a negative errno, hence the sign change. Zero is a success:
// sd_bus_request_name returns it for a copy queued behind the owner.
void check(int result, const std::string& doing) {
    if (result < 0) throw BusError("could not " + doing + ": " + BusError::reason(-result));
}

// The user that the connection `name` on `bus` runs as, as the bus daemon
// tells it; none when it cannot.
std::optional<std::uint32_t> userOf(sd_bus* bus, const std::string& name) {
    // Stays null when the call fails, for instance because the connection has already left the
    // bus.
    sd_bus_message* reply = nullptr;
    std::uint32_t user = 0;
    bool known = false;
    if (sd_bus_call_method(bus, busDriver.destination.c_str(), busDriver.path.c_str(),
                           busDriver.interface.c_str(), "GetConnectionUnixUser", nullptr, &reply, "s",
                           name.c_str()) >= 0)
        known = sd_bus_message_read_basic(reply, 'u', &user) > 0;
    // Accepts null, so the failed call needs no branch of its own. The user id has been copied out
    // of the message by now.
    sd_bus_message_unref(reply);
    return known ? std::optional(user) : std::nullopt;
}

} // namespace

// What the serving thread needs, held jointly by the thread and the SessionBusCopies object.
// sd-bus keeps its raw address as the handlers' userdata, so it must not move while the object is
// registered.
struct SessionBusCopies::Serving {
    Serving(SdBus connection, std::string busName, std::shared_ptr<tray::AppLog> appLog, std::uint32_t owner)
        : bus(std::move(connection)), name(std::move(busName)), path(objectPathOf(name)),
          log(std::move(appLog)), user(owner) {}

    // The destructor's body runs before the members are destroyed, so the slot is released while
    // its bus still exists.
    ~Serving() { sd_bus_slot_unref(object); }

    SdBus bus;
    const std::string name;
    const std::string path;
    const std::shared_ptr<tray::AppLog> log;
    const std::uint32_t user;
    // Written once, before the serving thread starts, and only read afterwards, so it needs no
    // lock.
    std::string uniqueName;
    sd_bus_slot* object = nullptr;
    // Rung by the destructor to stop the serving thread.
    support::WakeEvent stop;

    std::mutex lock; // guards the observers
    std::function<void()> onHandOver;
    std::function<void(const tray::StartupIdentity&)> onShowPanel;

    // sd-bus keeps a pointer to the table instead of copying it, so the table has to outlive the
    // slot.
    static const sd_bus_vtable vtable[];
    // The lambda returns a copy of the observer, made under the lock; answer runs it after the
    // lock is released, so an observer may itself call observe. With no observer set, the request
    // is still answered as a success.
    static int handOverCalled(sd_bus_message* call, void* userdata, sd_bus_error* error) {
        auto* serving = static_cast<Serving*>(userdata);
        return serving->answer(call, error, [serving] {
            std::lock_guard guard(serving->lock);
            return serving->onHandOver;
        });
    }
    static int showPanelCalled(sd_bus_message* call, void* userdata, sd_bus_error* error) {
        auto* serving = static_cast<Serving*>(userdata);
        const char* text = nullptr;
        // The text belongs to the message, so the identity is built from it here and captured by
        // value. An argument that cannot be read counts as empty text.
        if (sd_bus_message_read_basic(call, SD_BUS_TYPE_STRING, &text) < 0 || !text) text = "";
        const tray::StartupIdentity identity = tray::StartupIdentity::checked(text);
        return serving->answer(call, error, [serving, identity]() -> std::function<void()> {
            std::lock_guard guard(serving->lock);
            // Wrapping an empty observer would give a callable that throws when run; null makes
            // answer skip the action and just reply.
            if (!serving->onShowPanel) return nullptr;
            return [observer = serving->onShowPanel, identity] { observer(identity); };
        });
    }

    // Carries out the request `call`, the action that `action` returns,
    // when its sender is this copy's user.
    int answer(sd_bus_message* call, sd_bus_error* error,
               const std::function<std::function<void()>()>& action);
    void say(const std::string& line) const {
        if (log) log->write(line);
    }
};

// Runs on the serving thread and asks the bus about the sender on the same connection, waiting for
// that reply before it decides. The action is not even fetched for a sender that is refused.
int SessionBusCopies::Serving::answer(sd_bus_message* call, sd_bus_error* error,
                                      const std::function<std::function<void()>()>& action) {
    const char* sender = sd_bus_message_get_sender(call);
    const char* member = sd_bus_message_get_member(call);
    std::string from = sender ? sender : "an unnamed connection";
    const std::optional<std::uint32_t> senderUser = sender ? userOf(bus.get(), sender) : std::nullopt;
    // An empty optional differs from every number, so a sender whose user is unknown is refused as
    // well.
    if (senderUser != user) {
        say(std::string("refused the ") + member + " request of " + from + ": " +
            (senderUser
                 ? "it runs as user " + std::to_string(*senderUser) + ", not as user " + std::to_string(user)
                 : "the bus could not say whose it is"));
        // Returns a negative errno, which makes sd-bus send the filled-in error as the reply.
        return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED, "only a copy of the same user may ask");
    }
    // The observer finishes before the reply goes out, so the asking copy waits for it too; a slow
    // observer can use up that copy's call timeout.
    if (const std::function<void()> request = action()) request();
    return sd_bus_reply_method_return(call, "");
}

// sd-bus compares a call's arguments with these signatures before it runs a handler;
// callWithArgument relies on the refusal that follows from a mismatch. The unprivileged flag
// leaves the decision about the caller to answer.
const sd_bus_vtable SessionBusCopies::Serving::vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("handOver", "", "", handOverCalled, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("showPanel", "s", "", showPanelCalled, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// The object is registered before the name is asked for, so a copy that others can see in the
// queue already has its methods. The thread starts last: until then the constructor has the
// serving connection to itself, and a throw leaves no thread to join.
SessionBusCopies::SessionBusCopies(const BusOpener& open, std::string name, std::shared_ptr<tray::AppLog> log,
                                   std::uint32_t user)
    : serving_(std::make_shared<Serving>(open(), std::move(name), std::move(log), user)), calls_(open()) {
    Serving& serving = *serving_;
    serving.uniqueName = serving.bus.uniqueName();
    calls_.setCallTimeout(callSeconds);
    sd_bus* bus = serving.bus.get();
    check(sd_bus_add_object_vtable(bus, &serving.object, serving.path.c_str(), serving.name.c_str(),
                                   Serving::vtable, &serving),
          "serve " + serving.path);
    // Queued behind the owner, never replacing it nor letting itself be
    // replaced: the queue is the list of running copies.
    check(sd_bus_request_name(bus, serving.name.c_str(), SD_BUS_NAME_QUEUE), "ask for " + serving.name);
    thread_ = std::thread([serving = serving_] {
        support::setCurrentThreadName("copies");
        serveUntil(serving->bus.get(), serving->stop.fd());
    });
}

SessionBusCopies::~SessionBusCopies() {
    // The thread must be gone before the name is released below, because an sd-bus connection may
    // not be used by two threads at once.
    serving_->stop.ring();
    thread_.join();
    // Given back with an answer, so that the bus has let go of it before
    // anyone asks again.
    sd_bus_release_name(serving_->bus.get(), serving_->name.c_str());
}

// Sorting only brings duplicates together for unique. If the bus lists ":1.7", ":1.9" and ":1.12"
// and this copy is ":1.9", then ":1.12" and ":1.7" remain, and each is kept only if its user
// matches.
std::vector<std::string> SessionBusCopies::othersLocked() {
    auto owners = calls_.call(busDriver, "ListQueuedOwners", serving_->name).read<std::vector<std::string>>();
    std::sort(owners.begin(), owners.end());
    owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
    std::erase(owners, serving_->uniqueName);
    // Anyone on the bus may queue for the name; only the copies of this
    // user are copies, as only their requests are carried out.
    std::erase_if(owners,
                  [&](const std::string& owner) { return userOf(calls_.get(), owner) != serving_->user; });
    return owners;
}

// Zero means either that there is no other copy or that the bus could not be asked; only the log
// tells the two apart.
int SessionBusCopies::otherCopies() {
    std::lock_guard guard(callsLock_);
    try {
        return static_cast<int>(othersLocked().size());
    } catch (const BusError& error) {
        serving_->say("could not count the other copies: " + error.description());
        return 0;
    }
}

// The copies are asked one after another with callsLock_ held throughout, so three that hang cost
// about 3 x 2 = 6 seconds, during which otherCopies waits as well.
void SessionBusCopies::post(const char* method, const std::optional<std::string>& argument) {
    std::lock_guard guard(callsLock_);
    std::vector<std::string> others;
    try {
        others = othersLocked();
    } catch (const BusError& error) {
        serving_->say(std::string("could not ask the other copies to ") + method + ": " +
                      error.description());
        return;
    }
    for (const auto& other : others) {
        // Caught for each copy, so one that fails does not keep the rest from being asked.
        try {
            const BusObject copy{other, serving_->path, serving_->name};
            if (argument)
                callWithArgument(copy, method, *argument);
            else
                calls_.call(copy, method);
        } catch (const BusError& error) {
            serving_->say(std::string("could not ask the copy ") + other + " to " + method + ": " +
                          error.description());
        }
    }
}

void SessionBusCopies::callWithArgument(const BusObject& copy, const char* method,
                                        const std::string& argument) {
    try {
        calls_.call(copy, method, argument);
    } catch (const BusError& error) {
        // A copy started from an earlier install, still running after an
        // upgrade, serves the method without the argument and refuses it
        // with one; it still carries the request out without it.
        if (error.name() != "org.freedesktop.DBus.Error.InvalidArgs" &&
            error.name() != "org.freedesktop.DBus.Error.UnknownMethod")
            throw;
        calls_.call(copy, method);
    }
}

void SessionBusCopies::postHandOver() {
    post("handOver", std::nullopt);
}

void SessionBusCopies::postShowPanel(const tray::StartupIdentity& from) {
    post("showPanel", from.text);
}

// Both observers change together. A request that has already copied the former observer may still
// run it after this returns.
void SessionBusCopies::observe(std::function<void()> onHandOver,
                               std::function<void(const tray::StartupIdentity&)> onShowPanel) {
    std::lock_guard guard(serving_->lock);
    serving_->onHandOver = std::move(onHandOver);
    serving_->onShowPanel = std::move(onShowPanel);
}

} // namespace quenmire::system
