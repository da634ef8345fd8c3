#pragma once

// The components that x11 builds on, by namespace: their names are used
// here without qualification. The folder's CMake target links the same.

namespace quenmire::support {}
namespace quenmire::rfb {}
namespace quenmire::sharing {}

namespace quenmire::x11 {
using namespace quenmire::support;
using namespace quenmire::rfb;
using namespace quenmire::sharing;
} // namespace quenmire::x11
