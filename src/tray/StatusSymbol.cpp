/*
 * Chooses the tray item's picture, label and tone from the server's state, and says when and how
 * the item breathes.
 */
#include "tray/StatusSymbol.h"

namespace quenmire::tray {

// One viewer has its own sentence; other counts, zero included, take the plural.
std::string viewersLabel(int viewerCount) {
    if (viewerCount == 1) return "1 person is viewing your screen";
    return std::to_string(viewerCount) + " people are viewing your screen";
}

StatusSymbol StatusSymbol::forState(const ServerState& state) {
    switch (state.icon()) {
    case ServerState::Icon::off:
        return {"screen", "Screen sharing is off", Tone::primary};
    case ServerState::Icon::sharing:
        return {"sharing", "Sharing this computer\u2019s screen, no one connected", Tone::primary};
    case ServerState::Icon::viewers:
        return {"sharing-watched", viewersLabel(state.viewerCount()), Tone::red};
    case ServerState::Icon::attention:
        return {"screen-warning", state.attentionLabel(), Tone::orange};
    }
    return {};
}

SwingFrames::Motion StatusSymbol::breath() {
    // The fade and the value after it add up to `breatheInterval`, so a longer fade shortens the
    // rest and leaves the total unchanged.
    return {1.0, breatheLowAlpha, breatheFade, breatheInterval - breatheFade, SwingFrames::Ease::inOutQuad};
}

bool StatusSymbol::breathes(ServerState::Icon icon, bool reduceMotion, bool increaseContrast) {
    // Either accessibility setting is enough to keep the item still, even with viewers connected.
    return icon == ServerState::Icon::viewers && !reduceMotion && !increaseContrast;
}

} // namespace quenmire::tray
