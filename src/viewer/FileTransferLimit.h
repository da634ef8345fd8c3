#pragma once

#include <cstdint>

namespace quenmire::viewer::FileTransferLimit {

// The largest file, in bytes, that the file drop takes; a larger one is
// refused before any data is sent.
inline constexpr std::uint64_t maximumFileSize = 5'000'000'000;

} // namespace quenmire::viewer::FileTransferLimit
