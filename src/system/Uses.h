#pragma once

// The components that system builds on, by namespace: their names are used
// here without qualification. The folder's CMake target links the same.

namespace quenmire::support {}
namespace quenmire::rfb {}
namespace quenmire::network {}
namespace quenmire::password {}
namespace quenmire::sharing {}
namespace quenmire::tray {}
namespace quenmire::x11 {}

namespace quenmire::system {
using namespace quenmire::support;
using namespace quenmire::rfb;
using namespace quenmire::network;
using namespace quenmire::password;
using namespace quenmire::sharing;
using namespace quenmire::tray;
using namespace quenmire::x11;
} // namespace quenmire::system
