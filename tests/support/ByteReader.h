#pragma once

#include "rfb/BigEndian.h"
#include "rfb/PixelFormat.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <string>

namespace TestSupport {

// Bytes that a viewer could not decode: too few, a value out of range, an
// encoding it does not know.
class DecodeError : public std::exception {
  public:
    explicit DecodeError(std::string description) : description_(std::move(description)) {}
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

  private:
    std::string description_;
};

// Reads a server's messages as a viewer does: big-endian numbers and pixels
// of a pixel format, throwing DecodeError when the bytes run out. It does not
// own the bytes.
class ByteReader {
  public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t position() const { return at_; }
    std::size_t remaining() const { return bytes_.size() - at_; }
    bool atEnd() const { return at_ == bytes_.size(); }

    std::span<const std::uint8_t> take(std::size_t count) {
        if (count > remaining()) {
            throw DecodeError("needed " + std::to_string(count) + " bytes at offset " + std::to_string(at_) +
                              ", only " + std::to_string(remaining()) + " are left");
        }
        const auto run = bytes_.subspan(at_, count);
        at_ += count;
        return run;
    }

    std::uint8_t u8() { return take(1)[0]; }
    std::uint16_t u16() { return quenmire::rfb::BigEndian::read<std::uint16_t>(take(2)); }
    std::uint32_t u32() { return quenmire::rfb::BigEndian::read<std::uint32_t>(take(4)); }
    std::int32_t s32() { return static_cast<std::int32_t>(u32()); }

    // `count` bytes (1 to 4) as one value in the given byte order.
    std::uint32_t value(std::size_t count, bool bigEndian) {
        const auto b = take(count);
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t significance = bigEndian ? count - 1 - i : i;
            v |= std::uint32_t{b[i]} << (8 * significance);
        }
        return v;
    }

    // One pixel of `format` as it travels on the wire.
    std::uint32_t pixel(const quenmire::rfb::PixelFormat& format) {
        return value(format.bitsPerPixel / 8u, format.bigEndian);
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

} // namespace TestSupport
