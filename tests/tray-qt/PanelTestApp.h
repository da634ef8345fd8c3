#pragma once

#include "tray-qt/PanelLook.h"

#include <QImage>

#include <string>

// What the panel tests share: one QApplication for the executable, on the
// offscreen platform unless the environment names another, and a fixed look
// (the Fusion style's palette, DejaVu Sans) so that pictures do not depend
// on the desktop the tests run on.
namespace PanelTestApp {

void ensure();
quenmire::tray_qt::PanelLook look();

// Compares `actual` with the reference picture `name`.png: equal when at
// most a small share of pixels differ by more than a small amount in any
// channel. On a mismatch the actual picture is written beside the build and
// its path is in the returned text; with QUENMIRE_UPDATE_PANEL_REFERENCES=1
// in the environment the reference is written anew instead. Returns the
// empty text when the pictures match.
std::string compareWithReference(const QImage& actual, const std::string& name);

} // namespace PanelTestApp
