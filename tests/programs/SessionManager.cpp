/*
 * Runs the manager's end of the X session management protocol with libSM and libICE on one
 * background thread. The constructor opens the listening sockets and a wake pipe and then starts
 * run(), which polls them together with the accepted connections. Messages read there make libSM
 * call the callbacks below, which find the shared State through the data pointer. Other threads
 * only set or read flags under the lock and ring the pipe; the sends to clients happen on the
 * protocol thread.
 */
#include "SessionManager.h"

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace ProgramTests {

// The lock guards ready, dieAsked and stop. The connections and clients belong to the protocol
// thread and need no lock: the destructor touches them only after joining it.
struct SessionManager::State {
    std::mutex lock;
    bool ready = false; // a client registered and saved itself once
    bool dieAsked = false;
    bool stop = false;
    int wake[2] = {-1, -1};
    int listenerCount = 0;
    IceListenObj* listeners = nullptr;
    std::vector<IceConn> connections;
    std::vector<SmsConn> clients;

    // Set the flag first, then ring: the byte stays in the pipe until read, so a ring that comes
    // before poll() still wakes it.
    void ring() {
        char byte = 1;
        [[maybe_unused]] auto written = ::write(wake[1], &byte, 1);
    }
};

namespace {

// Anyone on this machine may connect: the socket is the test's own.
Bool anyHost(char*) {
    return True;
}

// A client that goes away is dropped by the loop; libICE's own handler
// would end the whole test.
void ignoreBrokenConnection(IceConn) {}

// The generated ID and the previous one are both malloc'ed and owned here. The previous one is not
// looked up, so a client gets a fresh ID each time.
Status registerClient(SmsConn client, SmPointer data, char* previousId) {
    auto* state = static_cast<SessionManager::State*>(data);
    char* id = SmsGenerateClientID(client);
    SmsRegisterClientReply(client, id);
    std::free(id);
    std::free(previousId);
    // A new client saves itself once right after it registered.
    SmsSaveYourself(client, SmSaveLocal, False, SmInteractStyleNone, False);
    state->clients.push_back(client);
    return 1;
}

// Called from within IceProcessMessages, so run() must not hold the lock there: std::mutex is not
// recursive. Nothing sets ready back to false.
void saveYourselfDone(SmsConn, SmPointer data, Bool) {
    auto* state = static_cast<SessionManager::State*>(data);
    std::lock_guard guard(state->lock);
    state->ready = true;
}

// Granted at once, without waiting for other clients to finish their first phase.
void phase2(SmsConn client, SmPointer) {
    SmsSaveYourselfPhase2(client);
}

// The callback owns both the properties and their array; nothing is kept, which is why
// getProperties answers with none.
void setProperties(SmsConn, SmPointer, int count, SmProp** properties) {
    for (int i = 0; i < count; ++i)
        SmFreeProperty(properties[i]);
    std::free(properties);
}

void deleteProperties(SmsConn, SmPointer, int count, char** names) {
    for (int i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}

void getProperties(SmsConn client, SmPointer) {
    SmsReturnProperties(client, 0, nullptr);
}

void interactRequest(SmsConn, SmPointer, int) {}
void interactDone(SmsConn, SmPointer, Bool) {}
void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}

// Takes the client off the list before SmsCleanUp frees it, or a later SmsDie would use a dead
// pointer. The IceConn underneath stays in connections.
void closeConnection(SmsConn client, SmPointer data, int count, char** reasons) {
    auto* state = static_cast<SessionManager::State*>(data);
    SmFreeReasons(count, reasons);
    std::erase(state->clients, client);
    SmsCleanUp(client);
}

// The mask tells libSM which callback fields are filled in, so a callback added here needs its bit
// there too.
Status newClient(SmsConn, SmPointer data, unsigned long* mask, SmsCallbacks* callbacks, char**) {
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    callbacks->register_client = {registerClient, data};
    callbacks->interact_request = {interactRequest, data};
    callbacks->interact_done = {interactDone, data};
    callbacks->save_yourself_request = {saveYourselfRequest, data};
    callbacks->save_yourself_phase2_request = {phase2, data};
    callbacks->save_yourself_done = {saveYourselfDone, data};
    callbacks->close_connection = {closeConnection, data};
    callbacks->set_properties = {setProperties, data};
    callbacks->delete_properties = {deleteProperties, data};
    callbacks->get_properties = {getProperties, data};
    return 1;
}

} // namespace

SessionManager::SessionManager() : state_(std::make_shared<State>()) {
    char error[256] = {};
    IceSetIOErrorHandler(ignoreBrokenConnection);
    if (!SmsInitialize("quenmire-tests", "1.0", newClient, state_.get(), anyHost, sizeof error, error))
        throw std::runtime_error(std::string("no session manager: ") + error);
    if (!IceListenForConnections(&state_->listenerCount, &state_->listeners, sizeof error, error))
        throw std::runtime_error(std::string("the session manager cannot listen: ") + error);
    // Each listener gets the host check, but only the first whose ID starts with "local/" becomes
    // the address; one starting with "tcp/" is passed over.
    for (int i = 0; i < state_->listenerCount; ++i) {
        IceSetHostBasedAuthProc(state_->listeners[i], anyHost);
        char* id = IceGetListenConnectionString(state_->listeners[i]);
        if (address_.empty() && std::strncmp(id, "local/", 6) == 0) address_ = id;
        std::free(id);
    }
    if (address_.empty()) throw std::runtime_error("the session manager has no local socket");
    if (::pipe2(state_->wake, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for the session manager");
    // Started last, so the thread finds the listeners and the pipe ready.
    thread_ = std::thread([this] { run(); });
}

// The join must come before the clean-up, which reads the lists without the lock. Clients go
// before the connections they run over, and with negotiation off a close does not wait for the
// peer's consent.
SessionManager::~SessionManager() {
    {
        std::lock_guard guard(state_->lock);
        state_->stop = true;
    }
    state_->ring();
    thread_.join();
    for (SmsConn client : state_->clients)
        SmsCleanUp(client);
    for (IceConn connection : state_->connections) {
        IceSetShutdownNegotiation(connection, False);
        IceCloseConnection(connection);
    }
    IceFreeListenObjs(state_->listenerCount, state_->listeners);
    ::close(state_->wake[0]);
    ::close(state_->wake[1]);
}

// Looks at the flag every 50 ms; a limit of zero gives false without looking.
bool SessionManager::waitForClient(std::chrono::seconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard guard(state_->lock);
            if (state_->ready) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Returns before the clients are told; calls made before the thread wakes merge into one round.
void SessionManager::endSession() {
    {
        std::lock_guard guard(state_->lock);
        state_->dieAsked = true;
    }
    state_->ring();
}

void SessionManager::run() {
    State& state = *state_;
    for (;;) {
        bool die = false;
        {
            std::lock_guard guard(state.lock);
            if (state.stop) return;
            die = std::exchange(state.dieAsked, false);
        }
        if (die) {
            for (SmsConn client : state.clients)
                SmsDie(client);
        }

        // Slot 0 is the pipe, then come the listeners, then the connections: with 2 listeners,
        // first is 3 and waits[4] belongs to connections[1].
        std::vector<pollfd> waits{{state.wake[0], POLLIN, 0}};
        for (int i = 0; i < state.listenerCount; ++i)
            waits.push_back({IceGetListenConnectionNumber(state.listeners[i]), POLLIN, 0});
        for (IceConn connection : state.connections)
            waits.push_back({IceConnectionNumber(connection), POLLIN, 0});
        // There is no timeout, so only the pipe or a socket ends the wait; an interrupted poll
        // starts over and reads the flags again.
        if (::poll(waits.data(), waits.size(), -1) < 0) continue;

        if (waits[0].revents != 0) {
            char bytes[16];
            [[maybe_unused]] auto got = ::read(state.wake[0], bytes, sizeof bytes);
        }
        // Connections accepted here are appended, so the older ones keep their slots; the new ones
        // are polled from the next round.
        for (int i = 0; i < state.listenerCount; ++i) {
            if (waits[std::size_t(1 + i)].revents == 0) continue;
            IceAcceptStatus status;
            if (IceConn connection = IceAcceptConnection(state.listeners[i], &status))
                state.connections.push_back(connection);
        }
        // Broken connections are collected first, because erasing inside the loop would shift the
        // indexes that match waits to connections.
        std::vector<IceConn> gone;
        const std::size_t first = std::size_t(1 + state.listenerCount);
        for (std::size_t i = first; i < waits.size(); ++i) {
            if (waits[i].revents == 0) continue;
            IceConn connection = state.connections[i - first];
            if (IceProcessMessages(connection, nullptr, nullptr) == IceProcessMessagesIOError)
                gone.push_back(connection);
        }
        for (IceConn connection : gone) {
            // A client that simply exits never says goodbye.
            std::erase_if(state.clients, [connection](SmsConn client) {
                if (SmsGetIceConnection(client) != connection) return false;
                SmsCleanUp(client);
                return true;
            });
            std::erase(state.connections, connection);
            IceSetShutdownNegotiation(connection, False);
            IceCloseConnection(connection);
        }
    }
}

} // namespace ProgramTests
