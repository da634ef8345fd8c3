#pragma once

// The components that network builds on, by namespace, as its library links them:
// their names are used here without qualification.

namespace quenmire::support {}
namespace quenmire::rfb {}
namespace quenmire::viewer {}
namespace quenmire::password {}

namespace quenmire::network {
using namespace quenmire::support;
using namespace quenmire::rfb;
using namespace quenmire::viewer;
using namespace quenmire::password;
} // namespace quenmire::network
