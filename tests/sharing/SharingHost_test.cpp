/*
 * Checks the host without sockets or a screen: how its failures read and compare, which settings
 * it can be made from, and what one start does from beginning to end. The starts are rows of a
 * table. Each row adjusts the settings and the fake parts, scripts what the listeners report, and
 * sets a password or none. One test body then runs the start and compares its result, the
 * published statuses, the log lines and the ordered calls on the parts with the row.
 */
#include "sharing/SharingHost.h"

#include "HostFakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>

using namespace quenmire::sharing;
using namespace quenmire::network;

namespace quenmire::sharing {
namespace {

using Failure = SharingHost::Failure;
using TestSupport::busy;
using TestSupport::HostRig;
using TestSupport::idle;
using TestSupport::listening;
using TestSupport::sharing;
using TestSupport::silent;
using TestSupport::starting;
using TestSupport::waiting;
using Lines = std::vector<std::string>;

// The full text for port 5900 only. Rows of the table put "failure: " before it, and the row for
// port 0 has to spell out its own text.
const std::string busyPort =
    "port 5900 is already in use by another program (another screen-sharing server, perhaps)";

// Pins the exact wording, which the start scenarios below build on, and also what makes two
// failures equal, since statuses that carry a failure are compared whole.
TEST(SharingHostFailure, DescribesEachCase) {
    EXPECT_EQ(Failure::portInUse(5900).description(), busyPort);
    EXPECT_EQ(Failure::listenerFailed("boom").description(), "could not listen for viewers: boom");
    // The steps of a start that did not happen are listener failures too.
    EXPECT_EQ(Failure::listenerSilent(5).description(),
              "could not listen for viewers: the listener did not start within 5 s");
    EXPECT_EQ(Failure::listenerWaiting("no network").description(),
              "could not listen for viewers: waiting for the network: no network");
    // Both sides read "could not listen for viewers: waiting for the network: a", yet they must
    // differ. Equality therefore looks at the kind of failure and not just at its text.
    EXPECT_NE(Failure::listenerWaiting("a"), Failure::listenerFailed("waiting for the network: a"));
    // Without a reason the text ends in a general explanation in brackets. With one, as in the
    // next check, the reason follows a colon instead.
    EXPECT_EQ(Failure::screenCaptureUnavailable().description(),
              "the screen cannot be captured (the display could not be opened, or capture could not start)");
    EXPECT_EQ(Failure::screenCaptureUnavailable("the desktop is a Wayland session").description(),
              "the screen cannot be captured: the desktop is a Wayland session");
    // The reason counts in the comparison too, so a status with a new reason is not taken for the
    // old one.
    EXPECT_NE(Failure::screenCaptureUnavailable("a"), Failure::screenCaptureUnavailable("b"));
    EXPECT_EQ(Failure::captureStopped().description(), "screen capture stopped (the display went away)");
    EXPECT_EQ(Failure::noPassword().description(), "no password is set, and the server shares only with one");
    // Compares characters, not pointers. Both temporary failures live until the whole expression
    // ends, so the two C strings are still valid while they are compared.
    EXPECT_STREQ(Failure::noPassword().what(), Failure::noPassword().description().c_str());
    EXPECT_NE(Failure::portInUse(5900), Failure::portInUse(5901));
}

// A password store goes with a policy that asks it at every connection,
// and only there: either alone would leave viewers with a password check
// that no one meant.
TEST(SharingHostMake, TakesAPasswordStoreOnlyWhereItsPolicyAsksOneAndAlwaysADropFolderChooser) {
    // Its answer does not matter here. The cases only turn on whether the settings hold a store at
    // all.
    const auto store = [] { return ViewerPassword{ViewerPassword::NotSet{}}; };
    // One combination of settings and whether a host can be made from it. The chooser defaults to
    // given, so that only the row about its absence has to mention it.
    struct Case {
        const char* name;
        SharingHost::Policy::Password password;
        bool storeGiven;
        bool made;
        bool chooserGiven = true;
    };
    const Case cases[] = {
        {"set on the host", SharingHost::Policy::Password::setOnHost, false, true},
        {"set on the host, a store given", SharingHost::Policy::Password::setOnHost, true, false},
        {"asked per connection", SharingHost::Policy::Password::askedPerConnection, true, true},
        {"asked per connection, no store", SharingHost::Policy::Password::askedPerConnection, false, false},
        {"no drop-folder chooser", SharingHost::Policy::Password::setOnHost, false, false, false},
    };
    for (const auto& c : cases) {
        // Built anew for each row, so that a store or chooser from an earlier row cannot linger
        // and hide a refusal.
        SharingHost::Settings settings;
        settings.policy.password = c.password;
        if (c.storeGiven) settings.passwordStore = store;
        if (c.chooserGiven)
            settings.chooseDropFolder = [] {
                return LinuxDropFolder{"/drops", {}, std::nullopt, std::nullopt};
            };
        // Given in every row, so that the rows differ only in the policy, the store and the
        // chooser.
        settings.throttle =
            std::make_shared<quenmire::rfb::AuthThrottle>(quenmire::rfb::AuthThrottle::Policy::standard);
        // Wrapped in a lambda so that the host is made inside the EXPECT macros, where a throw can
        // be caught and matched. The host itself is dropped at once, as only the making is tested.
        const auto make = [&] { SharingHost::make(settings, std::make_shared<TestSupport::TestParts>()); };
        if (c.made)
            EXPECT_NO_THROW(make()) << c.name;
        else
            EXPECT_THROW(make(), std::invalid_argument) << c.name;
    }
}

// One start over fake parts, from the claim to its result.
struct StartScenario {
    // Also becomes the test's name once its punctuation is replaced, so two names must differ in
    // more than punctuation.
    std::string name;
    // What each listener reports, one entry per attempt and in order: busy, then listening, makes
    // the first attempt fail and the second succeed. It stays empty where the start ends before
    // any listener is made.
    std::vector<TestSupport::BindScript> binds;
    // How the start ends, as text: "ok", "failure: " and the failure's description, or "error: "
    // and the message of an exception that a part threw.
    std::string result;
    // Every status published, in order, and never empty, because the test reads the last one. The
    // first number counts the statuses: starting(1), then sharing(2) or idle(2, ...). Further
    // tries of a busy port publish nothing, so two busy binds before a good one still give just
    // these two.
    std::vector<SharingHost::Status> statuses;
    // The lines the owner hears, in order. "password protected" is expected only of a start that
    // succeeds, and comes after any line about addresses or file transfer.
    Lines logs;
    // Calls on all the parts in one list, so that their order across capture, listener and
    // receiver is checked as well. Waits appear with their exact length: a limit of 2.9 is listed
    // as "time-out 2.9", while the failure text gives whole seconds, "within 2 s".
    Lines calls;
    // Changes the settings before the host is made. Empty leaves the rig's own.
    std::function<void(SharingHost::Settings&)> settings = {};
    // Changes the fake parts, for example to make capture fail or the file-drop port be taken.
    // Empty leaves them working.
    std::function<void(TestSupport::TestParts&)> parts = {};
    // Set on the host before the start; nullopt means that none is set. Rows that give a later
    // field have to repeat "secret", as the fields go by position.
    std::optional<std::string> password = "secret";
    // Whether the owner takes the host's own step lines.
    bool stepsLogged = true;
};

// Holds no state of its own. Each test builds its rig in the body, because the rig depends on the
// row.
class HostStart : public testing::TestWithParam<StartScenario> {};

TEST_P(HostStart, PublishesLogsAndEndsAsScripted) {
    const auto& scenario = GetParam();
    HostRig rig(
        [&](SharingHost::Settings& settings) {
            // Runs before the next line on purpose: a scenario may replace the whole policy, which
            // would otherwise undo the row's choice about step lines.
            if (scenario.settings) scenario.settings(settings);
            settings.policy.logsItsSteps = scenario.stepsLogged;
        },
        scenario.parts);
    // The listeners are scripted after the host is made but before it starts, which is when the
    // first script is needed.
    rig.parts->binds.assign(scenario.binds.begin(), scenario.binds.end());
    rig.host->setPassword(scenario.password);
    EXPECT_EQ(rig.start(), scenario.result);
    EXPECT_EQ(rig.statuses->all(), scenario.statuses);
    EXPECT_EQ(rig.logs->all(), scenario.logs);
    // Compared while the rig is still alive, so the lists of successful starts end with the
    // receiver's start and hold no stops from the clean-up.
    EXPECT_EQ(rig.parts->calls->all(), scenario.calls);
    // Asking the host must give the same answer as the last status it published.
    EXPECT_EQ(rig.host->currentStatus(), scenario.statuses.back());
}

// The calls of a start that succeeds at the first try: capture comes before the listener, and the
// file receiver only after the listener has reported.
const Lines sharedOnce = {"capture start", "listener 1 start 5900", "receiver start 5910"};

// A failed start must undo what it began: the listener stops first, then the receiver if it was
// started, then capture, which is stopped even when its own start failed. A busy port is tried
// three times at most. Each busy listener is stopped before the 0.05 pause, and no pause follows
// the third. Port 0 gets one try. With no password the host ends before touching any part, hence
// the empty call list. A taken file-drop port only costs a log line, and sharing goes on.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, HostStart,
    testing::Values(
        StartScenario{
            "listening", {listening()}, "ok", {starting(1), sharing(2)}, {"password protected"}, sharedOnce},
        StartScenario{"waiting for a network",
                      {waiting()},
                      "ok",
                      {starting(1), sharing(2, 0, false)},
                      {"password protected"},
                      sharedOnce},
        StartScenario{"busy port once",
                      {busy(), listening()},
                      "ok",
                      {starting(1), sharing(2)},
                      {"password protected"},
                      {"capture start", "listener 1 start 5900", "listener 1 stop", "pause 0.05",
                       "listener 2 start 5900", "receiver start 5910"}},
        StartScenario{"busy port twice",
                      {busy(), busy(), listening()},
                      "ok",
                      {starting(1), sharing(2)},
                      {"password protected"},
                      {"capture start", "listener 1 start 5900", "listener 1 stop", "pause 0.05",
                       "listener 2 start 5900", "listener 2 stop", "pause 0.05", "listener 3 start 5900",
                       "receiver start 5910"}},
        StartScenario{"busy port three times",
                      {busy(), busy(), busy()},
                      "failure: " + busyPort,
                      {starting(1), idle(2, Failure::portInUse(5900))},
                      {},
                      {"capture start", "listener 1 start 5900", "listener 1 stop", "pause 0.05",
                       "listener 2 start 5900", "listener 2 stop", "pause 0.05", "listener 3 start 5900",
                       "listener 3 stop", "capture stop"}},
        StartScenario{"busy port 0 is not tried again",
                      {busy()},
                      "failure: port 0 is already in use by another program (another screen-sharing server, "
                      "perhaps)",
                      {starting(1), idle(2, Failure::portInUse(0))},
                      {},
                      {"capture start", "listener 1 start 0", "listener 1 stop", "capture stop"},
                      [](SharingHost::Settings& settings) { settings.port = 0; }},
        StartScenario{"busy port where the program tries it once",
                      {busy()},
                      "failure: " + busyPort,
                      {starting(1), idle(2, Failure::portInUse(5900))},
                      {},
                      {"capture start", "listener 1 start 5900", "listener 1 stop", "capture stop"},
                      [](SharingHost::Settings& settings) {
                          // Replaces the whole policy, not one field. Under it the first busy bind
                          // ends the start: listener 1 and capture are stopped, with no pause and
                          // no second listener.
                          settings.policy = SharingHost::Policy::server();
                          // Needed with this policy, since a host cannot be made when the policy
                          // and the presence of a store disagree.
                          settings.passwordStore = [] { return ViewerPassword{ViewerPassword::NotSet{}}; };
                      }},
        StartScenario{
            "silent listener",
            {silent()},
            "failure: could not listen for viewers: the listener did not start within 5 s",
            {starting(1), idle(2, Failure::listenerSilent(5))},
            {},
            {"capture start", "listener 1 start 5900", "time-out 5", "listener 1 stop", "capture stop"}},
        StartScenario{
            "silent listener, time-out in whole seconds",
            {silent()},
            "failure: could not listen for viewers: the listener did not start within 2 s",
            {starting(1), idle(2, Failure::listenerSilent(2))},
            {},
            {"capture start", "listener 1 start 5900", "time-out 2.9", "listener 1 stop", "capture stop"},
            [](SharingHost::Settings& settings) { settings.listenTimeout = 2.9; }},
        StartScenario{"other listener failure",
                      {{ListenerEvent::failed(ListenerFailure::other("no route")), {}, {}, {}, {}, false}},
                      "failure: could not listen for viewers: no route",
                      {starting(1), idle(2, Failure::listenerFailed("no route"))},
                      {},
                      {"capture start", "listener 1 start 5900", "listener 1 stop", "capture stop"}},
        StartScenario{"listener start throws",
                      {{{}, "could not make a socket", {}, {}, {}, false}},
                      "error: could not make a socket",
                      {starting(1), idle(2, Failure::listenerFailed("could not make a socket"))},
                      {},
                      {"capture start", "listener 1 start 5900", "listener 1 stop", "capture stop"}},
        StartScenario{"listener fails after its first event",
                      {{ListenerEvent::listening(5900),
                        {},
                        {},
                        {ListenerEvent::failed(ListenerFailure::other("network went away"))},
                        {},
                        false}},
                      "failure: could not listen for viewers: network went away",
                      {starting(1), idle(2, Failure::listenerFailed("network went away"))},
                      {},
                      {"capture start", "listener 1 start 5900", "receiver start 5910", "listener 1 stop",
                       "receiver stop", "capture stop"}},
        StartScenario{"capture cannot start",
                      {},
                      "failure: " + Failure::screenCaptureUnavailable().description(),
                      {starting(1), idle(2, Failure::screenCaptureUnavailable())},
                      {},
                      {"capture start", "capture stop"},
                      {},
                      [](TestSupport::TestParts& parts) { parts.captureFails = true; }},
        StartScenario{"capture stops mid-start",
                      {{ListenerEvent::listening(5900), {}, {}, {}, {}, true}},
                      "failure: " + Failure::captureStopped().description(),
                      {starting(1), idle(2, Failure::captureStopped())},
                      {},
                      {"capture start", "listener 1 start 5900", "receiver start 5910", "listener 1 stop",
                       "receiver stop", "capture stop"}},
        StartScenario{
            "no password",
            {},
            "failure: " +
                Failure::noPassword().description(),
            {starting(1), idle(2, Failure::noPassword())},
            {"not sharing: no password is set -- set one in Quenmire Server\u2019s panel, then share again"},
            {},
            {},
            {},
            std::nullopt},
        StartScenario{"no password on a test's host",
                      {listening()},
                      "ok",
                      {starting(1), sharing(2)},
                      {"WARNING: no password -- anyone on the network can connect (a test\u2019s host)"},
                      sharedOnce,
                      {},
                      [](TestSupport::TestParts& parts) { parts.withoutPassword = true; },
                      std::nullopt},
        StartScenario{"file-drop port taken",
                      {listening()},
                      "ok",
                      {starting(1), sharing(2)},
                      {"file transfer unavailable (port 5910 is already in use by another program)",
                       "password protected"},
                      sharedOnce,
                      {},
                      [](TestSupport::TestParts& parts) { parts.receiverPortTaken = true; }},
        // The server's run words its steps itself, and still hears this one.
        StartScenario{"file-drop port taken where the owner words the run",
                      {listening()},
                      "ok",
                      {starting(1), sharing(2)},
                      {"file transfer unavailable (port 5910 is already in use by another program)"},
                      sharedOnce,
                      {},
                      [](TestSupport::TestParts& parts) { parts.receiverPortTaken = true; },
                      "secret",
                      false},
        StartScenario{
            "any address allowed",
            {listening()},
            "ok",
            {starting(1), sharing(2)},
            {"connections from outside the local network are allowed (the AllowAnyAddress setting of "
             "quenmire-tray's settings file is on): any address that reaches this computer may try the "
             "password, and sessions are not encrypted",
             "password protected"},
            sharedOnce,
            [](SharingHost::Settings& settings) {
                // Allowing any address does not hinder the start, but must be announced before the
                // password line.
                settings.readAddresses = [] { return AddressPolicy::fromSetting(true); };
            }},
        StartScenario{"viewers counted while starting",
                      {{ListenerEvent::listening(5900), {}, 2, {}, {}, false}},
                      "ok",
                      {starting(1), sharing(2, 2)},
                      {"password protected"},
                      sharedOnce},
        // The values by which the Linux server's run differs from the tray.
        StartScenario{"waiting for a network where that is no start",
                      {waiting()},
                      "failure: could not listen for viewers: waiting for the network: no network",
                      {starting(1), idle(2, Failure::listenerWaiting("no network"))},
                      {},
                      {"capture start", "listener 1 start 5900", "listener 1 stop", "capture stop"},
                      [](SharingHost::Settings& settings) { settings.policy.startsWhileWaiting = false; }},
        StartScenario{"only the parts' lines where the owner words the run",
                      {listening()},
                      "ok",
                      {starting(1), sharing(2)},
                      {},
                      sharedOnce,
                      [](SharingHost::Settings& settings) {
                          // The same setting as in the row that allows any address, but here
                          // neither that notice nor "password protected" may appear, because the
                          // owner does not take the step lines.
                          settings.readAddresses = [] { return AddressPolicy::fromSetting(true); };
                      },
                      {},
                      "secret",
                      false},
        StartScenario{"no password set where a password store answers",
                      {listening()},
                      "ok",
                      {starting(1), sharing(2)},
                      {},
                      sharedOnce,
                      [](SharingHost::Settings& settings) {
                          // Changes one field and keeps the rest of the policy, so the row shows
                          // what asking per connection does by itself.
                          settings.policy.password = SharingHost::Policy::Password::askedPerConnection;
                          // Even a store that answers "not set" lets the start succeed, where a
                          // host without a store fails for want of a password. No password line is
                          // logged either, although step lines are on.
                          settings.passwordStore = [] { return ViewerPassword{ViewerPassword::NotSet{}}; };
                      },
                      {},
                      std::nullopt}),
    [](const testing::TestParamInfo<StartScenario>& scenario) {
        // GoogleTest accepts only letters, digits and underscores in these names, and they must be
        // unique within the suite.
        std::string name;
        // Each other character becomes one underscore, so "silent listener, time-out in whole
        // seconds" gives "silent_listener__time_out_in_whole_seconds". The cast matters because
        // isalnum is undefined for negative values, which a plain char can hold.
        for (char c : scenario.param.name)
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

} // namespace
} // namespace quenmire::sharing
