#pragma once

// The components that tray-qt builds on, by namespace, as its library links them:
// their names are used here without qualification.

namespace quenmire::update_check {}
namespace quenmire::tray {}

namespace quenmire::tray_qt {
using namespace quenmire::update_check;
using namespace quenmire::tray;
} // namespace quenmire::tray_qt
