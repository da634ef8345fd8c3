#pragma once

// The components that tray-qt builds on, by namespace: their names are used
// here without qualification. The folder's CMake target links the same.

namespace quenmire::update_check {}
namespace quenmire::tray {}

namespace quenmire::tray_qt {
using namespace quenmire::update_check;
using namespace quenmire::tray;
} // namespace quenmire::tray_qt
