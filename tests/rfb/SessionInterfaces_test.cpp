/*
 * Pins the default behaviour of the session interfaces. Each one gets a minimal implementation
 * that overrides only the methods it must, and the tests call the rest. A method that lost its
 * default would leave these classes abstract, and the tests would no longer compile.
 */
#include "rfb/ByteStream.h"
#include "rfb/CaptureSource.h"
#include "rfb/Clipboard.h"
#include "rfb/FramebufferSource.h"
#include "rfb/InputSink.h"
#include "rfb/VNCAuthenticator.h"

#include <gtest/gtest.h>

using namespace quenmire::rfb;

namespace {

// Implementations that provide only what has no default.

class BareStream final : public ByteStream {
  public:
    std::vector<std::uint8_t> readExactly(std::size_t count) override {
        return std::vector<std::uint8_t>(count);
    }
    void write(std::span<const std::uint8_t>) override {}
    void close() override {}
};

class BareSource final : public FramebufferSource {
  public:
    int width() const override { return 2; }
    int height() const override { return 1; }
    std::string name() const override { return "bare"; }
    // Fills the two pixels, 8 bytes, with the number of the call, so that a frame tells which
    // snapshot it came from.
    FrameBuffer snapshot() override {
        ++snapshots;
        return FrameBuffer(2, 1, std::vector<std::uint8_t>(8, static_cast<std::uint8_t>(snapshots)));
    }
    int snapshots = 0;
};

class BareSink final : public InputSink {
  public:
    void key(std::uint32_t, bool) override {}
    void pointer(int, int, std::uint8_t) override {}
};

} // namespace

TEST(SessionInterfaces, StreamDefaultsNeitherLingerNorReadWhileWriting) {
    BareStream stream;
    stream.lingerBeforeClose();
    EXPECT_FALSE(stream.readsWhileWriting());
}

TEST(SessionInterfaces, SourceDefaultsFallBackToTheSnapshot) {
    BareSource source;
    EXPECT_EQ(source.frameGeneration(), nullptr);
    // The order of these two calls matters: the bytes are 1 and then 2, which shows that each
    // default takes a fresh snapshot and neither reuses the other's.
    EXPECT_EQ(source.latestFrame().bytes(), std::vector<std::uint8_t>(8, 1));
    EXPECT_EQ(source.wholeFrame().bytes(), std::vector<std::uint8_t>(8, 2));
    EXPECT_EQ(source.snapshots, 2);
    EXPECT_FALSE(source.cursorShape());
    EXPECT_EQ(source.cursorShapeChanges(), 0u);
}

TEST(SessionInterfaces, SinkDefaultsServeEveryViewerThemselves) {
    // Held by a shared_ptr because forViewer returns shared ownership of this same object.
    auto sink = std::make_shared<BareSink>();
    EXPECT_EQ(sink->forViewer(), sink);
    // Only has to be callable on a sink that does not override it.
    sink->releaseAll();
}
