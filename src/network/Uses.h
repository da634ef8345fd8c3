#pragma once

// The components that network builds on, by namespace: their names are used
// here without qualification. The folder's CMake target links the same.

namespace quenmire::support {}
namespace quenmire::rfb {}
namespace quenmire::viewer {}

namespace quenmire::network {
using namespace quenmire::support;
using namespace quenmire::rfb;
using namespace quenmire::viewer;
} // namespace quenmire::network
