#pragma once

#include "rfb/ByteStream.h"
#include "rfb/ChangedAreas.h"
#include "rfb/ClipboardExchange.h"
#include "rfb/CursorShape.h"
#include "rfb/FrameBuffer.h"
#include "rfb/FrameGeneration.h"
#include "rfb/FramebufferSource.h"
#include "rfb/FramebufferUpdate.h"
#include "rfb/HandshakeWatch.h"
#include "rfb/InputSink.h"
#include "rfb/PasswordAttempts.h"
#include "rfb/PixelFormat.h"
#include "rfb/RFBError.h"
#include "rfb/Rect.h"
#include "rfb/SharedUpdateWork.h"
#include "rfb/UpdateMessage.h"
#include "rfb/UpdateQueue.h"
#include "rfb/Uses.h"
#include "rfb/VNCAuthenticator.h"
#include "rfb/ViewerInput.h"
#include "rfb/ViewerMessage.h"
#include "support/Clock.h"
#include "support/JobQueue.h"
#include "support/RandomBytes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace quenmire::rfb {

class ZRLEEncoder;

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
        // Frames, desktop size and name; required.
        std::shared_ptr<FramebufferSource> source;
        // The sink whose `forViewer()` this viewer's events go to; absent:
        // key and pointer events are dropped.
        std::shared_ptr<InputSink> input;
        // Present: VNC Authentication is required. Absent: security type None.
        std::shared_ptr<const VNCAuthenticator> authenticator;
        // Clipboard text in both directions.
        std::shared_ptr<Clipboard> clipboard;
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
        // The Ctrl+Alt+Del hook; runs on the reader's thread.
        Action onSecureAttention;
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
        // serial queue ("com.quenmirelabs.server.update-waits") serves every
        // session of a program.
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
    const PixelFormat& format() const { return format_; }
    Encodings encodings() const;
    int framebufferWidth() const { return framebufferWidth_; }
    int framebufferHeight() const { return framebufferHeight_; }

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
    // again; none when a change of it wakes the wait.
    std::optional<double> idleWait() const;
    // The monotonic clock in whole nanoseconds (0 before its start).
    std::uint64_t uptimeNanoseconds() const;
    std::int64_t comparisonsMade() const;

    // Composing updates (RFBServerConnectionUpdates.cpp).
    // Where the source says `frame` may differ from the one the viewer's
    // picture was made from; none when it cannot tell.
    std::optional<std::vector<Rect>> damageSinceSent(const FrameBuffer& frame) const;
    // The source's newest frame for an incremental update, read after the
    // change counter showed `generation`: taken once for every session at
    // that count.
    FrameBuffer latestFrame(std::uint64_t generation);
    // Whether the viewer should be sent the source's current pointer shape.
    bool owesCursor() const;
    // Sends an update unless the request is incremental and nothing can
    // have changed since the last one; true when a message was written.
    bool sendUpdateIfOwed(bool incremental);
    // Composes and writes one FramebufferUpdate; false only when an
    // incremental request found nothing to send. Throws the stream's error,
    // or an encoder's, which comes before anything of the message is written.
    bool sendFramebufferUpdate(bool incremental);
    // Tells the viewer its picture's new size, and forgets what it was sent.
    void sendDesktopSize(int width, int height, std::uint64_t generation);
    // What differs between the picture the viewer holds and `picture`, of
    // the same size, made from the source's `frame`; `work` is set to the
    // shared work of the pair when the two were compared.
    ChangedAreas changesFromHeld(const FrameBuffer& frame, const FrameBuffer& picture,
                                 std::shared_ptr<FramePairWork>& work);
    // Records `picture`, made from `frame` at `generation`, as what the viewer holds.
    void remember(const FrameBuffer& picture, const FrameBuffer& frame, std::uint64_t generation);
    // Writes one FramebufferUpdate of `changed` in `picture`, with `cursor`
    // when the viewer is owed the pointer shape; its pixels are taken from
    // `work` where other sessions share them (none: encoded here).
    void sendChanges(const FrameBuffer& picture, ChangedAreas changed, std::optional<CursorShape> cursor,
                     FramePairWork* work);
    // The session's ZRLE encoder, made on first use; null unless the viewer
    // listed ZRLE and this session may send it, and null for good once zlib
    // could not make its stream.
    ZRLEEncoder* zrleEncoder();
    // The rectangles of `picture`'s pixels that `rects` name, encoded in the
    // encoding chosen for this session: appended to `message` by this
    // session's own ZRLE stream or where nothing is shared; else encoded
    // once for all sessions that share `work` in this format and encoding,
    // and returned, to be sent after `message` as they are.
    std::shared_ptr<const FramePairWork::Bytes> appendPixels(const FrameBuffer& picture,
                                                             const std::vector<Rect>& rects,
                                                             ZRLEEncoder* zrle, FramePairWork* work,
                                                             std::vector<std::uint8_t>& message);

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
    const std::shared_ptr<SharedUpdateWork> updateWork_;

    // Shared with the reader thread, which may outlive serving: the clipboard
    // text both ways (`clipboard`, `clipboardLock`, `lastSentClipboard`,
    // `lastReadClipboard`, `normalisations`) and the input gate (`input`,
    // `inputGate`, `inputEnded`, `onSecureAttention`, `secureAttention`).
    const std::shared_ptr<ClipboardExchange> clipboard_;
    const std::shared_ptr<ViewerInput> viewerInput_;

    // The update state: used only by the thread that answers update
    // requests, so it needs no lock.
    PixelFormat format_ = PixelFormat::standard;
    // The source's change counter, read once at construction.
    const std::shared_ptr<FrameGeneration> changes_;
    // The clipboard's change counter, read once at construction; with it
    // (or without a clipboard) a session waiting for a change needs no
    // timer: both counters wake it.
    const std::shared_ptr<FrameGeneration> clipboardChanges_;
    // The clipboard's change count when its text was last looked at.
    std::uint64_t clipboardChangesSeen_ = 0;
    // Change count of the last frame sent.
    std::uint64_t sentGeneration_ = 0;
    // Look interval of the answering loop while the source has a change
    // counter and the clipboard is looked at on a timer.
    double idleLookSeconds_ = 0.1;
    // Least spacing after a look that found no change.
    double fruitlessLookSeconds_ = 1.0 / 30.0;
    // The size last told to the viewer (ServerInit, then DesktopSize).
    int framebufferWidth_ = 0;
    int framebufferHeight_ = 0;
    bool supportsDesktopSize_ = false;
    bool supportsHextile_ = false;
    bool supportsZRLE_ = false;
    // Whether this session may choose ZRLE (Setup::sendsZRLE).
    bool sendsZRLE_ = false;
    // ZRLE rectangles are cut into bands of rows.
    bool sendsZRLEByRows_ = true;
    // Edge of the square tiles of change detection, in pixels.
    int dirtyTile_ = 64;
    // Most rectangles in one update (Setup::rectangleLimit).
    int rectangleLimit_ = FramebufferUpdate::largestRectangleCount;
    // Made on first use.
    std::shared_ptr<ZRLEEncoder> zrle_;
    // The ZRLE encoder could not be made; never try again.
    bool zrleUnavailable_ = false;
    bool supportsCopyRect_ = false;
    bool supportsCursor_ = false;
    // The cursor shape last sent; forgotten at every SetEncodings.
    std::optional<CursorShape> sentCursor_;
    // The frame the viewer is known to show, and the source frame it was
    // made from.
    std::optional<FrameBuffer> lastSentFrame_;
    std::optional<FrameBuffer> lastSourceFrame_;
    // Finds the changed tiles and a scroll, with memory kept between updates.
    ChangeFinder changeFinder_;
    // The work of the last update, held until the next one so that other
    // sessions at the same frames find it done.
    std::shared_ptr<FramePairWork> sentWork_;
    // The memory each update is built in, kept from one to the next: a
    // large update then costs no new pages to be found and zeroed.
    std::vector<std::uint8_t> updateMessage_;

    // Frame comparisons made; counted by the composition, read by the
    // answering loop.
    mutable std::mutex comparisonsLock_;
    std::int64_t comparisons_ = 0;

    // Set by the first run(); a session runs once.
    bool started_ = false;
    // Reads the viewer's messages while serving alongside.
    std::jthread reader_;
};

} // namespace quenmire::rfb
