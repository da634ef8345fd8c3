#pragma once

// The components that rfb builds on, by namespace, as its library links them:
// their names are used here without qualification.

namespace quenmire::support {}

namespace quenmire::rfb {
using namespace quenmire::support;
} // namespace quenmire::rfb
