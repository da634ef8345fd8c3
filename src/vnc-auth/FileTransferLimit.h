#pragma once

#include <cstdint>

namespace VNCAuth::FileTransferLimit {

// The largest file, in bytes, that the file drop takes; a larger one is
// refused before any data is sent.
inline constexpr std::uint64_t maximumFileSize = 5'000'000'000;

} // namespace VNCAuth::FileTransferLimit
