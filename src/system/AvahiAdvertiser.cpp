#include "system/AvahiAdvertiser.h"

#include "support/Unicode.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

#include <vector>

namespace quenmire::system {

namespace {

// The entries of a TXT record (length-prefixed); none from a record that
// runs past its end.
std::vector<std::vector<std::uint8_t>> txtEntries(const std::vector<std::uint8_t>& record) {
    std::vector<std::vector<std::uint8_t>> entries;
    std::size_t at = 0;
    while (at < record.size()) {
        std::size_t length = record[at];
        if (at + 1 + length > record.size()) return {};
        entries.emplace_back(record.begin() + static_cast<std::ptrdiff_t>(at + 1),
                             record.begin() + static_cast<std::ptrdiff_t>(at + 1 + length));
        at += 1 + length;
    }
    return entries;
}

std::string errorText(int error) {
    return avahi_strerror(error);
}

constexpr const char* eventLoopFailed = "could not start Avahi's event loop";

} // namespace

// Everything below is touched only with Avahi's loop lock held: on Avahi's
// thread (its callbacks), or by callers that take the lock first.
struct AvahiAdvertiser::Core {
    Core(Log log, double retryAfter) : onLog(std::move(log)), retrySeconds(retryAfter) {}

    void say(const std::string& line) {
        if (onLog) onLog(line);
    }

    // Without the bus there is no client to wait for the daemon: a timer
    // tries again. With the bus, Avahi itself waits for the daemon.
    void connect() {
        int error = 0;
        client = avahi_client_new(avahi_threaded_poll_get(poll), AVAHI_CLIENT_NO_FAIL, &Core::clientChanged,
                                  this, &error);
        if (!client) {
            unavailable("could not reach the Avahi daemon (" + errorText(error) + ")");
            retryLater();
        }
    }

    void retryLater() {
        const AvahiPoll* api = avahi_threaded_poll_get(poll);
        struct timeval when {};
        avahi_elapse_time(&when, static_cast<unsigned>(retrySeconds * 1000), 0);
        if (retry) {
            api->timeout_update(retry, &when);
        } else {
            retry = api->timeout_new(api, &when, &Core::retryNow, this);
        }
    }

    static void retryNow(AvahiTimeout* timeout, void* data) {
        auto& core = *static_cast<Core*>(data);
        avahi_threaded_poll_get(core.poll)->timeout_update(timeout, nullptr); // disarmed until needed again
        if (!core.client) core.connect();
    }

    // The client gives up for good: it goes, and a new one is tried later.
    void dropClient() {
        registered = false;
        group = nullptr; // freed with its client
        avahi_client_free(client);
        client = nullptr;
    }

    // Tells the caller why the service it wants is not out there.
    void notOutThere(const std::string& why) {
        if (wanted && onNotAdvertised) onNotAdvertised(why);
    }

    // The daemon cannot be had: told to the caller each time, said in the
    // log once until the daemon is reached again.
    void unavailable(const std::string& why) {
        trouble = why;
        notOutThere(why);
        if (saidUnavailable) return;
        saidUnavailable = true;
        say("not advertised on the local network: " + why + "; viewers can still connect by address");
    }

    void couldNotAdvertise(const std::string& why) {
        say("could not advertise on the local network: " + why);
        notOutThere(why);
    }

    void publish() {
        if (!wanted || !client || avahi_client_get_state(client) != AVAHI_CLIENT_S_RUNNING) return;
        if (!group) {
            group = avahi_entry_group_new(client, &Core::groupChanged, this);
            if (!group) {
                couldNotAdvertise(errorText(avahi_client_errno(client)));
                return;
            }
        }
        if (!avahi_entry_group_is_empty(group)) return;

        // Avahi's lists grow at the front, so the entries go in from the last.
        AvahiStringList* txt = nullptr;
        std::vector<std::vector<std::uint8_t>> entries = txtEntries(wanted->txtRecord);
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
            txt = avahi_string_list_add_arbitrary(txt, entry->data(), entry->size());

        for (;;) {
            int result = avahi_entry_group_add_service_strlst(
                group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), name.c_str(),
                wanted->type.c_str(), nullptr, nullptr, wanted->port, txt);
            if (result == AVAHI_ERR_COLLISION) {
                takeAlternativeName();
                continue;
            }
            if (result < 0) {
                couldNotAdvertise(errorText(result));
            } else if ((result = avahi_entry_group_commit(group)) < 0) {
                couldNotAdvertise(errorText(result));
            }
            break;
        }
        avahi_string_list_free(txt);
    }

    void takeAlternativeName() {
        char* alternative = avahi_alternative_service_name(name.c_str());
        say("another service on the local network is called \"" + name + "\"; advertising as \"" +
            alternative + "\"");
        name = alternative;
        avahi_free(alternative);
    }

    void resetGroup() {
        registered = false;
        if (group) avahi_entry_group_reset(group);
    }

    static void clientChanged(AvahiClient* changed, AvahiClientState state, void* data) {
        auto& core = *static_cast<Core*>(data);
        core.client = changed; // also during avahi_client_new, before it has returned
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            core.saidUnavailable = false;
            core.trouble.reset();
            core.publish();
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The host's own name is being settled; the service follows once it is.
            core.resetGroup();
            break;
        case AVAHI_CLIENT_CONNECTING:
            core.unavailable("the Avahi daemon is not running; it will be advertised when the daemon starts");
            break;
        case AVAHI_CLIENT_FAILURE:
            if (avahi_client_errno(changed) == AVAHI_ERR_DISCONNECTED) {
                // The daemon (or the bus) went away: a new client waits for it to come back.
                core.dropClient();
                core.unavailable("the Avahi daemon stopped; it will be advertised when the daemon starts");
                core.connect();
            } else {
                core.unavailable("the Avahi daemon failed (" + errorText(avahi_client_errno(changed)) + ")");
                core.dropClient();
                core.retryLater();
            }
            break;
        }
    }

    static void groupChanged(AvahiEntryGroup* changed, AvahiEntryGroupState state, void* data) {
        auto& core = *static_cast<Core*>(data);
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            core.registered = true;
            if (core.onRegistered) core.onRegistered(core.name);
            break;
        case AVAHI_ENTRY_GROUP_COLLISION:
            core.takeAlternativeName();
            core.resetGroup();
            core.publish();
            break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            core.registered = false;
            core.couldNotAdvertise(errorText(avahi_client_errno(avahi_entry_group_get_client(changed))));
            break;
        case AVAHI_ENTRY_GROUP_UNCOMMITED:
        case AVAHI_ENTRY_GROUP_REGISTERING:
            break;
        }
    }

    const Log onLog;
    const double retrySeconds;
    AvahiThreadedPoll* poll = nullptr;
    AvahiTimeout* retry = nullptr;
    Registered onRegistered;
    NotAdvertised onNotAdvertised;
    // Why the daemon cannot be had; none while the client runs.
    std::optional<std::string> trouble;
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;
    std::optional<Service> wanted;
    std::string name;
    bool registered = false;
    bool saidUnavailable = false;
};

namespace {

// Holds Avahi's loop lock for one step; no lock without a running loop.
class LoopLock {
  public:
    explicit LoopLock(AvahiThreadedPoll* poll) : poll_(poll) {
        if (poll_) avahi_threaded_poll_lock(poll_);
    }
    ~LoopLock() {
        if (poll_) avahi_threaded_poll_unlock(poll_);
    }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

  private:
    AvahiThreadedPoll* poll_;
};

} // namespace

AvahiAdvertiser::AvahiAdvertiser(Log onLog, double retrySeconds)
    : core_(std::make_unique<Core>(std::move(onLog), retrySeconds)) {
    core_->poll = avahi_threaded_poll_new();
    if (!core_->poll) {
        core_->unavailable(eventLoopFailed);
        return;
    }
    core_->connect();
    if (avahi_threaded_poll_start(core_->poll) < 0) {
        if (core_->retry) avahi_threaded_poll_get(core_->poll)->timeout_free(core_->retry);
        if (core_->client) avahi_client_free(core_->client);
        core_->client = nullptr;
        core_->group = nullptr;
        avahi_threaded_poll_free(core_->poll);
        core_->poll = nullptr;
        core_->unavailable(eventLoopFailed);
    }
}

AvahiAdvertiser::~AvahiAdvertiser() {
    if (!core_->poll) return;
    avahi_threaded_poll_stop(core_->poll);
    if (core_->retry) avahi_threaded_poll_get(core_->poll)->timeout_free(core_->retry);
    if (core_->client) avahi_client_free(core_->client); // frees its group, which withdraws the service
    avahi_threaded_poll_free(core_->poll);
}

std::string AvahiAdvertiser::instanceName(const std::string& name) {
    if (name.size() <= longestInstanceName) return name;
    std::string cut;
    for (const std::string& character : support::graphemeClusters(name)) {
        if (cut.size() + character.size() > longestInstanceName) break;
        cut += character;
    }
    return cut;
}

void AvahiAdvertiser::advertise(const Service& service, Registered registered, NotAdvertised notAdvertised) {
    if (!core_->poll) {
        if (notAdvertised) notAdvertised(eventLoopFailed);
        return;
    }
    LoopLock lock(core_->poll);
    core_->wanted = service;
    core_->name = instanceName(service.name);
    core_->onRegistered = std::move(registered);
    core_->onNotAdvertised = std::move(notAdvertised);
    core_->resetGroup();
    core_->publish();
    if (core_->trouble) core_->notOutThere(*core_->trouble);
}

void AvahiAdvertiser::withdraw() {
    if (!core_->poll) return;
    LoopLock lock(core_->poll);
    core_->wanted.reset();
    core_->onRegistered = nullptr;
    core_->onNotAdvertised = nullptr;
    core_->resetGroup();
}

std::optional<std::string> AvahiAdvertiser::advertisedName() const {
    if (!core_->poll) return std::nullopt;
    LoopLock lock(core_->poll);
    if (!core_->wanted || !core_->registered) return std::nullopt;
    return core_->name;
}

} // namespace quenmire::system
