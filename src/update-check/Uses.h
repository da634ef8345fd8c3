#pragma once

// The components that update-check builds on, by namespace: their names are used
// here without qualification. The folder's CMake target links the same.

namespace quenmire::support {}

namespace quenmire::update_check {
using namespace quenmire::support;
} // namespace quenmire::update_check
