#pragma once

#include "tray/PanelActions.h"

#include <functional>
#include <memory>

namespace quenmire::tray {

class ServerState;
class StatusItemView;

// What the views are made with.
struct StatusItemWiring {
    // The state the item and the panel draw; it outlives the views.
    std::shared_ptr<const ServerState> state;
    PanelActions actions;
    // The item was clicked.
    std::function<void()> activated;
    // The panel closed, by any means.
    std::function<void()> panelClosed;
    // A person turned to the shown panel: it became active.
    std::function<void()> panelActivated;
};

using MakeStatusItem = std::function<std::unique_ptr<StatusItemView>(StatusItemWiring wiring)>;

} // namespace quenmire::tray
