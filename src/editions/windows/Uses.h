#pragma once

// The components that editions/windows builds on, by namespace, as its library links them:
// their names are used here without qualification.

namespace quenmire::support {}
namespace quenmire::network {}

namespace quenmire::windows {
using namespace quenmire::support;
using namespace quenmire::network;
} // namespace quenmire::windows
