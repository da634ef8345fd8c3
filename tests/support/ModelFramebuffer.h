#pragma once

#include "ByteReader.h"

#include "rfb/CursorShape.h"
#include "rfb/FrameBuffer.h"
#include "rfb/PixelFormat.h"
#include "rfb/Rect.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct z_stream_s;

namespace TestSupport {

// The header of one rectangle of a FramebufferUpdate.
struct RectHeader {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::int32_t encoding = 0;

    bool operator==(const RectHeader&) const = default;
};

// Encoding numbers a viewer may receive.
namespace Encoding {
inline constexpr std::int32_t raw = 0;
inline constexpr std::int32_t copyRect = 1;
inline constexpr std::int32_t hextile = 5;
inline constexpr std::int32_t zrle = 16;
inline constexpr std::int32_t cursor = -239;
inline constexpr std::int32_t desktopSize = -223;
inline constexpr std::int32_t pointerPosition = -232;
} // namespace Encoding

// A pointer shape as a viewer holds it: pixel values in the viewer's format
// and the transparency mask, a row of ceil(width / 8) bytes per pixel row.
struct ModelCursor {
    int hotspotX = 0;
    int hotspotY = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::vector<std::uint8_t> mask;

    // What a viewer should hold after receiving `shape` in `format`.
    static ModelCursor expected(const quenmire::rfb::CursorShape& shape,
                                const quenmire::rfb::PixelFormat& format);

    bool operator==(const ModelCursor&) const = default;
};

// An in-memory viewer's framebuffer: pixel values of the viewer's pixel
// format, which decoding a server's updates changes as a viewer would. It
// decodes Raw, CopyRect, Hextile and ZRLE rectangles and the cursor,
// desktop-size and pointer position pseudo-encodings (the last leaves its
// place in its header alone), and refuses anything a viewer could not
// decode with DecodeError. ZRLE rectangles share one inflate stream, as on a
// real connection.
//
// Strict where the server's encoders promise more than the protocol: a
// Hextile tile must not lean on a background or foreground that the tile
// before it left undefined (a raw tile leaves both so, coloured
// subrectangles the foreground), and a ZRLE rectangle's inflated bytes must
// be exactly its tiles.
//
// One thread at a time.
class ModelFramebuffer {
  public:
    ModelFramebuffer(int width, int height, quenmire::rfb::PixelFormat format);
    ~ModelFramebuffer();
    ModelFramebuffer(const ModelFramebuffer&) = delete;
    ModelFramebuffer& operator=(const ModelFramebuffer&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    const quenmire::rfb::PixelFormat& format() const { return format_; }
    // The viewer sent SetPixelFormat: later rectangles come in this format.
    void setFormat(const quenmire::rfb::PixelFormat& format) { format_ = format; }

    std::uint32_t pixel(int x, int y) const;
    const std::optional<ModelCursor>& cursor() const { return cursor_; }

    static RectHeader readRectHeader(ByteReader& reader);
    // Decodes the data of one rectangle whose header has been read.
    void decodeRect(const RectHeader& header, ByteReader& reader);
    // Decodes a whole FramebufferUpdate message (type 0, padding, count and
    // the rectangles); returns the rectangles' headers in order.
    std::vector<RectHeader> decodeUpdate(ByteReader& reader);

    // "" when every pixel of `area` holds the value of the frame's pixel in
    // this format; else where and how the first pixel differs.
    std::string differenceFrom(const quenmire::rfb::FrameBuffer& frame,
                               const quenmire::rfb::Rect& area) const;
    std::string differenceFrom(const quenmire::rfb::FrameBuffer& frame) const;

    // How many Hextile tiles came with each subencoding mask, and ZRLE tiles
    // with each sub-encoding byte, since the model was made.
    const std::map<int, int>& hextileMasks() const { return hextileMasks_; }
    const std::map<int, int>& zrleSubencodings() const { return zrleSubencodings_; }

  private:
    struct InflateEnd {
        void operator()(z_stream_s* stream) const;
    };

    void checkInside(const RectHeader& header) const;
    std::uint32_t& at(int x, int y);
    void fill(int x, int y, int w, int h, std::uint32_t value);
    void decodeRaw(const RectHeader& header, ByteReader& reader);
    void decodeCopyRect(const RectHeader& header, ByteReader& reader);
    void decodeCursor(const RectHeader& header, ByteReader& reader);
    void decodeHextile(const RectHeader& header, ByteReader& reader);
    void decodeZRLE(const RectHeader& header, ByteReader& reader);
    void decodeZRLETile(ByteReader& tiles, int x, int y, int w, int h);
    std::vector<std::uint8_t> inflateAll(std::span<const std::uint8_t> compressed);
    // The value of a frame pixel (see rfb::FramePixel) in this format.
    std::uint32_t expectedValue(std::uint32_t pixel) const;

    int width_;
    int height_;
    quenmire::rfb::PixelFormat format_;
    std::vector<std::uint32_t> pixels_;
    std::optional<ModelCursor> cursor_;
    std::unique_ptr<z_stream_s, InflateEnd> inflate_;
    std::map<int, int> hextileMasks_;
    std::map<int, int> zrleSubencodings_;
};

} // namespace TestSupport
