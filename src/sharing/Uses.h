#pragma once

// The components that sharing builds on, by namespace: their names are used
// here without qualification. The folder's CMake target links the same.

namespace quenmire::support {}
namespace quenmire::rfb {}
namespace quenmire::network {}

namespace quenmire::sharing {
using namespace quenmire::support;
using namespace quenmire::rfb;
using namespace quenmire::network;
} // namespace quenmire::sharing
