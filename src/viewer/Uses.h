#pragma once

// The components that viewer builds on, by namespace, as its library links them:
// their names are used here without qualification.

namespace quenmire::support {}

namespace quenmire::viewer {
using namespace quenmire::support;
} // namespace quenmire::viewer
