#pragma once

// What the session tests share: byte helpers, the fixed challenge and
// password, the bytes of a plain handshake, and a session built over a
// scripted stream.

#include "rfb/BigEndian.h"
#include "rfb/Encodings.h"
#include "rfb/PasswordAuthenticator.h"
#include "rfb/PixelFormat.h"
#include "rfb/RFBError.h"
#include "rfb/RFBServerConnection.h"
#include "rfb/SharedUpdateWork.h"
#include "rfb/auth/VNCAuthResponse.h"

#include "CountingFrameSource.h"
#include "FakeClock.h"
#include "Hex.h"
#include "ManualQueue.h"
#include "MemoryClipboard.h"
#include "RecordingInputSink.h"
#include "ScriptedByteStream.h"
#include "TestFrames.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>
#include <vector>

namespace SessionScripts {

using Bytes = std::vector<std::uint8_t>;

inline Bytes text(std::string_view s) {
    return {s.begin(), s.end()};
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline const std::string password = "secret";

// The challenge every test session sends: 00 01 ... 0F.
inline Bytes challenge() {
    Bytes bytes(16);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

inline Bytes rightResponse() {
    return quenmire::rfb::VNCAuthResponse::response(challenge(), password);
}
inline Bytes wrongResponse() {
    return quenmire::rfb::VNCAuthResponse::response(challenge(), "guess");
}

// ServerInit for the 4 × 2 "Test Desktop" of every test source, in the
// server's own pixel format.
inline Bytes serverInit() {
    return cat({TestSupport::hexBytes("0004 0002 20180001 00FF00FF 00FF1008 00000000 0000000C"),
                text("Test Desktop")});
}

// A 3.8 viewer through security None to ClientInit.
inline Bytes noneHandshake38() {
    return cat({text("RFB 003.008\n"), {1}, {1}});
}

// A session over a scripted stream, with a recording sink and a memory
// clipboard; security None unless the test sets an authenticator.
struct Session {
    explicit Session(Bytes script, TestSupport::ScriptedByteStream::Options options = {})
        : stream(std::make_shared<TestSupport::ScriptedByteStream>(std::move(script), options)) {
        setup.stream = stream;
        setup.desktop.source = source;
        setup.desktop.input = sink;
        setup.desktop.clipboard = clipboard;
        setup.randomBytes = [](std::size_t count) {
            Bytes bytes = challenge();
            bytes.resize(count);
            return bytes;
        };
        setup.uptime = clock.function();
        setup.updateWaits = waits;
        setup.onEstablished = [this] { ++established; };
    }

    // The session's error as an RFBError; fails the test for anything else.
    quenmire::rfb::RFBError run() {
        connection = std::make_unique<quenmire::rfb::RFBServerConnection>(setup);
        try {
            connection->run();
        } catch (const quenmire::rfb::RFBError& error) {
            return error;
        }
        ADD_FAILURE() << "the session did not end with an RFBError";
        return quenmire::rfb::RFBError::malformed("no RFBError");
    }

    // Server messages of one type written after the handshake.
    std::vector<Bytes> writesOfType(std::uint8_t type, std::size_t handshakeWrites) const {
        std::vector<Bytes> found;
        auto all = stream->writes();
        for (std::size_t i = handshakeWrites; i < all.size(); ++i) {
            if (!all[i].empty() && all[i][0] == type) found.push_back(all[i]);
        }
        return found;
    }

    TestSupport::FakeClock clock;
    std::shared_ptr<TestSupport::ManualQueue> waits = std::make_shared<TestSupport::ManualQueue>(clock);
    std::shared_ptr<TestSupport::ScriptedByteStream> stream;
    std::shared_ptr<TestSupport::CountingFrameSource> source =
        std::make_shared<TestSupport::CountingFrameSource>(TestSupport::solidFrame(4, 2, {10, 20, 30}));
    std::shared_ptr<TestSupport::RecordingInputSink> sink =
        std::make_shared<TestSupport::RecordingInputSink>();
    std::shared_ptr<TestSupport::MemoryClipboard> clipboard =
        std::make_shared<TestSupport::MemoryClipboard>();
    quenmire::rfb::RFBServerConnection::Setup setup;
    int established = 0;
    std::unique_ptr<quenmire::rfb::RFBServerConnection> connection;
};

} // namespace SessionScripts
