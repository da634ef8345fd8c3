/*
 * Sets up one viewer's session and drives it from handshake to end. The constructor wires the
 * parts that the handshake, the reader and the answering loop share. run() then takes version,
 * refusal, security, ClientInit and ServerInit in that order, and serves with or without a reader
 * thread as the stream allows. Serving ends only by an exception, which run() holds while it shuts
 * the viewer's input and then rethrows.
 */
#include "rfb/RFBServerConnection.h"

#include "rfb/ByteStream.h"
#include "rfb/FrameGeneration.h"
#include "rfb/FramebufferSource.h"
#include "rfb/InputSink.h"
#include "rfb/OwnPointer.h"
#include "rfb/PasswordAttempts.h"
#include "rfb/RFBError.h"
#include "rfb/UpdateComposer.h"
#include "rfb/VNCAuthenticator.h"
#include "rfb/ViewerInput.h"

#include <stdexcept>

namespace quenmire::rfb {

namespace {

// The overloads of required() run inside the initializer list, so a missing part throws before the
// members declared after it are built.
std::shared_ptr<ByteStream> required(std::shared_ptr<ByteStream> stream) {
    if (!stream) throw std::invalid_argument("a session needs a byte stream");
    return stream;
}

std::shared_ptr<FramebufferSource> required(std::shared_ptr<FramebufferSource> source) {
    if (!source) throw std::invalid_argument("a session needs a frame source");
    return source;
}

std::shared_ptr<support::JobQueue> required(std::shared_ptr<support::JobQueue> updateWaits) {
    if (!updateWaits) throw std::invalid_argument("a session needs a queue for its update waits");
    return updateWaits;
}

} // namespace

// Members are initialized in the order the class declares them, and later ones read earlier ones:
// ownPointer_ copies uptime_ because setup.uptime has been moved from by then, and changes_ asks
// updates_. Keep the declarations in that order.
RFBServerConnection::RFBServerConnection(Setup setup)
    : stream_(required(std::move(setup.stream))), source_(required(std::move(setup.desktop.source))),
      authenticator_(std::move(setup.authenticator)), maxClipboardBytes_(setup.maxClipboardBytes),
      refusal_(std::move(setup.refusal)), attempts_(std::move(setup.attempts)),
      watch_(std::move(setup.watch)), onEstablished_(std::move(setup.onEstablished)),
      uptime_(std::move(setup.uptime)), randomBytes_(std::move(setup.randomBytes)),
      updateWaits_(required(std::move(setup.updateWaits))),
      ownPointer_(std::make_shared<OwnPointer>(uptime_)),
      clipboard_(std::make_shared<ClipboardExchange>(std::move(setup.desktop.clipboard),
                                                     setup.maxClipboardBytes, std::move(setup.onLog))),
      viewerInput_(std::make_shared<ViewerInput>(
          setup.desktop.input ? setup.desktop.input->forViewer() : nullptr, clipboard_, ownPointer_)),
      updates_(
          std::make_unique<UpdateComposer>(UpdateComposer::Setup{.source = source_,
                                                                 .updateWork = std::move(setup.updateWork),
                                                                 .sendsZRLE = setup.sendsZRLE,
                                                                 .rectangleLimit = setup.rectangleLimit,
                                                                 .ownPointer = ownPointer_})),
      changes_(updates_->changes()), clipboardChanges_(clipboard_->changes()) {}

RFBServerConnection::~RFBServerConnection() {
    // Not joinable means that no reader was started or that it has been joined already.
    if (!reader_.joinable()) return;
    // The owner is gone: a reader still blocked in a read is freed by the
    // end of the connection, and nothing it holds outlives it.
    stream_->close();
    reader_.join();
}

void RFBServerConnection::run() {
    if (started_) throw std::logic_error("an RFB session runs only once");
    // Set before the handshake, so a session whose handshake failed cannot be run again either.
    started_ = true;

    int clientMinor = handshakeVersion();
    // refuse() never returns, so a refused viewer gets no further than this.
    if (refusal_) refuse(*refusal_, clientMinor, RFBError::refused());
    if (authenticator_) {
        // The throttle is consulted only when a password is required, and before the viewer is
        // given a challenge.
        if (attempts_) {
            if (std::optional<std::string> wait = attempts_->refusedFor()) {
                refuse("Too many wrong passwords from " + attempts_->source().description() +
                           ". Try again in " + *wait + ".",
                       clientMinor, RFBError::throttled());
            }
        }
        negotiateVNCAuth(clientMinor, *authenticator_);
    } else {
        negotiateNone(clientMinor);
    }
    readClientInit();
    sendServerInit();
    // Still outside the try block: an exception from this hook leaves run() without reaching
    // viewerInput_->end().
    if (onEstablished_) onEstablished_();

    std::exception_ptr ended;
    try {
        if (stream_->readsWhileWriting()) {
            serveAlongside();
        } else {
            serveInTurn();
        }
    } catch (...) {
        // Both serving functions are [[noreturn]], so control gets past the try block only through
        // here, and `ended` is set when it is rethrown.
        ended = std::current_exception();
    }
    // Input is shut before the release, so that a reader still running can
    // press nothing after it.
    viewerInput_->end();
    std::rethrow_exception(ended);
}

const PixelFormat& RFBServerConnection::format() const {
    return updates_->format();
}

RFBServerConnection::Encodings RFBServerConnection::encodings() const {
    return updates_->encodings();
}

int RFBServerConnection::framebufferWidth() const {
    return updates_->framebufferWidth();
}

int RFBServerConnection::framebufferHeight() const {
    return updates_->framebufferHeight();
}

} // namespace quenmire::rfb
