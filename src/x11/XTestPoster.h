#pragma once

#include "support/WakeEvent.h"
#include "x11/InputPostBacklog.h"
#include "x11/InputPoster.h"
#include "x11/StuckCallWatch.h"
#include "x11/X11Connection.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

namespace quenmire::x11 {

// Posts keys, buttons and motion to an X server through the XTest
// extension, on a connection of its own: it reads every event that comes on
// it (to follow keyboard map and layout changes and the screen's size), so
// the connection must not be shared with anything that waits for events.
//
// The keyboard is followed from the server's notices on the connection,
// without asking per key: changes of the map, the compatibility map and the
// keyboard (core and keyboard-extension ones) make the next keyboardMap()
// read them, and the modifiers and group come with the state notices. A
// notice is sent with the number of the last request of this connection
// that the server had taken, so one sent amid a stroke (Shift pressed for a
// capital, not yet let go) is passed over; after a key that leaves the
// state changed (a viewer's Shift, Caps Lock), keyboardState() asks the
// server once, which also brings in every notice sent before.
//
// A call that waits on the server for longer than `stuckLimit` seconds (a
// reply that never comes, a server that stops reading) gives the
// connection up, as if it were lost, so that no viewer's input waits for
// ever. After a connection is given up or lost, a thread of the poster's
// own opens a fresh one with `reopen`, again and again until the server
// answers, and reads the keyboard anew there (the keys bound meanwhile stay
// bound on the server, and XTestInput gives them back through it).
// Meanwhile the reads answer what the server last told, and what is posted
// waits in an InputPostBacklog of `backlogBound` events, posted on the fresh
// connection as soon as it opens, so that input sent while the server does
// not answer arrives once it does: past the bound it is dropped, and the
// count said in the log. Without `reopen`, input stays dropped and the
// reads answer as InputPoster says. The loss, and what came of reopening,
// is said once each in the log.
//
// Once told whom to tell of the modifiers' changes, a thread of the
// poster's own waits on the connection and takes in the notices as they
// come, so that a change no call here brings in (the person at the
// computer pressing Control and Alt while the viewers are still) is told at
// once. Replies may bring notices with them, which are taken in after
// each; a notice that Xlib reads off the connection while it flushes (to
// keep the connection moving) is taken in at the next call here that reads
// the events, or when the next event comes.
//
// Threads: one thread at a time (XTestInput's lock); the reopening and the
// noticing threads take the poster's own lock.
class XTestPoster final : public InputPoster {
  public:
    using Open = std::function<std::shared_ptr<X11Connection>()>;
    using Log = std::function<void(const std::string& line)>;

    struct Options {
        double stuckLimit = 10.0;
        // A fresh connection to the same display; throws X11Error. Its wait
        // for an answer bounds how long the poster's end may wait on it.
        Open reopen;
        // Seconds between the starts of two tries to reopen, at least.
        double reopenEvery = 0.5;
        std::size_t backlogBound = InputPostBacklog::defaultBound;
        Log log;
    };

    // Throws X11Error when the server has no XTest or no keyboard extension.
    explicit XTestPoster(std::shared_ptr<X11Connection> connection);
    XTestPoster(std::shared_ptr<X11Connection> connection, Options options);
    ~XTestPoster() override;

    XTestPoster(const XTestPoster&) = delete;
    XTestPoster& operator=(const XTestPoster&) = delete;

    void onModifiersChanged(std::function<void()> told) override;
    std::shared_ptr<const KeyboardMap> keyboardMap() override;
    KeyboardState keyboardState() override;
    void remapKey(int keycode, std::uint32_t keysym) override;
    ScreenSize screenSize() override;
    void key(int keycode, bool down) override;
    void stroke(const std::vector<KeyAction>& actions) override;
    void button(int button, bool down) override;
    void motion(int x, int y) override;
    void flush() override;

  private:
    using Clock = std::chrono::steady_clock;

    // Runs `body` on the connection, watched; false when the connection is
    // lost (before or during the call), which is then noted.
    template <class Body> bool use(Body&& body);
    // Posts `event` now, or keeps it while a fresh connection is awaited.
    void post(const InputPostBacklog::Event& event);
    void postOn(_XDisplay* display, const InputPostBacklog::Event& event);
    // Whether a fresh connection is awaited: the last one is lost and
    // `reopen` can open another.
    bool awaitingFresh() const { return lost_ && options_.reopen; }
    // Takes `connection` in: asks for the notices, forgets what the last
    // one told. Throws X11Error.
    void start(std::shared_ptr<X11Connection> connection);
    // Says once that the connection is lost, and wakes the reopening.
    void noteLoss();
    // The reopening thread: opens fresh connections while the last one is
    // lost, and posts the backlog on the first that opens.
    void reopenWhileLost(const std::stop_token& stop);
    // With the lock held: the fresh connection taken in and the backlog
    // posted on it; false when that failed, with `failure` saying why.
    bool takeFresh(std::shared_ptr<X11Connection> fresh, std::string& failure);
    // The noticing thread: takes in the events as they come on the
    // connection in use, and tells of the modifiers' changes.
    void noticeWhileOpen(const std::stop_token& stop);
    void say(const std::string& line) const;
    // Takes in the events that came (those read already, or also those
    // waiting on the connection when `read`), noting map, state and size
    // changes.
    void drainEvents(_XDisplay* display, bool read);
    // The effect of the key, at its strongest level, in the group in effect.
    KeyboardMap::Effect effectOf(int keycode) const;

    const Options options_;
    // Guards everything below but `watched_` and `gaveUp_`: the calls come
    // one at a time, the reopening thread at any time.
    std::mutex mutex_;
    std::condition_variable_any lossOrStop_;
    std::shared_ptr<X11Connection> connection_;
    // The connection again, for the watch to give up (X11Connection::abandon)
    // while a call waits on it with `mutex_` held. Replaced with the
    // connection, under its own lock, which the watch takes; both outlive
    // the watch.
    std::mutex socketMutex_;
    std::shared_ptr<X11Connection> watched_;
    bool gaveUp_ = false;
    StuckCallWatch watch_;
    // The connection is lost, given up or closed (a fresh one that failed
    // at once); whether that is told, and whether the failure to reopen is.
    bool lost_ = false;
    bool lossSaid_ = false;
    bool failureSaid_ = false;
    InputPostBacklog backlog_;
    int keyboardEvents_ = 0;
    ScreenSize size_;

    std::shared_ptr<const KeyboardMap> map_;
    bool mapChanged_ = true;
    // The number of the request that last read the map: notices older than
    // it are in the map already (our own bindings' among them).
    unsigned long mapSerial_ = 0;

    // The state as the server last told it, and the number of the last
    // request of ours it had taken then.
    KeyboardState state_;
    unsigned long stateSerial_ = 0;
    // A key posted since may have changed it; the number of the last such
    // key's request.
    bool stateUnsure_ = true;
    unsigned long unsureSince_ = 0;
    // Request numbers of strokes, first to last: notices sent amid them.
    std::deque<std::pair<unsigned long, unsigned long>> strokes_;

    // Whom to tell of the modifiers' changes; one taken in and not yet told.
    std::function<void()> modifiersTold_;
    bool modifiersChanged_ = false;
    // Counts the connections taken in, for the noticing thread to see a
    // fresh one.
    std::uint64_t connections_ = 0;
    // Rung at a change to tell, a fresh connection and the stop.
    const support::WakeEvent noticeWake_;

    // Last: stopped and joined first.
    std::jthread reopening_;
    std::jthread noticing_;
};

} // namespace quenmire::x11
