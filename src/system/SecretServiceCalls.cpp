#include "system/SecretServiceCalls.h"

#include "password/FallbackPasswordStore.h"
#include "password/KeyringAnswer.h"
#include "password/PasswordFileStore.h"
#include "password/SecretServicePasswordStore.h"
#include "password/ServerPasswordFile.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quenmire::system {

using password::FallbackPasswordStore;
using password::KeyringAnswer;
using password::PasswordFileStore;
using password::SecretItemAttributes;
using password::SecretItemCalls;
using password::SecretItemQuery;
using password::SecretServicePasswordStore;
using password::SecretStoreChoice;
using password::SharingPasswordStore;

namespace {

const SecretSchema& itemSchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "com.quenmirelabs.viewer.server";
        // Items stored by other tools under the same attributes count too.
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return schema;
}

// One call with a cancellable that a watchdog cancels once `timeLimit`
// seconds have passed.
class TimeLimit {
  public:
    explicit TimeLimit(double seconds) : cancellable_(g_cancellable_new()) {
        watchdog_ = std::thread([this, seconds] {
            std::unique_lock guard(lock_);
            if (!finished_.wait_for(guard, std::chrono::duration<double>(seconds),
                                    [this] { return done_; })) {
                expired_ = true;
                g_cancellable_cancel(cancellable_);
            }
        });
    }
    ~TimeLimit() {
        {
            std::lock_guard guard(lock_);
            done_ = true;
        }
        finished_.notify_all();
        watchdog_.join();
        g_object_unref(cancellable_);
    }
    TimeLimit(const TimeLimit&) = delete;
    TimeLimit& operator=(const TimeLimit&) = delete;

    GCancellable* cancellable() const { return cancellable_; }
    bool expired() {
        std::lock_guard guard(lock_);
        return expired_;
    }

  private:
    GCancellable* cancellable_;
    std::mutex lock_;
    std::condition_variable finished_;
    bool done_ = false;
    bool expired_ = false;
    std::thread watchdog_;
};

// What the call was doing: a store names a collection to put the item in.
enum class Call { find, store };

// No Secret Service to ask: no session bus to reach, or nobody on it who
// serves or can be started for the name.
bool noSecretService(const GError* error) {
    if (error->domain == G_IO_ERROR)
        return error->code != G_IO_ERROR_CANCELLED && error->code != G_IO_ERROR_TIMED_OUT;
    if (error->domain != G_DBUS_ERROR) return false;
    return error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
           (error->code >= G_DBUS_ERROR_SPAWN_EXEC_FAILED && error->code <= G_DBUS_ERROR_SPAWN_NO_MEMORY);
}

// The object a call names is not there. gnome-keyring answers so for the
// default collection it has not made (and did not make when asked, its
// prompt dismissed or no prompter to show it).
bool noSuchObject(const GError* error) {
    return g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
}

KeyringAnswer statusOf(GError* error, TimeLimit& limit, Call call) {
    KeyringAnswer status = KeyringAnswer::failed;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        // Our own time limit: an unlock prompt nobody answered, as a
        // locked keyring; otherwise the user dismissed it.
        status = limit.expired() ? KeyringAnswer::locked : KeyringAnswer::declined;
    } else if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
        status = KeyringAnswer::locked;
    } else if (noSuchObject(error)) {
        status = call == Call::store ? KeyringAnswer::noCollection : KeyringAnswer::itemNotFound;
    } else if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED)) {
        status = KeyringAnswer::refused;
    } else if (noSecretService(error)) {
        status = KeyringAnswer::notAvailable;
    }
    g_error_free(error);
    return status;
}

// After a look-up or removal found nothing it could unlock: an item still
// there locked (its unlock prompt dismissed) makes `locked`, else
// `itemNotFound`. The Secret Service's own search, which neither
// unlocks nor prompts, and makes no item objects.
KeyringAnswer lockedOrNotFound(const SecretItemQuery& query, TimeLimit& limit) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, limit.cancellable(), &error);
    if (!bus) return statusOf(error, limit, Call::find);
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "service", query.service.c_str());
    g_variant_builder_add(&attributes, "{ss}", "account", query.account.c_str());
    GVariant* found = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
        "SearchItems", g_variant_new("(a{ss})", &attributes), G_VARIANT_TYPE("(aoao)"),
        G_DBUS_CALL_FLAGS_NONE, -1, limit.cancellable(), &error);
    g_object_unref(bus);
    if (!found) return statusOf(error, limit, Call::find);
    GVariant* locked = g_variant_get_child_value(found, 1);
    const bool anyLocked = g_variant_n_children(locked) > 0;
    g_variant_unref(locked);
    g_variant_unref(found);
    return anyLocked ? KeyringAnswer::locked : KeyringAnswer::itemNotFound;
}

SecretItemCalls::Found lookup(const SecretItemQuery& query, double timeLimit) {
    TimeLimit limit(timeLimit);
    GError* error = nullptr;
    SecretValue* value =
        secret_password_lookup_binary_sync(&itemSchema(), limit.cancellable(), &error, "service",
                                           query.service.c_str(), "account", query.account.c_str(), nullptr);
    if (error) return {statusOf(error, limit, Call::find), std::nullopt};
    if (!value) return {lockedOrNotFound(query, limit), std::nullopt};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string data(bytes ? bytes : "", bytes ? length : 0);
    secret_value_unref(value);
    return {KeyringAnswer::ok, std::move(data)};
}

KeyringAnswer store(const SecretItemQuery& query, const SecretItemAttributes& attributes, double timeLimit) {
    TimeLimit limit(timeLimit);
    GError* error = nullptr;
    SecretValue* value =
        secret_value_new(attributes.data.data(), static_cast<gssize>(attributes.data.size()), "text/plain");
    gboolean stored = secret_password_store_binary_sync(
        &itemSchema(), SECRET_COLLECTION_DEFAULT, attributes.label.c_str(), value, limit.cancellable(),
        &error, "service", query.service.c_str(), "account", query.account.c_str(), nullptr);
    secret_value_unref(value);
    if (error) return statusOf(error, limit, Call::store);
    return stored ? KeyringAnswer::ok : KeyringAnswer::declined;
}

KeyringAnswer clear(const SecretItemQuery& query, double timeLimit) {
    TimeLimit limit(timeLimit);
    GError* error = nullptr;
    gboolean removed =
        secret_password_clear_sync(&itemSchema(), limit.cancellable(), &error, "service",
                                   query.service.c_str(), "account", query.account.c_str(), nullptr);
    if (error) return statusOf(error, limit, Call::find);
    // Locked items are left in place, and count as not removed.
    const KeyringAnswer left = lockedOrNotFound(query, limit);
    if (left != KeyringAnswer::itemNotFound) return left;
    return removed ? KeyringAnswer::ok : KeyringAnswer::itemNotFound;
}

} // namespace

SecretItemCalls SecretServiceCalls::make(double timeLimit) {
    return SecretItemCalls{
        [timeLimit](const SecretItemQuery& query) { return lookup(query, timeLimit); },
        [timeLimit](const SecretItemQuery& query, const SecretItemAttributes& attributes) {
            return store(query, attributes, timeLimit);
        },
        [timeLimit](const SecretItemQuery& query, const SecretItemAttributes& changes) {
            return store(query, changes, timeLimit);
        },
        [timeLimit](const SecretItemQuery& query) { return clear(query, timeLimit); },
    };
}

std::shared_ptr<SharingPasswordStore> linuxPasswordStore(const support::Environment& environment) {
    std::optional<std::string> path = password::ServerPasswordFile::path(environment);
    if (!path) {
        throw password::ServerPasswordFile::Problem(password::ServerPasswordFile::Problem::Unreadable{
            "~/.config/quenmire/password", "no home folder was found"});
    }
    // The file takes over wherever the keyring cannot keep the item, and is
    // where `quenmire-server --setup` puts the password.
    return std::make_shared<FallbackPasswordStore>(
        std::make_shared<SecretServicePasswordStore>(
            SecretStoreChoice::fileBased(), SecretServicePasswordStore::service,
            SecretServicePasswordStore::account, SecretServicePasswordStore::label,
            SecretServiceCalls::make()),
        std::make_shared<PasswordFileStore>(*path));
}

} // namespace quenmire::system
