/*
 * Checks how the state of the server becomes the tray symbol's name, label and tone, and when that
 * symbol may breathe. The first table builds a panel state for each row and passes it through
 * forState; the second gives breathes an icon and two display settings directly, with no state
 * involved.
 */
#include "tray/StatusSymbol.h"

#include "PanelStates.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using namespace quenmire::tray;
using Icon = ServerState::Icon;
using Problem = ServerState::ResumeProblem;

TEST(StatusSymbol, SymbolLabelAndToneFollowTheIcon) {
    struct Case {
        const char* name;
        // A maker rather than a state, because a row holding a unique_ptr could not be copied from
        // the initializer list into the vector.
        std::function<std::unique_ptr<ServerState>()> make;
        StatusSymbol symbol;
    };
    const std::vector<Case> cases{
        {"off", PanelStates::off, {"screen", "Screen sharing is off", Tone::primary}},
        {"sharing, no one watching",
         [] { return PanelStates::sharing(0); },
         {"sharing", "Sharing this computer\u2019s screen, no one connected", Tone::primary}},
        {"one viewer",
         [] { return PanelStates::sharing(1); },
         {"sharing-watched", "1 person is viewing your screen", Tone::red}},
        {"three viewers",
         [] { return PanelStates::sharing(3); },
         {"sharing-watched", "3 people are viewing your screen", Tone::red}},
        {"listener stopped",
         PanelStates::attention,
         {"screen-warning", "Screen sharing stopped: it can\u2019t listen for viewers", Tone::orange}},
        {"resume held by another copy",
         [] {
             // Sharing is off here as in the first row; the resume problem alone turns the plain
             // screen into the warning.
             auto state = PanelStates::off();
             state->setResumeProblem(Problem{Problem::AnotherCopyRunning{}});
             return state;
         },
         {"screen-warning", "Screen sharing is off: another copy is running", Tone::orange}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatusSymbol::forState(*c.make()), c.symbol) << c.name;
}

TEST(StatusSymbol, BreathesOnlyForViewersWithMotionAndNormalContrast) {
    struct Case {
        Icon icon;
        bool reduceMotion;
        bool increaseContrast;
        bool breathes;
    };
    // The viewers rows turn on one setting at a time; the others keep both off, so only the icon
    // can stop the breathing.
    const std::vector<Case> cases{
        {Icon::viewers, false, false, true},    {Icon::viewers, true, false, false},
        {Icon::viewers, false, true, false},    {Icon::sharing, false, false, false},
        {Icon::attention, false, false, false}, {Icon::off, false, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatusSymbol::breathes(c.icon, c.reduceMotion, c.increaseContrast), c.breathes)
            << description(c.icon) << " reduce motion " << c.reduceMotion << " contrast "
            << c.increaseContrast;
}

} // namespace
