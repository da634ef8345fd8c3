/*
 * Builds the input and the clipboard that the desktop sharer drives, and reads how long the input
 * waits for its X server. The input's reopen callback and the sharer's abandon callback share one
 * record of the newest connection, so that giving up reaches whichever connection is current and
 * stops later ones. The clipboard keeps a single connection for its whole life, so its callbacks
 * capture that one directly.
 */
#include "x11/X11DesktopOpeners.h"

#include "x11/X11Clipboard.h"
#include "x11/XTestInput.h"
#include "x11/XTestPoster.h"

#include <charconv>
#include <mutex>
#include <system_error>

namespace quenmire::x11 {

using desktop::LinuxDesktopSharer;

XTestInputTiming XTestInputTiming::from(const support::Environment& environment,
                                        const std::function<void(const std::string& line)>& log) {
    XTestInputTiming timing;
    const auto set = environment.find(giveUpVariable);
    if (set == environment.end()) return timing;
    const std::string& text = set->second;
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The number has to fill the whole text: "5s" is turned away although from_chars reads its 5.
    // A NaN fails the range test too.
    if (error == std::errc() && end == text.data() + text.size() && seconds >= 0.1 && seconds <= 3600) {
        timing.giveUpSeconds = seconds;
    } else if (log) {
        log(std::string(giveUpVariable) + "=\"" + text + "\" is not a number of seconds from 0.1 to 3600; " +
            "keyboard and mouse give an X display that does not answer 10 s");
    }
    return timing;
}

namespace {

// The input's connection as it is now (the poster opens a fresh one when one
// is lost), and whether its X server was given up: then no fresh one opens.
class InputConnections {
  public:
    using Open = std::function<std::shared_ptr<X11Connection>(const X11Connection::Options&)>;

    explicit InputConnections(Open open) : open_(std::move(open)) {}

    std::shared_ptr<X11Connection> open(const X11Connection::Options& options) {
        {
            std::lock_guard guard(lock_);
            if (abandoned_) throw X11Error("the X server was given up");
        }
        // Opened outside the lock, because this may wait for the server and abandon() must not
        // wait behind it. The flag is therefore looked at again afterwards.
        auto connection = open_(options);
        std::lock_guard guard(lock_);
        // abandon() may have run during the open, when latest_ did not name this connection yet,
        // so it is given up here.
        if (abandoned_) connection->abandon();
        latest_ = connection;
        return connection;
    }
    void abandon() {
        std::shared_ptr<X11Connection> latest;
        {
            std::lock_guard guard(lock_);
            abandoned_ = true;
            latest = latest_.lock();
        }
        if (latest) latest->abandon();
    }

  private:
    const Open open_;
    std::mutex lock_; // guards the fields below
    bool abandoned_ = false;
    // Weak, so that this record does not keep alive a connection the poster has let go.
    std::weak_ptr<X11Connection> latest_;
};

} // namespace

LinuxDesktopSharer::Input
openXTestInput(const std::function<std::shared_ptr<X11Connection>(const X11Connection::Options&)>& open,
               std::function<void(const std::string& line)> log, XTestInputTiming timing) {
    auto connections = std::make_shared<InputConnections>(open);
    auto connection = connections->open(X11Connection::Options{});
    // Read now, because the connection is moved into the poster below.
    const auto owner = connection->owner();
    XTestPoster::Options options;
    options.stuckLimit = timing.giveUpSeconds;
    options.reopen = [connections, answer = timing.reopenAnswerSeconds] {
        return connections->open(X11Connection::Options{.answerSeconds = answer});
    };
    options.log = std::move(log);
    auto input = std::make_shared<XTestInput>(std::make_unique<XTestPoster>(std::move(connection), options));
    // Closing the input lets the poster go, which closes its connection.
    return {input, owner, [input] { input->close(); }, [connections] { connections->abandon(); }};
}

LinuxDesktopSharer::SharedClipboard openX11Clipboard(std::shared_ptr<X11Connection> connection) {
    auto clipboard = std::make_shared<X11Clipboard>(connection);
    return {clipboard, connection->owner(),
            [clipboard, connection] {
                // The clipboard stops while the connection it works over is still open.
                clipboard->stop();
                connection->close();
            },
            [connection] { connection->abandon(); }};
}

} // namespace quenmire::x11
