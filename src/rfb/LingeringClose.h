#pragma once

#include <cstddef>

namespace quenmire::rfb {

// The bounds of a lingering close: after its last message a stream reads and
// throws away what the viewer still sends, for at most this long and at most
// this many bytes, so that the viewer sees the message before the reset.
namespace LingeringClose {

inline constexpr double seconds = 1.0;
inline constexpr std::size_t maxDiscardedBytes = 65536;

} // namespace LingeringClose

} // namespace quenmire::rfb
