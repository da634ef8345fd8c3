#pragma once

// The components that editions/macos builds on, by namespace: their names are used
// here without qualification. The folder's CMake target links the same.

namespace quenmire::support {}

namespace quenmire::macos {
using namespace quenmire::support;
} // namespace quenmire::macos
