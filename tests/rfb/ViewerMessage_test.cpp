/*
 * Feeds raw viewer bytes to ViewerMessage::read and compares the parsed message, the error or the
 * sizes of the reads with what is expected. Bytes plays the connection: its reader hands out the
 * next bytes on request, keeps the position between messages and throws when too few are left.
 * Tests for good input mostly go through readOne, which also checks that the message was consumed
 * to its last byte. Tests for refused, overlong or cut-off input hold a Bytes themselves so they
 * can look at the stream afterwards.
 */
#include "rfb/BigEndian.h"
#include "rfb/RFBError.h"
#include "rfb/ViewerMessage.h"

#include "Hex.h"
#include "TestFormats.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quenmire::rfb;
using TestSupport::hexBytes;

namespace quenmire::rfb {
// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of
// ViewerMessage; failed comparisons then print the description instead of raw bytes.
void PrintTo(const ViewerMessage& message, std::ostream* out) {
    *out << message.description();
}
} // namespace quenmire::rfb

namespace {

// A viewer's bytes in memory; counts the reads and fails past the end as a
// closed connection does.
class Bytes {
  public:
    explicit Bytes(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    // The function returned refers to this object and must not outlive it. Readers taken from the
    // same object share one position, so a second read carries on where the first stopped.
    ViewerMessage::ReadExactly reader() {
        return [this](std::size_t count) {
            // Checked before anything is recorded or moved, so a failed read leaves the position
            // and the list of reads as they were. The subtraction cannot wrap, because the
            // position stays at or below the size.
            if (bytes_.size() - at_ < count) throw RFBError::connectionClosed();
            reads.push_back(count);
            std::vector<std::uint8_t> out(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                                          bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + count));
            at_ += count;
            return out;
        };
    }
    std::size_t left() const { return bytes_.size() - at_; }

    std::vector<std::size_t> reads;

  private:
    std::vector<std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

ViewerMessage readOne(const std::vector<std::uint8_t>& bytes, std::size_t maxClipboardBytes = 1024) {
    Bytes viewer(bytes);
    ViewerMessage message = ViewerMessage::read(viewer.reader(), maxClipboardBytes);
    EXPECT_EQ(viewer.left(), 0u) << "the whole message is read, and nothing more";
    return message;
}

// Builds a whole clipboard message: type 6, three padding bytes, the length as four big-endian
// bytes, then that many fill bytes.
std::vector<std::uint8_t> cutText(std::uint32_t length, std::uint8_t fill = 'x') {
    std::vector<std::uint8_t> bytes = hexBytes("06 000000");
    quenmire::rfb::BigEndian::append<std::uint32_t>(bytes, length);
    bytes.insert(bytes.end(), length, fill);
    return bytes;
}

struct ParseCase {
    const char* name;
    const char* hex;
    ViewerMessage expected;
};

TEST(ViewerMessage, ReadsEachKindOfMessage) {
    // The SetPixelFormat row reads as 16 bits per pixel, depth 16, big-endian, true colour, maxima
    // 31, 63 and 31, shifts 11, 5 and 0. In the line-end row 0D 0A becomes one line feed and the
    // lone 0D another, so six bytes give five characters.
    const ParseCase cases[] = {
        {"SetPixelFormat",
         "00 000000 10 10 01 01 001F 003F 001F 0B 05 00 000000",
         {UpdateMessage::pixelFormat(TestFormats::rgb565BE)}},
        {"SetEncodings with none", "02 00 0000", {UpdateMessage::encodings({})}},
        {"SetEncodings in any order",
         "02 00 0003 FFFFFF21 00000001 00000005",
         {UpdateMessage::encodings({.desktopSize = true, .hextile = true, .copyRect = true})}},
        {"SetEncodings ignores Raw, repeats and unknown numbers",
         "02 00 0005 00000000 00000005 00000005 00000007 FFFFFF00",
         {UpdateMessage::encodings({.hextile = true})}},
        {"SetEncodings names ZRLE and the cursor",
         "02 00 0002 00000010 FFFFFF11",
         {UpdateMessage::encodings({.cursor = true, .zrle = true})}},
        {"SetEncodings names the cursor and its position",
         "02 00 0002 FFFFFF18 FFFFFF11",
         {UpdateMessage::encodings({.cursor = true, .pointerPosition = true})}},
        {"incremental request", "03 01 0000 0000 0400 0300", {UpdateMessage::request(true)}},
        {"any non-zero flag is incremental", "03 FF 0010 0010 0001 0001", {UpdateMessage::request(true)}},
        {"full request", "03 00 0000 0000 0400 0300", {UpdateMessage::request(false)}},
        {"key down", "04 01 0000 0000FF0D", {ViewerMessage::Key{0xFF0D, true}}},
        {"key up", "04 00 0000 00000061", {ViewerMessage::Key{0x61, false}}},
        {"pointer at the far corner, unclipped",
         "05 05 FFFF FFFF",
         {ViewerMessage::Pointer{65535, 65535, 5}}},
        {"empty clipboard text", "06 000000 00000000", {ViewerMessage::CutText{}}},
        {"clipboard line ends become line feeds",
         "06 000000 00000006 610D0A620D63",
         {ViewerMessage::CutText{"a\nb\nc"}}},
        {"clipboard bytes are Latin-1",
         "06 000000 00000003 E9FF80",
         {ViewerMessage::CutText{"é\u00FF\u0080"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readOne(hexBytes(c.hex)), c.expected) << c.name;
    }
}

TEST(ViewerMessage, UnknownTypesEndTheSessionWithoutReadingOn) {
    // The length of an unknown message cannot be known, so there is no way to skip to the next
    // one. Three of the four bytes must still be unread, which shows that the type byte alone was
    // taken.
    for (std::uint8_t type : {1, 7, 255}) {
        Bytes viewer({type, 0, 0, 0});
        try {
            ViewerMessage::read(viewer.reader(), 1024);
            ADD_FAILURE() << "type " << int{type} << " was accepted";
        } catch (const RFBError& error) {
            EXPECT_EQ(error, RFBError::unsupportedMessage(type));
            EXPECT_EQ(error.description(), "the viewer sent a message of a type this server does not know (" +
                                               std::to_string(type) + ")");
        }
        EXPECT_EQ(viewer.left(), 3u);
    }
}

TEST(ViewerMessage, PixelFormatsTheEncodersCannotProduceAreRefused) {
    // Each row breaks one rule: the first has 32 bits per pixel but a true-colour flag of 0, the
    // second has the flag set but 0x18, or 24, bits per pixel.
    const std::pair<const char*, const char*> cases[] = {
        {"00 000000 20 18 00 00 00FF 00FF 00FF 10 08 00 000000",
         "colour-map (palette) pixel formats are not supported"},
        {"00 000000 18 18 00 01 00FF 00FF 00FF 10 08 00 000000",
         "unsupported bits-per-pixel 24 (RFB allows 8, 16 or 32)"},
    };
    for (const auto& [hex, reason] : cases) {
        Bytes viewer(hexBytes(hex));
        try {
            ViewerMessage::read(viewer.reader(), 1024);
            ADD_FAILURE() << hex;
        } catch (const RFBError& error) {
            EXPECT_EQ(error, RFBError::malformed(reason));
        }
    }
}

TEST(ViewerMessage, ClipboardTextUpToTheLimitIsKept) {
    // The limit is inclusive: 16 bytes pass a limit of 16, and 17 give a message without text.
    // readOne checks in both cases that the text was taken off the stream.
    EXPECT_EQ(readOne(cutText(16), 16), (ViewerMessage{ViewerMessage::CutText{std::string(16, 'x')}}));
    EXPECT_EQ(readOne(cutText(17), 16), (ViewerMessage{ViewerMessage::CutText{}}));
}

TEST(ViewerMessage, LongerClipboardTextIsReadInPiecesAndDropped) {
    // The limit is exactly 128 times 65,536, so one byte more needs a last piece of a single byte.
    // The key message placed behind the text shows whether dropping it stopped at the right byte.
    constexpr std::uint32_t limit = 8'388'608;
    std::vector<std::uint8_t> bytes = cutText(limit + 1);
    std::vector<std::uint8_t> key = hexBytes("04 01 0000 00000061");
    bytes.insert(bytes.end(), key.begin(), key.end());

    Bytes viewer(bytes);
    EXPECT_EQ(ViewerMessage::read(viewer.reader(), limit), ViewerMessage{ViewerMessage::CutText{}});
    // Type, header, then 128 pieces of 65,536 bytes and one of 1.
    ASSERT_EQ(viewer.reads.size(), 2u + 129u);
    EXPECT_TRUE(std::all_of(viewer.reads.begin() + 2, viewer.reads.end() - 1,
                            [](std::size_t n) { return n == ViewerMessage::discardPiece; }));
    EXPECT_EQ(viewer.reads.back(), 1u);

    // The stream is left at the next message.
    EXPECT_EQ(ViewerMessage::read(viewer.reader(), limit), (ViewerMessage{ViewerMessage::Key{0x61, true}}));
}

TEST(ViewerMessage, AViewerThatClosesMidMessageEndsWithTheStreamsError) {
    // The type byte can be read, but just two bytes of the key message's remaining seven are
    // there, so the reader throws and read lets the error through.
    Bytes viewer(hexBytes("04 01 00"));
    EXPECT_THROW(ViewerMessage::read(viewer.reader(), 1024), RFBError);
}

} // namespace
