#pragma once

// The components that update-check builds on, by namespace, as its library links them:
// their names are used here without qualification.

namespace quenmire::support {}

namespace quenmire::update_check {
using namespace quenmire::support;
} // namespace quenmire::update_check
