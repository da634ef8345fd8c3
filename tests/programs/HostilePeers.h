#pragma once

#include "WireClients.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ProgramTests {

// The peers of the hostile soak, each a loop that runs on a thread of its own
// against a server on 127.0.0.1 until the shared deadline, and what they saw.
//
// Every loop takes the shared Tally by shared_ptr and writes only through its
// members, so it may be run on any thread.
namespace HostilePeers {

using Clock = std::chrono::steady_clock;

// What the peers saw, counted under one lock.
class Tally {
  public:
    explicit Tally(Clock::time_point until) : until_(until) {}

    bool running() const { return !stopped_ && Clock::now() < until_; }
    void stop() { stopped_ = true; }

    // One more of `kind` ("guess refused by the throttle", ...).
    void count(const std::string& kind);
    // A text the server sent that the test did not expect, or a step that
    // failed; the soak fails on any.
    void fault(const std::string& what);
    // A drop that the server saved, with what was sent for it.
    void saved(const std::string& path, const Bytes& data);
    // The updates a good viewer has read so far.
    void updates(int viewer, int count);

    // The good viewers log in one at a time, in the order of their numbers
    // (from 0), while the bad peers go on: all at once they would take every
    // handshake slot by themselves, and the server rightly gives up some of
    // them for the bad peers' newer connections. `awaitLoginTurn` returns
    // once every viewer before `viewer` has had its turn (or the soak has
    // ended), `loginTurnTaken` ends a viewer's turn.
    void awaitLoginTurn(int viewer);
    void loginTurnTaken();

    std::map<std::string, int> counts() const;
    std::vector<std::string> faults() const;
    std::map<std::string, Bytes> savedDrops() const;
    std::map<int, int> viewerUpdates() const;

  private:
    const Clock::time_point until_;
    std::atomic<bool> stopped_{false};
    mutable std::mutex lock_;
    std::map<std::string, int> counts_;
    std::vector<std::string> faults_;
    std::map<std::string, Bytes> saved_;
    std::map<int, int> viewerUpdates_;
    std::condition_variable turnTaken_;
    int loginTurn_ = 0;
};

using Peer = std::function<void(const std::shared_ptr<Tally>&)>;

// A libvncclient viewer from `from` that reads update after update; each
// must come within 20 seconds.
Peer goodViewer(int number, std::string from, std::string password);
// Connects to `port` and says nothing until the server closes.
Peer silentClient(std::uint16_t port, std::string from);
// Sends the RFB version line a byte every 9 seconds until the server closes.
Peer tricklingClient(std::string from);
// Guesses the viewer password from `from` again and again, over RFB or the
// file drop, and checks every answer's text.
Peer rfbGuesser(std::string from);
Peer dropGuesser(std::string from);
// Logs in, then sends random bytes until the server closes.
Peer randomTalker(std::string from, std::string password, unsigned seed);
// Logs in, asks for whole updates again and again, and never reads them.
Peer deafViewer(std::string from, std::string password);
// Offers a file, sends part of it, then closes or resets.
Peer halfDrop(std::string from, std::string password, unsigned seed);
// Drops whole files, the names hostile ones when `hostileNames`.
Peer wholeDrops(std::string from, std::string password, bool hostileNames, unsigned seed);
// Connects to `port` and resets at once, as fast as it can.
Peer resetStorm(std::uint16_t port, std::string from);

} // namespace HostilePeers

} // namespace ProgramTests
