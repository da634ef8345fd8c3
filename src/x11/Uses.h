#pragma once

// The components that x11 builds on, by namespace, as its library links them:
// their names are used here without qualification.

namespace quenmire::support {}
namespace quenmire::rfb {}
namespace quenmire::sharing {}
namespace quenmire::tray {}

namespace quenmire::x11 {
using namespace quenmire::support;
using namespace quenmire::rfb;
using namespace quenmire::sharing;
using namespace quenmire::tray;
} // namespace quenmire::x11
