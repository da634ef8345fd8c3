#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace quenmire::network {

// The open connections of one listener, each known by the action that ends
// it. The listener registers every connection it takes in, the connection
// takes itself out when it ends by itself, and stopping the listener ends
// all that remain. Once ended the registry refuses registrations until its
// owner reopens it, so a connection accepted while the listener stops is
// ended by whoever accepted it instead of being left open.
//
// Every member may be called from any thread. End actions run with no lock
// held, so an end action may call `remove` on the same registry.
class LiveConnections {
  public:
    using Token = std::int64_t;
    using EndAction = std::function<void()>;

    // Registers a connection's end action and returns its token (1, 2, ...;
    // never reused); none after `endAll()` until `reopen()`, in which case
    // the action is neither kept nor run and the caller ends the connection.
    std::optional<Token> add(EndAction end);
    // Takes out a connection that ended by itself without running its
    // action; an unknown token (already removed or ended) is ignored.
    void remove(Token token);
    // Ends every registered connection, each once, and refuses later
    // registrations.
    void endAll();
    // Accepts registrations again; the owner calls it when it starts
    // listening.
    void reopen();

  private:
    std::mutex lock_;
    std::map<Token, EndAction> ends_;
    Token nextToken_ = 0;
    bool stopped_ = false;
};

} // namespace quenmire::network
