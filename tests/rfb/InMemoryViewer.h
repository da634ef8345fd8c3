#pragma once

// A whole session on a thread of its own, with the test as its viewer: the
// test sends viewer messages, and each FramebufferUpdate the session writes
// is decoded into a model framebuffer as a viewer would decode it. Time is
// the session's fake clock; its waits' time-outs and, for the synthetic
// sources, their look loops run on its manual queue when the test advances
// it.

#include "SessionScripts.h"

#include "ByteReader.h"
#include "ModelFramebuffer.h"

#include "rfb/BigEndian.h"
#include "rfb/FramebufferSource.h"
#include "rfb/PixelFormat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace InMemoryViewer {

using SessionScripts::Bytes;
using TestSupport::RectHeader;

namespace Messages {

inline Bytes request(bool incremental, int width = 1, int height = 1) {
    Bytes bytes{3, static_cast<std::uint8_t>(incremental ? 1 : 0), 0, 0, 0, 0};
    bytes.push_back(static_cast<std::uint8_t>(width >> 8));
    bytes.push_back(static_cast<std::uint8_t>(width));
    bytes.push_back(static_cast<std::uint8_t>(height >> 8));
    bytes.push_back(static_cast<std::uint8_t>(height));
    return bytes;
}

inline Bytes setEncodings(const std::vector<std::int32_t>& numbers) {
    Bytes bytes{2, 0};
    quenmire::rfb::BigEndian::append<std::uint16_t>(bytes, static_cast<std::uint16_t>(numbers.size()));
    for (std::int32_t number : numbers)
        quenmire::rfb::BigEndian::append<std::uint32_t>(bytes, static_cast<std::uint32_t>(number));
    return bytes;
}

inline Bytes setPixelFormat(const quenmire::rfb::PixelFormat& format) {
    Bytes bytes{0, 0, 0, 0};
    Bytes wire = format.serialized();
    bytes.insert(bytes.end(), wire.begin(), wire.end());
    return bytes;
}

inline Bytes keyDown(std::uint32_t keysym) {
    Bytes bytes{4, 1, 0, 0};
    quenmire::rfb::BigEndian::append<std::uint32_t>(bytes, keysym);
    return bytes;
}

} // namespace Messages

// Waits in real time, up to 20 seconds, for `condition`: for what another
// thread does, never for time to pass.
inline bool eventually(const std::function<bool()>& condition) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::yield();
    }
    return true;
}

class Viewer {
  public:
    // Serving alongside (a reader thread) or in turn.
    enum class Serving { alongside, inTurn };

    // The session is built over `source`, or over the script's 4 × 2
    // counting source when none is given; `prepare` may adjust the setup
    // (a synthetic source takes the session's clock and queue from it)
    // before the session starts.
    explicit Viewer(Serving serving,
                    std::function<std::shared_ptr<quenmire::rfb::FramebufferSource>(SessionScripts::Session&)>
                        makeSource = {})
        : session(SessionScripts::noneHandshake38(),
                  {.readsWhileWriting = serving == Serving::alongside, .keepOpen = true}) {
        if (makeSource) session.setup.desktop.source = makeSource(session);
        thread_ = std::thread([this] {
            error_ = session.run();
            done_ = true;
        });
        if (!session.stream->waitForWrites(handshakeWrites)) {
            ADD_FAILURE() << "the session wrote no ServerInit";
            return;
        }
        const Bytes serverInit = session.stream->writes()[handshakeWrites - 1];
        TestSupport::ByteReader init(serverInit);
        const int width = init.u16();
        const int height = init.u16();
        model = std::make_unique<TestSupport::ModelFramebuffer>(width, height,
                                                                quenmire::rfb::PixelFormat::standard);
        consumed_ = handshakeWrites;
    }

    ~Viewer() { finish(); }

    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    void send(const Bytes& bytes) { session.stream->feed(bytes); }

    // The next FramebufferUpdate, decoded into the model; the headers of its
    // rectangles. ServerCutText on the way is kept in `cutTexts`. Fails the
    // test when none comes.
    std::vector<RectHeader> update() {
        for (;;) {
            if (!session.stream->waitForWrites(consumed_ + 1)) {
                ADD_FAILURE() << "no FramebufferUpdate came";
                return {};
            }
            Bytes message = session.stream->writes()[consumed_++];
            if (!message.empty() && message[0] == 3) {
                cutTexts.push_back(message);
                continue;
            }
            TestSupport::ByteReader reader(message);
            std::vector<RectHeader> headers;
            try {
                headers = model->decodeUpdate(reader);
                if (!reader.atEnd()) ADD_FAILURE() << reader.remaining() << " bytes after the update";
            } catch (const TestSupport::DecodeError& error) {
                ADD_FAILURE() << "the update could not be decoded: " << error.description();
            }
            return headers;
        }
    }

    // Every write since the last one consumed, without decoding them.
    std::size_t unconsumedWrites() const { return session.stream->writes().size() - consumed_; }

    // Waits until the session has begun `count` more timed waits (or look
    // loop steps) on its queue than when `mark()` was last called.
    void mark() { marked_ = session.waits->delays().size(); }
    bool awaitQueued(std::size_t count = 1) { return session.waits->waitForQueued(marked_ + count); }

    // Whether the session has ended.
    bool ended() const { return done_; }

    // The viewer closes its side; the session's error once it has ended.
    // Time moves on until then, so that a session waiting for a change in
    // turn gives up its wait.
    quenmire::rfb::RFBError finish() {
        if (thread_.joinable()) {
            session.stream->endInput();
            while (!done_) {
                session.waits->advance(1.0);
                std::this_thread::yield();
            }
            thread_.join();
        }
        return error_;
    }

    static constexpr std::size_t handshakeWrites = 4;

    SessionScripts::Session session;
    std::unique_ptr<TestSupport::ModelFramebuffer> model;
    std::vector<Bytes> cutTexts;

  private:
    std::thread thread_;
    std::atomic<bool> done_ = false;
    quenmire::rfb::RFBError error_ = quenmire::rfb::RFBError::connectionClosed();
    std::size_t consumed_ = 0;
    std::size_t marked_ = 0;
};

} // namespace InMemoryViewer
