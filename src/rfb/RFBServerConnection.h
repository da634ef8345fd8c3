#pragma once

#include "rfb/ClipboardExchange.h"
#include "rfb/FramebufferUpdate.h"
#include "rfb/ServedDesktop.h"
#include "support/Clock.h"
#include "support/RandomBytes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace quenmire::support {
class JobQueue;
}

namespace quenmire::rfb {

class ByteStream;
class Clipboard;
class FrameGeneration;
class FramebufferSource;
class HandshakeWatch;
class InputSink;
class OwnPointer;
class PasswordAttempts;
class RFBError;
class SharedUpdateWork;
class UpdateComposer;
class UpdateQueue;
class VNCAuthenticator;
class ViewerInput;
enum class HandshakeStep;
struct Encodings;
struct PixelFormat;
struct UpdateMessage;
struct ViewerMessage;

// One viewer's RFB session (versions 3.3, 3.7 and 3.8, server side) over a
// ByteStream: the version and security handshake, ClientInit and ServerInit,
// then the viewer's messages and the answers to its update requests until
// the connection ends.
//
// `run()` is called once, on a thread of the owner's; it returns or throws
// only when the session is over. When the stream reads while it writes, a
// reader thread applies key, pointer and clipboard messages at once and
// passes update messages to the answering loop through an UpdateQueue.
// That reader is never cancelled: it shares ownership of the stream, the
// input and the queue, drops what it reads after serving has ended, and
// stops at its next failed read. The owner ends it by closing the stream
// once `run()` has returned; destroying the session closes the stream too
// when the reader still runs, and waits for the reader to stop. So the
// session must not be destroyed from inside its own input sink, clipboard
// or hooks.
//
// The session never closes the stream while it runs. Everything but the
// reader runs on the thread that called `run()`; the accessors below may be
// read once `run()` has returned.
class RFBServerConnection {
  public:
    using UpdateMessage = rfb::UpdateMessage;
    using Encodings = rfb::Encodings;
    using Action = std::function<void()>;

    // The longest clipboard text that the listener lets a session accept
    // from its viewer or send to it.
    static constexpr std::size_t defaultMaxClipboardBytes = ClipboardExchange::defaultMaxBytes;

    // What a session is built from. The owner gives every part; null or
    // empty means absent.
    struct Setup {
        // The transport; required.
        std::shared_ptr<ByteStream> stream;
        // What the viewer is served: frames, desktop size and name (the
        // source is required), the sink whose `forViewer()` its key and
        // pointer events go to, and the clipboard text in both directions.
        ServedDesktop desktop;
        // Present: VNC Authentication is required. Absent: security type None.
        std::shared_ptr<const VNCAuthenticator> authenticator;
        // Longest clipboard text accepted from the viewer and sent to it.
        std::size_t maxClipboardBytes = defaultMaxClipboardBytes;
        // Log lines of the session: a clipboard text too long to send.
        std::function<void(const std::string& line)> onLog;
        // Present: the viewer is told this right after the version exchange,
        // and the connection ends.
        std::optional<std::string> refusal;
        // This connection's view of the wrong-password throttle.
        std::shared_ptr<PasswordAttempts> attempts;
        // This connection's handshake deadlines and slot.
        std::shared_ptr<HandshakeWatch> watch;
        // Called once, after ServerInit has been written, on run()'s thread.
        Action onEstablished;

        // Whether rectangles may go out as ZRLE to a viewer that lists it;
        // off by default, when Hextile and Raw serve every viewer.
        bool sendsZRLE = false;
        // Most rectangles in one update; past it the whole picture goes
        // instead (in bands where ZRLE is used), after the pointer shape.
        int rectangleLimit = FramebufferUpdate::largestRectangleCount;
        // Monotonic seconds, for the answering loop's looks.
        support::Clock uptime = support::uptimeSeconds;
        // The VNC Authentication challenge comes from here.
        support::RandomSource randomBytes = support::systemRandomBytes;
        // Runs the time-outs of the update queues' waits; required. One
        // serial queue ("update-waits") serves every session of a program.
        std::shared_ptr<support::JobQueue> updateWaits;
        // Where the sessions that show one source share the work of each
        // frame (change detection, encoded rectangles); none: this session
        // works alone.
        std::shared_ptr<SharedUpdateWork> updateWork;
    };

    // Performs no I/O: reads the source's change counter once and asks the
    // input sink for this viewer's sink once. Throws std::invalid_argument
    // when the stream, the source or `updateWaits` is missing.
    explicit RFBServerConnection(Setup setup);
    ~RFBServerConnection();

    RFBServerConnection(const RFBServerConnection&) = delete;
    RFBServerConnection& operator=(const RFBServerConnection&) = delete;

    // The whole session: handshake, then serving until the connection ends,
    // then every key and button the viewer holds is released. Throws what
    // ended it: an RFBError, the stream's own error unchanged, or
    // support::RandomBytesError when no challenge could be made. An error
    // during the handshake calls neither `onEstablished` nor `releaseAll()`.
    void run();

    // The minor version a viewer's 12-byte version line is served with: 8
    // for 3.8, 7 for 3.7, 3 for any other well-formed version (3.889 and 4.0
    // included). Throws RFBError::badClientVersion unless the bytes are "RFB
    // ", three digits, ".", three digits and a line feed.
    static int handshakeMinor(std::span<const std::uint8_t> clientVersion);

    // The pixel format and encodings the viewer chose, and the framebuffer
    // size it was last told.
    const PixelFormat& format() const;
    Encodings encodings() const;
    int framebufferWidth() const;
    int framebufferHeight() const;

  private:
    // Handshake (RFBServerConnectionHandshake.cpp).
    int handshakeVersion();
    [[noreturn]] void refuse(const std::string& reason, int clientMinor, const RFBError& because);
    void negotiateVNCAuth(int clientMinor, const VNCAuthenticator& authenticator);
    void negotiateNone(int clientMinor);
    void readClientInit();
    void sendServerInit();
    void waiting(HandshakeStep step);
    void send(const std::vector<std::uint8_t>& message);
    std::vector<std::uint8_t> readExactly(std::size_t count);

    // Viewer messages and serving (RFBServerConnectionServing.cpp).
    ViewerMessage readMessage();
    void apply(ViewerMessage message);
    void adopt(const UpdateMessage& message);
    void sendClipboardIfChanged();
    // After a wait that a change of the clipboard may have ended: the same,
    // when its change counter has moved since the last look.
    void sendClipboardIfCounted();
    [[noreturn]] void serveAlongside();
    [[noreturn]] void serveInTurn();

    // Answering update requests (RFBServerConnectionAnswering.cpp).
    // serveAlongside() runs answer() over the reader's queue until the
    // queue is drained, adopting formats and encodings as they come and
    // answering each request at once when an update is owed, else through
    // waitForChange(), which keeps the request pending until the picture
    // changes or another kind of message arrives. A clipboard with a change
    // counter is watched all along, so its text goes out whenever it
    // changes, with or without a request in hand. serveInTurn() calls
    // answerInTurn() for each request after sending changed clipboard text;
    // it writes exactly one update within about 33 ms of waiting.
    void answer(UpdateQueue& queue);
    void waitForChange(UpdateQueue& queue);
    void answerInTurn(bool incremental);
    // How long a wait for a change lasts before the clipboard is looked at
    // again, or the viewer's own last pointer move is old enough that it
    // is to be shown the pointer; none when nothing but a change wakes it.
    std::optional<double> idleWait() const;
    // The monotonic clock in whole nanoseconds (0 before its start).
    std::uint64_t uptimeNanoseconds() const;
    std::int64_t comparisonsMade() const;

    // Writes the update a request is owed, if any (UpdateComposer); true
    // when a message was written.
    bool sendUpdateIfOwed(bool incremental);
    // Writes the update that `compose(incremental)` makes; false only when
    // an incremental request found nothing to send.
    bool sendFramebufferUpdate(bool incremental);

    // The parts given.
    const std::shared_ptr<ByteStream> stream_;
    const std::shared_ptr<FramebufferSource> source_;
    const std::shared_ptr<const VNCAuthenticator> authenticator_;
    const std::size_t maxClipboardBytes_;
    const std::optional<std::string> refusal_;
    const std::shared_ptr<PasswordAttempts> attempts_;
    const std::shared_ptr<HandshakeWatch> watch_;
    const Action onEstablished_;
    const support::Clock uptime_;
    const support::RandomSource randomBytes_;
    const std::shared_ptr<support::JobQueue> updateWaits_;

    // Where the viewer's own pointer events put the pointer, and when:
    // recorded by the reader as it applies them, judged as updates are
    // composed.
    const std::shared_ptr<OwnPointer> ownPointer_;

    // Shared with the reader thread, which may outlive serving: the clipboard
    // text both ways, and the gate of the viewer's input.
    const std::shared_ptr<ClipboardExchange> clipboard_;
    const std::shared_ptr<ViewerInput> viewerInput_;

    // What the viewer is sent of the source's frames, with the pixel format
    // and encodings it chose: used only by the thread that answers update
    // requests, so it needs no lock.
    const std::unique_ptr<UpdateComposer> updates_;
    // The source's change counter, read once at construction.
    const std::shared_ptr<FrameGeneration> changes_;
    // The clipboard's change counter, read once at construction; with it
    // (or without a clipboard) a session waiting for a change needs no
    // timer: both counters wake it.
    const std::shared_ptr<FrameGeneration> clipboardChanges_;
    // The clipboard's change count when its text was last looked at.
    std::uint64_t clipboardChangesSeen_ = 0;
    // Look interval of the answering loop while the source has a change
    // counter and the clipboard is looked at on a timer.
    double idleLookSeconds_ = 0.1;
    // Least spacing after a look that found no change.
    double fruitlessLookSeconds_ = 1.0 / 30.0;

    // Set by the first run(); a session runs once.
    bool started_ = false;
    // Reads the viewer's messages while serving alongside.
    std::jthread reader_;
};

} // namespace quenmire::rfb
