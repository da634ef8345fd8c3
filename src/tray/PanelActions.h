#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quenmire::tray {

// The callbacks through which the panel's views ask the controller to act.
// The controller fills them in; every view that acts holds a copy. All are
// called on the main thread; a view leaves an empty one uncalled.
struct PanelActions {
    // The main card; the listener warning's "Share again" and "Try again".
    std::function<void()> toggleSharing;
    // The resume row's "Try again".
    std::function<void()> tryAgain;
    // The resume row's "Stop trying to share".
    std::function<void()> stopTrying;
    // The new password on save; none on "Remove password".
    std::function<void(std::optional<std::string>)> setPassword;
    std::function<void(bool)> setStartAtLogin;
    // The password editor opening (true) and closing (false).
    std::function<void(bool)> setEditingPassword;
    std::function<void(bool)> setCheckForUpdates;
    // The update notice's "Download".
    std::function<void()> openDownload;
    // The footer's guide link.
    std::function<void()> openGuide;
    std::function<void()> quit;
};

} // namespace quenmire::tray
