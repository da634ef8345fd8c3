/*
 * Carries out the keychain calls through libsecret's blocking functions and builds the password
 * store used on Linux. `lookup`, `store` and `clear` each create a `TimeLimit`, pass its
 * cancellable to libsecret and turn the outcome into a `KeychainStatus`, with `statusOf` handling
 * errors. `make` binds the time limit into these functions. Calls share nothing here but the
 * constant schema, since each has its own watchdog thread.
 */
#include "linux/SecretServiceCalls.h"

#include "editions/PasswordFileStore.h"
#include "editions/ServerPasswordFile.h"
#include "lifecycle/FallbackPasswordStore.h"
#include "lifecycle/KeychainStatus.h"
#include "lifecycle/MacPasswordKeychain.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace RemoteFramebufferServer {

namespace {

const SecretSchema& itemSchema() {
    static const SecretSchema schema = [] {
        // Zeroed because libsecret reads the attributes up to the first one without a name, so the
        // entries left unset end the list.
        SecretSchema s{};
        s.name = "com.quenmirelabs.viewer.server";
        // Items stored by other tools under the same attributes count too.
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        // These names must match the ones passed with each call below, since libsecret checks the
        // attributes against the schema.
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
    // The thread starts in the constructor's body, when the lock, the condition and the flags it
    // uses already exist.
    explicit TimeLimit(double seconds) : cancellable_(g_cancellable_new()) {
        watchdog_ = std::thread([this, seconds] {
            std::unique_lock guard(lock_);
            // False only if the time ran out with `done_` still unset. The predicate is also
            // checked before waiting, so a call that finishes before the watchdog gets here is not
            // missed.
            if (!finished_.wait_for(guard, std::chrono::duration<double>(seconds), [this] { return done_; })) {
                // Set before cancelling, so that when the call returns as cancelled, `expired`
                // already tells a timeout from a dismissed prompt.
                expired_ = true;
                g_cancellable_cancel(cancellable_);
            }
        });
    }
    ~TimeLimit() {
        {
            // Changing the flag under the lock keeps the notification from falling between the
            // watchdog's check and its wait, which would delay the join until the time limit.
            std::lock_guard guard(lock_);
            done_ = true;
        }
        finished_.notify_all();
        // Joined before the cancellable is released, because the watchdog may still be cancelling
        // it.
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

// Takes over `error` and frees it, so callers must not use it afterwards. `limit` must be the one
// whose cancellable the failed call was given.
std::int32_t statusOf(GError* error, TimeLimit& limit) {
    // The answer for every error not matched below, such as a secret service that cannot be
    // reached.
    std::int32_t status = KeychainStatus::notAvailable;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        // Our own time limit: an unlock prompt nobody answered, as a
        // locked keychain; otherwise the user dismissed it.
        status = limit.expired() ? KeychainStatus::interactionNotAllowed : KeychainStatus::userCanceled;
    } else if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
        status = KeychainStatus::interactionNotAllowed;
    } else if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT)) {
        status = KeychainStatus::itemNotFound;
    } else if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED)) {
        status = KeychainStatus::authFailed;
    }
    g_error_free(error);
    return status;
}

KeychainCalls::Found lookup(const KeychainQuery& query, double timeLimit) {
    TimeLimit limit(timeLimit);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(&itemSchema(), limit.cancellable(), &error, "service",
                                                            query.service.c_str(), "account",
                                                            query.account.c_str(), nullptr);
    if (error) return {statusOf(error, limit), std::nullopt};
    // libsecret reports a missing item as a null value without an error, so the error has to be
    // checked first.
    if (!value) return {KeychainStatus::itemNotFound, std::nullopt};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // The explicit length keeps zero bytes inside the password. The copy is made before the unref,
    // which may free the bytes.
    std::string data(bytes ? bytes : "", bytes ? length : 0);
    secret_value_unref(value);
    return {KeychainStatus::success, std::move(data)};
}

// libsecret replaces an item that has the same attributes, so this serves both for adding and for
// changing: adding reports no duplicate, and changing an item that does not exist creates it.
std::int32_t store(const KeychainQuery& query, const KeychainAttributes& attributes, double timeLimit) {
    TimeLimit limit(timeLimit);
    GError* error = nullptr;
    // libsecret copies the bytes, given with their length, so the data needs no terminator.
    SecretValue* value = secret_value_new(attributes.data.data(), static_cast<gssize>(attributes.data.size()),
                                          "text/plain");
    gboolean stored = secret_password_store_binary_sync(
        &itemSchema(), SECRET_COLLECTION_DEFAULT, attributes.label.c_str(), value, limit.cancellable(), &error,
        "service", query.service.c_str(), "account", query.account.c_str(), nullptr);
    // Released before the outcome is looked at, so that both returns below are covered.
    secret_value_unref(value);
    if (error) return statusOf(error, limit);
    return stored ? KeychainStatus::success : KeychainStatus::userCanceled;
}

std::int32_t clear(const KeychainQuery& query, double timeLimit) {
    TimeLimit limit(timeLimit);
    GError* error = nullptr;
    gboolean removed = secret_password_clear_sync(&itemSchema(), limit.cancellable(), &error, "service",
                                                  query.service.c_str(), "account", query.account.c_str(), nullptr);
    if (error) return statusOf(error, limit);
    // No error and nothing removed means that no item was cleared, which callers see as not found.
    return removed ? KeychainStatus::success : KeychainStatus::itemNotFound;
}

} // namespace

// The limit is in seconds and is copied into each function, so the result can outlive this call.
// It counts afresh for every keychain call, not for a series of them.
KeychainCalls SecretServiceCalls::make(double timeLimit) {
    return KeychainCalls{
        [timeLimit](const KeychainQuery& query) { return lookup(query, timeLimit); },
        [timeLimit](const KeychainQuery& query, const KeychainAttributes& attributes) {
            return store(query, attributes, timeLimit);
        },
        [timeLimit](const KeychainQuery& query, const KeychainAttributes& changes) {
            return store(query, changes, timeLimit);
        },
        [timeLimit](const KeychainQuery& query) { return clear(query, timeLimit); },
    };
}

std::shared_ptr<SharingPasswordStore> linuxPasswordStore(const Support::Environment& environment) {
    std::optional<std::string> path = ServerPasswordFile::path(environment);
    // The file's path is required even if the keyring would work, because the fallback store is
    // built with both.
    if (!path) {
        throw ServerPasswordFile::Problem(
            ServerPasswordFile::Problem::Unreadable{"~/.config/quenmire/password", "no home folder was found"});
    }
    // The file takes over wherever the keyring cannot keep the item, and is
    // where `quenmire-server --setup` puts the password.
    return std::make_shared<FallbackPasswordStore>(
        std::make_shared<MacPasswordKeychain>(MacSharingAtLogin::Keychain::fileBased(),
                                              MacPasswordKeychain::service, MacPasswordKeychain::account,
                                              MacPasswordKeychain::label, SecretServiceCalls::make()),
        std::make_shared<PasswordFileStore>(*path));
}

} // namespace RemoteFramebufferServer
