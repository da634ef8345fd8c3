/*
 * Builds the loops that load a server during a soak, and the tally they report to. Each factory
 * captures its arguments by value and returns a closure that loops while the tally is running. The
 * good viewer holds one connection throughout, while the others open a new one each round.
 * Expected outcomes go to the counts and unexpected ones to the faults, under one mutex. The good
 * viewers also hand a login turn from one to the next through a condition variable.
 */
#include "HostilePeers.h"

#include "LibVNCViewer.h"

#include <random>
#include <regex>
#include <stdexcept>
#include <thread>

namespace ProgramTests::HostilePeers {

namespace {

// Takes one generator output per byte and advances the caller's generator, so a fixed seed gives
// the same sequence of bytes on each run.
Bytes randomBytes(std::mt19937& generator, std::size_t count) {
    Bytes bytes(count);
    for (auto& byte : bytes)
        byte = std::uint8_t(generator());
    return bytes;
}

// Sleeps up to `seconds`, in short steps, while the soak runs.
void pause(const Tally& tally, double seconds) {
    auto until =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (tally.running() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Waits, while the soak runs, for the server to close `connection`; true
// when it did.
bool closedByServer(const Tally& tally, Connection& connection) {
    while (tally.running())
        if (connection.closedByPeer(0.5)) return true;
    // The soak ended first. Callers count this as a connection open at the end, not as a fault.
    return false;
}

// Both patterns are used with regex_match, so they must cover the whole text. They accept only
// 10.77.0.x, so a guesser started from another address would have its refusals recorded as faults.
const std::regex rfbThrottled(
    R"(Too many wrong passwords from 10\.77\.0\.\d+\. Try again in \d+ (second|seconds|minute|minutes)\.)");
const std::regex dropThrottled(
    R"(too many wrong passwords from 10\.77\.0\.\d+; try again in \d+ (second|seconds|minute|minutes))");

// Compared for equality in halfDrop, so a change in the server's wording turns these expected
// refusals into faults.
const std::string tooManyFromHere =
    "too many transfers from this computer at once; try again when one has finished";

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

} // namespace

void Tally::count(const std::string& kind) {
    std::lock_guard guard(lock_);
    ++counts_[kind];
}

void Tally::fault(const std::string& what) {
    std::lock_guard guard(lock_);
    faults_.push_back(what);
}

void Tally::saved(const std::string& path, const Bytes& data) {
    std::lock_guard guard(lock_);
    // emplace leaves an existing entry alone, so a repeated path keeps the bytes of the first drop
    // and adds a fault.
    if (!saved_.emplace(path, data).second) faults_.push_back("saved twice under " + path);
}

void Tally::updates(int viewer, int count) {
    std::lock_guard guard(lock_);
    // Replaces the earlier value: callers pass their running total, not an increment.
    viewerUpdates_[viewer] = count;
}

void Tally::awaitLoginTurn(int viewer) {
    // The wait releases the lock, which lets loginTurnTaken advance the turn. Viewer 0 passes at
    // once because the turn starts at 0.
    std::unique_lock guard(lock_);
    // Looks at the clock now and then, so that a soak that ends is seen.
    while (loginTurn_ < viewer && running())
        turnTaken_.wait_for(guard, std::chrono::milliseconds(100));
}

void Tally::loginTurnTaken() {
    {
        // The lock ends with this block, before the notification, so that woken viewers need not
        // wait for this thread to let go of it.
        std::lock_guard guard(lock_);
        ++loginTurn_;
    }
    // Waiters want different turn numbers. Waking just one could pick a viewer whose turn has not
    // come, leaving the right one to its 100 ms timeout.
    turnTaken_.notify_all();
}

std::map<std::string, int> Tally::counts() const {
    // The getters return copies made under the lock, so a caller can go through the result while
    // peers are still writing.
    std::lock_guard guard(lock_);
    return counts_;
}

std::vector<std::string> Tally::faults() const {
    std::lock_guard guard(lock_);
    return faults_;
}

std::map<std::string, Bytes> Tally::savedDrops() const {
    std::lock_guard guard(lock_);
    return saved_;
}

std::map<int, int> Tally::viewerUpdates() const {
    std::lock_guard guard(lock_);
    return viewerUpdates_;
}

Peer goodViewer(int number, std::string from, std::string password) {
    return [=](const std::shared_ptr<Tally>& tally) {
        tally->awaitLoginTurn(number);
        LibVNCViewer viewer(password, 5900, from);
        // Passes the turn on before looking at the result, so that a viewer that failed to log in
        // does not hold up those after it.
        tally->loginTurnTaken();
        if (!viewer.connected()) {
            tally->fault("good viewer " + std::to_string(number) + " from " + from + " could not log in");
            return;
        }
        tally->count("viewers served");
        // Enters the viewer in the map straight away, so one that logs in but never gets an update
        // shows up with 0 instead of being absent.
        tally->updates(number, 0);
        int updates = 0;
        while (tally->running()) {
            if (!viewer.nextUpdate(20)) {
                tally->fault("good viewer " + std::to_string(number) +
                             " got no update for 20 seconds after " + std::to_string(updates));
                return;
            }
            tally->updates(number, ++updates);
        }
    };
}

Peer silentClient(std::uint16_t port, std::string from) {
    return [=](const std::shared_ptr<Tally>& tally) {
        const std::string kind = port == 5900 ? "silent viewer" : "silent drop";
        while (tally->running()) {
            Connection connection(port, 30, from);
            tally->count(kind +
                         (closedByServer(*tally, connection) ? " closed by the server" : " open at the end"));
        }
    };
}

Peer tricklingClient(std::string from) {
    return [=](const std::shared_ptr<Tally>& tally) {
        const Bytes version = text("RFB 003.008\n");
        while (tally->running()) {
            Connection connection(5900, 30, from);
            std::size_t sent = 0;
            bool closed = false;
            // The check for a close is also the pause between bytes. With 12 bytes at 9 seconds
            // each, the last goes out about 108 seconds in; after that the loop only waits for the
            // close.
            while (tally->running() && !(closed = connection.closedByPeer(9))) {
                if (sent < version.size()) connection.write({version[sent++]});
            }
            tally->count(closed ? "trickler closed by the server" : "trickler open at the end");
        }
    };
}

Peer rfbGuesser(std::string from) {
    return [=](const std::shared_ptr<Tally>& tally) {
        int guess = 0;
        while (tally->running()) {
            Connection connection(5900, 30, from);
            // The rising number makes each guess a different password.
            RFBLogin login = RFBLogin::over(connection, "guess " + std::to_string(++guess));
            if (login.result == RFBLogin::Result::wrongPassword && login.reason == "Authentication failed") {
                tally->count("viewer guesses told the password is wrong");
            } else if (login.result == RFBLogin::Result::refused &&
                       std::regex_match(login.reason, rfbThrottled)) {
                tally->count("viewer guesses refused by the throttle");
                // Only refusals and faults are followed by a pause. Guesses answered as wrong go
                // on at once, which brings the throttle on quickly.
                pause(*tally, 0.5);
            } else {
                tally->fault("a viewer guess from " + from + " was answered \"" + login.reason + "\"");
                pause(*tally, 0.5);
            }
        }
    };
}

Peer dropGuesser(std::string from) {
    return [=](const std::shared_ptr<Tally>& tally) {
        int guess = 0;
        while (tally->running()) {
            FileDrop drop(5910, from);
            // Follows the same scheme as rfbGuesser, but the refusal text is read from the drop
            // object, and its wording differs from the RFB one.
            FileDrop::Login login = drop.logIn("guess " + std::to_string(++guess));
            if (login == FileDrop::Login::wrongPassword) {
                tally->count("drop guesses told the password is wrong");
            } else if (login == FileDrop::Login::refused &&
                       std::regex_match(drop.refusal().text, dropThrottled)) {
                tally->count("drop guesses refused by the throttle");
                pause(*tally, 0.5);
            } else {
                tally->fault("a drop guess from " + from + " was answered \"" + drop.refusal().text + "\"");
                pause(*tally, 0.5);
            }
        }
    };
}

Peer randomTalker(std::string from, std::string password, unsigned seed) {
    return [=](const std::shared_ptr<Tally>& tally) {
        std::mt19937 generator(seed);
        while (tally->running()) {
            Connection connection(5900, 30, from);
            if (RFBLogin::over(connection, password).result != RFBLogin::Result::accepted) {
                tally->fault("a random talker from " + from + " could not log in");
                pause(*tally, 1);
                continue;
            }
            bool closed = false;
            // At most 64 chunks of 4096 bytes, 256 KiB in all, go to one connection. A server
            // still holding it after that is counted as outlasted, which is not a fault.
            for (int chunk = 0; chunk < 64 && !closed && tally->running(); ++chunk) {
                // A failed write already counts as a close, and the second check is then skipped.
                closed = !connection.write(randomBytes(generator, 4096)) || connection.closedByPeer(0.05);
            }
            tally->count(closed ? "random talkers closed by the server" : "random talkers that outlasted");
        }
    };
}

Peer deafViewer(std::string from, std::string password) {
    return [=](const std::shared_ptr<Tally>& tally) {
        while (tally->running()) {
            Connection connection(5900, 30, from);
            if (RFBLogin::over(connection, password).result != RFBLogin::Result::accepted) {
                tally->fault("a deaf viewer from " + from + " could not log in");
                pause(*tally, 1);
                continue;
            }
            Bytes requests{2, 0, 0, 1, 0, 0, 0, 0}; // SetEncodings: Raw
            // Each entry is a 10-byte FramebufferUpdateRequest: not incremental, from 0,0, and
            // 32767 by 32767 in size. With the 8 bytes before them, the 200 requests make a single
            // write of 2008 bytes.
            for (int i = 0; i < 200; ++i)
                requests.insert(requests.end(), {3, 0, 0, 0, 0, 0, 0x7f, 0xff, 0x7f, 0xff});
            connection.write(requests);
            tally->count("deaf viewers");
            // Holds the connection open with its replies unread for up to 10 seconds, or less if
            // the soak ends.
            pause(*tally, 10);
        }
    };
}

Peer halfDrop(std::string from, std::string password, unsigned seed) {
    return [=](const std::shared_ptr<Tally>& tally) {
        std::mt19937 generator(seed);
        // Lives outside the loop so that the two endings alternate from one drop to the next.
        bool reset = false;
        while (tally->running()) {
            FileDrop drop(5910, from);
            FileDrop::Login login = drop.logIn(password);
            if (login == FileDrop::Login::refused && drop.refusal().text == tooManyFromHere) {
                // The drops it abandoned still hold their slots until the
                // receiver has read what they sent.
                tally->count("half drops told to wait for their earlier ones");
                pause(*tally, 0.5);
                continue;
            }
            if (login != FileDrop::Login::accepted) {
                tally->fault("a half drop from " + from + " could not log in: " + drop.refusal().text);
                pause(*tally, 1);
                continue;
            }
            // Offers 1,048,576 bytes, while only 300,000 are sent below, so the file is never
            // complete when the connection ends.
            auto goAhead = drop.offer("half.bin", 1 << 20);
            if (!goAhead || !goAhead->ok) {
                tally->fault("a half drop was refused: " +
                             (goAhead ? goAhead->text : std::string("no reply")));
                continue;
            }
            drop.send(randomBytes(generator, 300'000));
            // Flips first, so the first drop is reset and the second is left to close as `drop`
            // goes out of scope.
            if ((reset = !reset)) drop.reset();
            tally->count(reset ? "drops reset half-way" : "drops closed half-way");
        }
    };
}

Peer wholeDrops(std::string from, std::string password, bool hostileNames, unsigned seed) {
    // Built once and shared by the closures of every call. They only read it, so their threads
    // need no lock.
    static const std::vector<std::string> hostile = {
        "../../escape.txt",
        "/etc/passwd-copy",
        "..",
        ".",
        "a/../../b.txt",
        "..\\..\\windows.txt",
        "\x01\x02control.txt",
        "\u202Egnp.exe",
        ".bashrc",
        "CON",
        std::string(300, 'x') + ".txt",
        "line\nbreak.txt",
        "folder/",
        "r\xc3\xa9sum\xc3\xa9.pdf",
        "\xff\xfe not utf-8",
        ".quenmire-transfer-00000000-0000-4000-8000-000000000001.part",
        "",
    };
    return [=](const std::shared_ptr<Tally>& tally) {
        std::mt19937 generator(seed);
        std::size_t next = 0;
        while (tally->running()) {
            // The 17 hostile names are used in turn, and the 18th drop starts again at the first.
            // The server must then answer with a path not used before, or saved() records a fault.
            const std::string name =
                hostileNames ? hostile[next++ % hostile.size()] : "photo " + std::to_string(next++) + ".jpg";
            // The size is from 1 to 65536 bytes, so no drop is empty.
            Bytes data = randomBytes(generator, 1 + generator() % 65536);
            FileDrop drop(5910, from);
            if (drop.logIn(password) != FileDrop::Login::accepted) {
                tally->fault("a drop from " + from + " could not log in: " + drop.refusal().text);
                pause(*tally, 1);
                continue;
            }
            auto goAhead = drop.offer(name, data.size());
            // Handled before the general check because no reply is the expected result here, while
            // below it would be a fault.
            if (name.empty()) {
                // A header without a name ends the exchange without a word.
                if (goAhead) tally->fault("a drop without a name was answered " + goAhead->text);
                tally->count("drops without a name closed");
                continue;
            }
            if (!goAhead || !goAhead->ok) {
                tally->fault("a drop of \"" + name +
                             "\" was refused: " + (goAhead ? goAhead->text : "no reply"));
                continue;
            }
            drop.send(data);
            auto outcome = drop.outcome();
            if (!outcome || !outcome->ok) {
                tally->fault("a drop of \"" + name +
                             "\" was not saved: " + (outcome ? outcome->text : "no reply"));
                continue;
            }
            // On success the outcome's text is used as the path of the saved file, kept with the
            // bytes sent so that the two can be compared after the soak.
            tally->saved(outcome->text, data);
            tally->count(hostileNames ? "drops with hostile names saved" : "drops saved");
        }
    };
}

Peer resetStorm(std::uint16_t port, std::string from) {
    return [=](const std::shared_ptr<Tally>& tally) {
        const std::string kind = port == 5900 ? "resets on 5900" : "resets on 5910";
        while (tally->running()) {
            // Catching inside the loop lets the storm go on after a failed connection, with one
            // fault for each failure.
            try {
                Connection connection(port, 5, from);
                connection.reset();
                tally->count(kind);
            } catch (const std::runtime_error&) {
                tally->fault("a storm connection to " + std::to_string(port) + " found nobody answering");
            }
            // The 2 ms gap keeps each storm below 500 connections a second.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
}

} // namespace ProgramTests::HostilePeers
