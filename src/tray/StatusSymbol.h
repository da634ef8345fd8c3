#pragma once

#include "tray/PanelTone.h"
#include "tray/ServerState.h"
#include "tray/SwingFrames.h"

#include <string>

namespace quenmire::tray {

// What the tray item shows for the panel's state: the symbol, its
// accessible label (also the tooltip), and its colour; and whether it
// breathes (fades to `breatheLowAlpha` and back) while someone watches.
// Pure; main thread by use.
struct StatusSymbol {
    std::string name;
    std::string label;
    // `primary` is the tray's own colour; red and orange stand out from it.
    Tone tone = Tone::primary;
    bool operator==(const StatusSymbol&) const = default;

    static StatusSymbol forState(const ServerState& state);

    // A fade starts every `breatheInterval` seconds and takes `breatheFade`.
    static constexpr double breatheInterval = 1.1;
    static constexpr double breatheFade = 1.0;
    static constexpr double breatheLowAlpha = 0.55;
    // The breath as frames: full strength to `breatheLowAlpha` and back,
    // each fade eased in and out.
    static SwingFrames::Motion breath();

    // The icon breathes only while viewers watch, and never with reduced
    // motion or increased contrast.
    static bool breathes(ServerState::Icon icon, bool reduceMotion, bool increaseContrast);
};

// "1 person is viewing your screen", "3 people are viewing your screen".
std::string viewersLabel(int viewerCount);

} // namespace quenmire::tray
