/*
 * Checks how the stored update switch is read at launch and written back from the panel. Each case
 * seeds the harness's settings before launching, then flips the switch and expects the store and
 * the live state to agree.
 */
#include "ControllerHarness.h"

#include <gtest/gtest.h>

namespace {

using namespace ControllerTesting;
using namespace quenmire::tray;

TEST(UpdateCheckDriver, TheUpdateSwitchIsSavedAndOnlyAStoredBooleanTurnsTheCheckOff) {
    struct Case {
        const char* name;
        std::optional<quenmire::tray::SettingsValue> stored;
        bool checks;
    };
    // The text "false" and the number 0 leave the check on, as does an absent value: another type
    // is not converted to a boolean.
    for (const auto& c :
         {Case{"absent", std::nullopt, true}, Case{"false", quenmire::tray::SettingsValue{false}, false},
          Case{"text", quenmire::tray::SettingsValue{std::string("false")}, true},
          Case{"a number", quenmire::tray::SettingsValue{std::int64_t{0}}, true}}) {
        SCOPED_TRACE(c.name);
        Harness h;
        if (c.stored) h.stored[AppController::checkForUpdatesKey] = *c.stored;
        h.launch(Role::person);
        EXPECT_EQ(h.controller->state().checksForUpdates(), c.checks);

        h.controller->panelActions().setCheckForUpdates(!c.checks);
        EXPECT_EQ(h.stored[AppController::checkForUpdatesKey], quenmire::tray::SettingsValue{!c.checks});
        EXPECT_EQ(h.controller->state().checksForUpdates(), !c.checks);
    }
}

} // namespace
