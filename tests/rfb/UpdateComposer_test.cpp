#include "rfb/UpdateComposer.h"

#include "ByteReader.h"
#include "CountingFrameSource.h"
#include "ModelFramebuffer.h"
#include "TestFrames.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quenmire::rfb;
using TestSupport::ByteReader;
using TestSupport::CountingFrameSource;
using TestSupport::ModelFramebuffer;
using TestSupport::RectHeader;
namespace Encoding = TestSupport::Encoding;

// The composition on its own, without a session or a byte stream: each
// update is decoded as a viewer would, message and shared pixels in turn.

namespace {

struct Composed {
    std::vector<RectHeader> headers;
    std::size_t bytes = 0;
};

Composed decode(const UpdateComposer::Update& update, ModelFramebuffer& model) {
    std::vector<std::uint8_t> all(update.message.begin(), update.message.end());
    if (update.pixels) all.insert(all.end(), update.pixels->begin(), update.pixels->end());
    ByteReader reader(all);
    Composed composed{model.decodeUpdate(reader), all.size()};
    EXPECT_TRUE(reader.atEnd()) << "the update is one whole message";
    return composed;
}

} // namespace

TEST(UpdateComposer, SendsTheWholePictureThenOnlyWhatChanged) {
    const FrameBuffer first = TestSupport::patternFrame(128, 192);
    auto source = std::make_shared<CountingFrameSource>(first);
    UpdateComposer composer(UpdateComposer::Setup{.source = source, .updateWork = nullptr});
    composer.setFramebufferSize(128, 192);
    composer.setEncodings({.desktopSize = true, .hextile = true});
    ModelFramebuffer model(128, 192, composer.format());

    std::optional<UpdateComposer::Update> update = composer.compose(false);
    ASSERT_TRUE(update);
    EXPECT_EQ(decode(*update, model).headers, (std::vector<RectHeader>{{0, 0, 128, 192, Encoding::hextile}}));
    EXPECT_EQ(model.differenceFrom(first), "");

    EXPECT_FALSE(composer.composeIfOwed(true)) << "nothing changed, nothing is owed";
    EXPECT_FALSE(composer.changedSinceSent());

    const FrameBuffer second = TestSupport::withPixel(first, 70, 10, {1, 2, 3, 255});
    source->show(second);
    EXPECT_TRUE(composer.changedSinceSent());
    update = composer.composeIfOwed(true);
    ASSERT_TRUE(update);
    const std::vector<RectHeader> changed = decode(*update, model).headers;
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].y, 0) << "only the first row of tiles holds the change";
    EXPECT_EQ(changed[0].height, 64);
    EXPECT_EQ(model.differenceFrom(second), "");
    EXPECT_EQ(composer.comparisonsMade(), 1);

    // A new size goes alone, and the next request is owed the whole picture.
    const FrameBuffer wider = TestSupport::patternFrame(160, 192, 9);
    source->show(wider);
    update = composer.composeIfOwed(true);
    ASSERT_TRUE(update);
    ModelFramebuffer resized(160, 192, composer.format());
    EXPECT_EQ(decode(*update, resized).headers,
              (std::vector<RectHeader>{{0, 0, 160, 192, Encoding::desktopSize}}));
    EXPECT_EQ(composer.framebufferWidth(), 160);
    update = composer.composeIfOwed(true);
    ASSERT_TRUE(update);
    EXPECT_EQ(decode(*update, resized).headers,
              (std::vector<RectHeader>{{0, 0, 160, 192, Encoding::hextile}}));
    EXPECT_EQ(resized.differenceFrom(wider), "");
}

TEST(UpdateComposer, NeedsASource) {
    EXPECT_THROW(UpdateComposer(UpdateComposer::Setup{}), std::invalid_argument);
}
