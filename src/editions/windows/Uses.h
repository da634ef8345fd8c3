#pragma once

// The components that editions/windows builds on, by namespace: their names are used
// here without qualification. The folder's CMake target links the same.

namespace quenmire::support {}
namespace quenmire::network {}

namespace quenmire::windows {
using namespace quenmire::support;
using namespace quenmire::network;
} // namespace quenmire::windows
