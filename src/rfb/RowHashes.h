#pragma once

#include "rfb/ChangeDetection.h"
#include "rfb/FrameBuffer.h"

#include <cstdint>
#include <vector>

namespace quenmire::rfb {

// A 64-bit hash of each row's bytes within a range of columns, so that rows
// of two frames can be matched by number before they are compared byte for
// byte. The row's 8-byte little-endian words are dealt in turn to four
// FNV-1a chains (word i to chain i mod 4); the four chain values, then the
// bytes after the last whole word, are hashed by FNV-1a into the row's hash.
// Four chains let a processor with 256-bit vectors hash a row's 32 bytes at
// a step, where one chain would wait on each multiplication.
//
// The columns must be a non-empty range within the frame. Pure functions;
// any thread.
namespace RowHashes {

// The hashes of rows 0 ..< frame.height(), with vector instructions where
// the processor has them.
std::vector<std::uint64_t> of(const FrameBuffer& frame, ColumnRange columns);

// The same hashes without vector instructions, as processors without them
// compute them.
std::vector<std::uint64_t> portable(const FrameBuffer& frame, ColumnRange columns);

} // namespace RowHashes

} // namespace quenmire::rfb
