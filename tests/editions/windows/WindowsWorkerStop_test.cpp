/*
 * Pins down how soon a worker that has exited is launched again, how the name of its stop event
 * travels on its command line, and what gets logged about its end. The pacing is tested as a state
 * machine: one object is fed run times in a fixed order, and each answer depends on the runs
 * before it. The stop-event checks need no state; a name is made, put into the worker's arguments
 * and read back from them, and a malformed one comes back as nothing.
 */
#include "editions/windows/WindowsWorkerStop.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace quenmire::windows;
using Ending = WindowsWorkerStop::Ending;
using Step = WorkerRelaunchPacing::Step;

// The run time comes in as finished text, so each case spells out the rounding it expects instead
// of computing it the way the code does.
std::string explanation(const std::string& ran, int pause) {
    return "worker exited " + ran + " s after its launch; will relaunch in " + std::to_string(pause) +
           " s, and while workers keep exiting within 10 s of their launch, after twice as long each time, "
           "up to 60 s";
}

TEST(WorkerRelaunchPacing, DoublesThePauseOverQuickExitsAndResetsAfterALongRun) {
    struct Case {
        double ran;
        Step expected;
    };
    // The order matters, since one pacing object takes all the cases. Pauses go 5, 10, 20, 40, and
    // the next doubling, 80, is cut to 60. A run of 9.99 s still counts as quick; 10 s does not,
    // so it gets no pause and starts the series over, and 0.04 s is back at 5. The long
    // explanation comes with the first quick exit of a series and is left out for the rest.
    const Case cases[] = {
        {2, {5, explanation("2.0", 5)}},
        {3, {10, std::nullopt}},
        {1, {20, std::nullopt}},
        {4, {40, std::nullopt}},
        {2, {60, std::nullopt}},
        {9.99, {60, std::nullopt}},
        {10, {std::nullopt, "worker exited; will relaunch"}},
        {0.04, {5, explanation("0.0", 5)}},
        {2.25, {10, std::nullopt}},
    };
    WorkerRelaunchPacing pacing;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ran);
        EXPECT_EQ(pacing.workerExited(c.ran), c.expected);
    }
    // A fresh object is needed because the text comes with a first quick exit. 2.25 is exact in
    // binary, so this is a true tie, and 2.3 requires rounding away from zero, not to even.
    EXPECT_EQ(WorkerRelaunchPacing{}.workerExited(2.25), (Step{5, explanation("2.3", 5)}));
    EXPECT_EQ(WorkerRelaunchPacing{}.workerExited(3.5), (Step{5, explanation("3.5", 5)}));
}

TEST(WorkerRelaunchPacing, OnlyALongRunAskedToEndResetsThePacing) {
    WorkerRelaunchPacing pacing;
    pacing.workerExited(1);
    pacing.workerEnded(9);
    // One quick exit has used up the 5 s pause, so 10 comes next. Ending the worker on request
    // after 9 s neither doubles that pause nor clears it.
    EXPECT_EQ(pacing, (WorkerRelaunchPacing{10, true}));
    pacing.workerEnded(10);
    EXPECT_EQ(pacing, WorkerRelaunchPacing{});
}

TEST(WindowsWorkerStop, EventNamesAndTheWorkersArguments) {
    const std::string name = "Global\\QuenmireServer.WorkerStop.0F8FAD5B-D9CB-469F-A165-70867728950E";
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        std::optional<std::string> expected;
    };
    // The bad-group UUID only has its last hyphen moved to the end, so it keeps the right length
    // and characters; the position of each hyphen has to be checked.
    const Case cases[] = {
        {"a good name", {"--session-worker", "--stop-event", name}, name},
        {"the first --stop-event counts", {"--stop-event", name, "--stop-event", "x"}, name},
        {"nothing after it", {"--session-worker", "--stop-event"}, std::nullopt},
        {"another prefix",
         {"--stop-event", "Local\\QuenmireServer.WorkerStop.0F8FAD5B-D9CB-469F-A165-70867728950E"},
         std::nullopt},
        {"no UUID", {"--stop-event", "Global\\QuenmireServer.WorkerStop.not-a-uuid"}, std::nullopt},
        {"a UUID with a bad group",
         {"--stop-event", "Global\\QuenmireServer.WorkerStop.0F8FAD5B-D9CB-469F-A16570867728950E-"},
         std::nullopt},
        {"no option", {"--session-worker"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(WindowsWorkerStop::eventName(c.arguments), c.expected);
    }
    EXPECT_EQ(WindowsWorkerStop::workerArguments(std::nullopt), "--session-worker");
    EXPECT_EQ(WindowsWorkerStop::workerArguments(name), "--session-worker --stop-event " + name);

    auto fresh = WindowsWorkerStop::newEventName();
    // The fixed 4 and the 8, 9, A or B are the version and variant digits of a random UUID. Hex
    // digits must be upper case.
    EXPECT_TRUE(std::regex_match(
        fresh,
        std::regex(
            R"(Global\\QuenmireServer\.WorkerStop\.[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12})")))
        << fresh;
    EXPECT_EQ(WindowsWorkerStop::eventName({"--stop-event", fresh}), fresh);
    EXPECT_NE(fresh, WindowsWorkerStop::newEventName());
}

TEST(WindowsWorkerStop, LogLines) {
    EXPECT_EQ(WindowsWorkerStop::describe({Ending::Stopped{120}}),
              "worker stopped 120 ms after it was asked to");
    EXPECT_EQ(WindowsWorkerStop::describe({Ending::EndedAfterGrace{}}),
              "worker had not stopped 5 s after it was asked to; ended it outright, so a key a viewer held "
              "may stay pressed");
    EXPECT_EQ(
        WindowsWorkerStop::describe({Ending::EndedUnasked{}}),
        "worker could not be asked to stop; ended it outright, so a key a viewer held may stay pressed");
    EXPECT_EQ(WindowsWorkerStop::describe({Ending::AlreadyExited{}}),
              "worker had already exited before it was asked to stop; a key a viewer held may stay pressed");
    EXPECT_EQ(WindowsWorkerStop::workerStopping(0),
              "the service asked this worker to stop; ending every viewer's "
              "session (0 connected) and letting go of what they held");
    EXPECT_EQ(WindowsWorkerStop::workerStopping(1),
              "the service asked this worker to stop; ending every viewer's "
              "session (1 connected) and letting go of what they held");
}

} // namespace
