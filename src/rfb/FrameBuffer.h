#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace quenmire::rfb {

// A frame that cannot exist: a negative or too large size, or pixel bytes
// that do not match the size.
class FrameBufferError : public std::exception {
  public:
    explicit FrameBufferError(std::string description) : description_(std::move(description)) {}
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

  private:
    std::string description_;
};

// One frame of the shared screen: width × height pixels of four bytes each,
// rows top to bottom with no padding; pixel (x, y) starts at byte
// (y × width + x) × 4. Each pixel is a FramePixel: a word in this machine's
// byte order holding 0x00RRGGBB, whose top byte only change detection
// compares.
//
// The bytes always number exactly width × height × 4: every constructor
// checks it and throws FrameBufferError otherwise, so an encoder can read any
// pixel of any frame without checking again.
//
// The bytes are shared storage that nobody modifies once the frame exists.
// Copying a frame shares it, and two frames that share storage are the same
// picture: the update composition takes shared storage as proof that nothing
// changed, so a source must hand out new storage whenever the picture may
// have changed. A frame is a value; any thread may read it.
class FrameBuffer {
  public:
    using Bytes = std::vector<std::uint8_t>;
    using Storage = std::shared_ptr<const Bytes>;

    // An empty frame: 0 × 0 pixels.
    FrameBuffer();
    FrameBuffer(int width, int height, Bytes bytes);
    FrameBuffer(int width, int height, Storage bytes);

    int width() const { return width_; }
    int height() const { return height_; }
    const Bytes& bytes() const { return *bytes_; }
    const Storage& storage() const { return bytes_; }

    // Whether both frames hold the very same storage, and so the same picture.
    bool sharesStorage(const FrameBuffer& other) const { return bytes_ == other.bytes_; }

    // Same size and the same bytes; frames that share storage are equal
    // without comparing.
    bool operator==(const FrameBuffer& other) const;

    // This frame at another size, anchored at the top-left corner: cropped on
    // the right and at the bottom, or padded there with zero bytes (black).
    // The asked size of the frame itself returns the frame, sharing storage,
    // so that the unchanged test keeps working for sources of the right size.
    FrameBuffer fitted(int width, int height) const;

    // width × height × 4, or FrameBufferError for a negative size or one
    // whose byte count does not fit in memory.
    static std::size_t byteCount(int width, int height);

  private:
    int width_;
    int height_;
    Storage bytes_;
};

} // namespace quenmire::rfb
