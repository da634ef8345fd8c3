#pragma once

#include "tray/ServerState.h"

#include <memory>
#include <string>
#include <vector>

// Panel states the row and screenshot tests share. Each builder starts from
// a fresh state whose permission check grants everything and which lists no
// interfaces, so nothing outside the test decides what the panel shows.
namespace PanelStates {

using quenmire::tray::ServerState;

inline std::unique_ptr<ServerState> fresh() {
    return std::make_unique<ServerState>(std::make_shared<quenmire::sharing::PermissionCheck>(),
                                         [] { return std::vector<quenmire::network::InterfaceAddress>{}; });
}

inline quenmire::network::ServerAddress lanAddress() {
    return {{192, 168, 1, 20}, "eth0"};
}

// Off, with a saved password: the card can be switched on.
inline std::unique_ptr<ServerState> off() {
    auto state = fresh();
    state->setPassword(ServerState::Password::known("secret"));
    state->setServiceName("Studio Desktop");
    state->setScreenRecordingGranted(true);
    state->setAccessibilityGranted(true);
    state->setStartAtLogin({true, true, std::nullopt, false});
    return state;
}

inline std::unique_ptr<ServerState> sharing(int viewers) {
    auto state = off();
    state->setSharing(true);
    state->setViewerCount(viewers);
    state->setAddress(lanAddress());
    return state;
}

// Sharing stopped because the listener failed, with no password saved.
inline std::unique_ptr<ServerState> attention() {
    auto state = off();
    state->setPassword(ServerState::Password::known(std::nullopt));
    state->setListenerProblem(ServerState::ListenerProblem::stopped());
    state->setUpdateNotice(quenmire::update_check::UpdateNotice{"1.2.0", "https://example.invalid/download"});
    return state;
}

} // namespace PanelStates
