#pragma once

// The components that editions/macos builds on, by namespace, as its library links them:
// their names are used here without qualification.

namespace quenmire::support {}

namespace quenmire::macos {
using namespace quenmire::support;
} // namespace quenmire::macos
