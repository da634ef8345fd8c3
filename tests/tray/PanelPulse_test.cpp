/*
 * Runs a pulse through timed steps on a hand-set clock and checks, after each step, whether it
 * moves and how many seconds are left until it rests. Each test passes named step lists to play,
 * which builds one pulse per list, sets the clock, runs the step's action and compares both
 * answers. Pulse and clock last for a whole list, so a step builds on those before it and the
 * times in a list must not go backwards.
 */
#include "tray/PanelPulse.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using quenmire::tray::PanelPulse;

// Expected rests are written in terms of this constant, but some step times are fixed numbers and
// bound it: it must exceed 2 for the step at 12 to still move, and be at most 8 for 32 + news to
// come no later than 40.
constexpr double news = PanelPulse::afterNews;

// One moment of a panel's life: at `at` seconds `act` happens (nothing when
// empty), and then the pulse moves or not, and rests in so many seconds.
struct Step {
    double at;
    std::function<void(PanelPulse&)> act;
    bool moves;
    // Empty in two cases: the pulse is at rest, or it moves with no end in sight because the
    // window is active. `moves` tells them apart.
    std::optional<double> restsIn;
};

void shown(PanelPulse& p) {
    p.setShown(true);
}
void hidden(PanelPulse& p) {
    p.setShown(false);
}
// The first argument follows from the count, so this helper can't express viewers being there
// while the pulse is told not to show them. The step that needs that calls show itself.
void viewers(PanelPulse& p, int count) {
    p.show(count > 0, count);
}
// The count is captured by value because the returned function runs long after this call has
// ended.
std::function<void(PanelPulse&)> watchedBy(int count) {
    return [count](PanelPulse& p) { viewers(p, count); };
}
void active(PanelPulse& p) {
    p.setActive(true);
}
void inactive(PanelPulse& p) {
    p.setActive(false);
}

// Plays one list on a fresh pulse. The name and step index serve only to locate a failure, since
// many lists share these checks.
void play(const std::string& name, const std::vector<Step>& steps) {
    double now = 0;
    // The pulse reads time through this reference, so writing `now` moves its clock without any
    // waiting. `now` is declared first so that it outlives the pulse.
    PanelPulse pulse([&now] { return now; });
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        // The clock moves before the action, so news is stamped with its own step's time: viewers
        // arriving at 10 leave the full `news` seconds, not fewer.
        now = step.at;
        if (step.act) step.act(pulse);
        EXPECT_EQ(pulse.moves(), step.moves) << name << ", step " << i << " at " << step.at;
        const std::optional<double> rests = pulse.restsIn();
        EXPECT_EQ(rests.has_value(), step.restsIn.has_value()) << name << ", step " << i;
        // An empty optional must not be dereferenced; a mismatch in presence has already been
        // reported by the check above.
        if (rests && step.restsIn) {
            EXPECT_NEAR(*rests, *step.restsIn, 1e-9) << name << ", step " << i;
        }
    }
}

TEST(PanelPulse, APanelLeftOpenRestsAFewSecondsAfterItsNews) {
    // News at 10 leaves news - 2 seconds at 12. At exactly 10 + news the pulse is already at rest,
    // so the end of the span is exclusive.
    play("a viewer comes to an open panel", {
                                                {0, shown, false, std::nullopt},
                                                {10, watchedBy(1), true, news},
                                                {12, nullptr, true, news - 2},
                                                {10 + news, nullptr, false, std::nullopt},
                                                {600, nullptr, false, std::nullopt},
                                            });
    play("the panel opens while someone watches", {
                                                      {0, watchedBy(2), false, std::nullopt},
                                                      {30, shown, true, news},
                                                      {30 + news, nullptr, false, std::nullopt},
                                                  });
    play("the same count told again is no news", {
                                                     {0, shown, false, std::nullopt},
                                                     {0, watchedBy(1), true, news},
                                                     {20, watchedBy(1), false, std::nullopt},
                                                 });
}

TEST(PanelPulse, NewsPulsesAgainForAWhile) {
    // A falling count is news too: going from 2 to 1 at 32 restarts the full span, so rest comes
    // at 32 + news and not 30 + news. Falling to 0 is not.
    play("viewers come and go", {
                                    {0, shown, false, std::nullopt},
                                    {0, watchedBy(1), true, news},
                                    {20, nullptr, false, std::nullopt},
                                    {30, watchedBy(2), true, news},
                                    {32, watchedBy(1), true, news},
                                    {32 + news, nullptr, false, std::nullopt},
                                    {40, watchedBy(0), false, std::nullopt},
                                    {50, watchedBy(3), true, news},
                                });
    // The count survives hiding: showing the panel at 20 pulses again without the viewer being
    // told anew.
    play("shown again", {
                            {0, watchedBy(1), false, std::nullopt},
                            {0, shown, true, news},
                            {10, hidden, false, std::nullopt},
                            {20, shown, true, news},
                        });
}

TEST(PanelPulse, AnActiveWindowPulsesForAsLongAsItIsActive) {
    play("made active long after the news", {
                                                {0, shown, false, std::nullopt},
                                                {0, watchedBy(1), true, news},
                                                {20, active, true, std::nullopt},
                                                {3600, nullptr, true, std::nullopt},
                                                {3601, inactive, false, std::nullopt},
                                            });
    // Time runs from the news, not from leaving the window: news at 1 and inactive at 2 leave news
    // - 1 seconds.
    play("left during the news", {
                                     {0, shown, false, std::nullopt},
                                     {0, active, false, std::nullopt},
                                     {1, watchedBy(1), true, std::nullopt},
                                     {2, inactive, true, news - 1},
                                     {1 + news, nullptr, false, std::nullopt},
                                 });
}

TEST(PanelPulse, NeverPulsesUncalledOrHidden) {
    play("no one watches, or less motion is asked for",
         {
             {0, shown, false, std::nullopt},
             {0, active, false, std::nullopt},
             {1, [](PanelPulse& p) { p.show(false, 2); }, false, std::nullopt},
             {2, watchedBy(0), false, std::nullopt},
         });
    // No step shows the panel, so this also relies on a new pulse starting out hidden.
    play("hidden", {
                       {0, watchedBy(1), false, std::nullopt},
                       {0, active, false, std::nullopt},
                       {1, watchedBy(2), false, std::nullopt},
                   });
}

} // namespace
