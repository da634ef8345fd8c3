/*
 * Drives the tray controller through a harness whose fake host, password store and list of running
 * copies record what they are asked to do. A test sets up stored values, launches in a role,
 * presses a switch or panel action, and calls settle or advance so that queued work runs before it
 * checks the shown state, the saved values or the log. The fake host keeps start completions for
 * the test to call and takes statuses through publish, or straight through onStatus where a test
 * picks the sequence number itself.
 */
#include "ControllerHarness.h"

#include "tray/SharePanelContent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace quenmire::tray;

namespace {

using namespace ControllerTesting;
using namespace quenmire::tray::SharingAtLogin;
using quenmire::tray::ServerState;
using PasswordState = quenmire::password::SavedPasswordState;

// Sequence, failure and network visibility keep their defaults, so a test that cares about one of
// them sets it on the returned value.
HostStatus sharingWith(int viewers) {
    HostStatus status;
    status.sharing = true;
    status.viewers = viewers;
    return status;
}

// A person's copy with a saved password, sharing through its first host.
void shareFromThePanel(Harness& h) {
    // The password goes into the store first, so that the start has one to hand to the host.
    h.store->write("secret");
    h.launch(Role::person);
    h.controller->toggleSharing();
    h.settle();
    // A fatal assertion leaves only the function it stands in, which must return void. The start
    // is left unfinished: tests publish a status or call its completion themselves.
    ASSERT_EQ(h.hosts.size(), 1u);
    ASSERT_EQ(h.host().starts.size(), 1u);
}

TEST(SharingDriver, AppliesOnlyStatusesNewerThanTheLastApplied) {
    Harness h;
    shareFromThePanel(h);
    FakeHost& host = h.host();

    HostStatus status = sharingWith(2);
    status.sequence = 7;
    host.onStatus(status);
    h.settle();
    EXPECT_EQ(h.controller->state().viewerCount(), 2);

    struct Case {
        const char* name;
        std::int64_t sequence;
        int viewers;
        int shown;
    };
    // The cases share one controller, so their order matters: after sequence 7, another 7 and a 6
    // leave the count at 2, then 8 changes it to 3. The dropped statuses carry 5 and 4 viewers, so
    // applying one by mistake would show.
    for (const auto& c : {Case{"the same sequence again", 7, 5, 2}, Case{"an older one", 6, 4, 2},
                          Case{"a newer one", 8, 3, 3}}) {
        SCOPED_TRACE(c.name);
        HostStatus next = sharingWith(c.viewers);
        next.sequence = c.sequence;
        host.onStatus(next);
        h.settle();
        EXPECT_EQ(h.controller->state().viewerCount(), c.shown);
    }
}

TEST(SharingDriver, ANewHostStartsItsSequenceAfreshAndAReplacedHostIsNotHeard) {
    Harness h;
    shareFromThePanel(h);
    // The first host is kept by hand because h.host() gives the newest one after the rename.
    auto first = h.hosts.front();
    // Brings the first host's last applied sequence to 9. If that number carried over to the next
    // host, its low first sequence would be dropped as old.
    first->onStatus([] {
        HostStatus s;
        s.sequence = 9;
        return s;
    }());
    h.settle();

    // Off, renamed, and shared again: the new name needs a new host.
    h.controller->toggleSharing();
    h.settle();
    first->status = HostStatus{};
    h.hostName = "other.local";
    h.controller->toggleSharing();
    h.settle();
    ASSERT_EQ(h.hosts.size(), 2u);
    // The ".local" ending is cut from the host name, so "other.local" is advertised as "other".
    EXPECT_EQ(h.host().serviceName(), "Quenmire Server (other)");

    h.host().publish(sharingWith(1));
    h.settle();
    EXPECT_TRUE(h.controller->state().sharing()) << "sequence 1 of the new host is applied";

    // Sequence 100 is far above what the new host has sent, so the number alone would let this
    // status in. It has to be dropped because of the host it comes from.
    HostStatus stale = sharingWith(4);
    stale.sequence = 100;
    first->onStatus(stale);
    h.settle();
    EXPECT_EQ(h.controller->state().viewerCount(), 1) << "the replaced host's status is dropped";
}

// A share that DNS-SD cannot advertise (no Avahi daemon) warns in the
// panel while it lasts, and only while sharing.
TEST(SharingDriver, AShareUnseenOnTheNetworkWarnsAboutAvahi) {
    Harness h;
    shareFromThePanel(h);
    struct Case {
        const char* name;
        bool sharing;
        bool visible;
        bool warns;
    };
    // One host runs through the cases in order, so the warning must come, go and come back. The
    // last case is still not visible but no longer shares, which shows that visibility alone does
    // not warn.
    for (const auto& c :
         {Case{"unseen", true, false, true}, Case{"advertised again", true, true, false},
          Case{"unseen once more", true, false, true}, Case{"stopped", false, false, false}}) {
        SCOPED_TRACE(c.name);
        HostStatus status = sharingWith(0);
        status.sharing = c.sharing;
        status.visibleOnNetwork = c.visible;
        h.host().publish(status);
        h.settle();
        const auto warnings =
            quenmire::tray::SharePanelContent::permissionRows(h.controller->state()).warnings;
        // Looks for the one message, so other warnings in the panel do not affect the result.
        const bool warns = std::any_of(warnings.begin(), warnings.end(), [](const auto& row) {
            return row.message == quenmire::tray::SharePanelContent::notVisibleWarning;
        });
        EXPECT_EQ(warns, c.warns);
    }
}

// The same listener failure reads as failed during a start and as stopped once sharing ran.
// Capture failures set the block instead of a listener problem, and a missing password sets
// neither, so the icon is then plain off.
TEST(SharingDriver, FailuresBecomeListenerProblemsAndCaptureBlocks) {
    using Problem = ServerState::ListenerProblem;
    struct Case {
        const char* name;
        bool wasSharing;
        std::optional<HostFailure> failure;
        std::optional<Problem> problem;
        bool captureBlocked;
        // Filled in only where the host gives a reason. Capture can be blocked with no text to
        // show.
        std::optional<std::string> captureProblem = std::nullopt;
    };
    const std::vector<Case> cases{
        {"a busy port shows the port", false, HostFailure::portInUse(5900), Problem::portInUse(5900), false},
        {"a listener failing during a start", false, HostFailure::listenerFailed("x"), Problem::failed(),
         false},
        {"a listener failing while sharing", true, HostFailure::listenerFailed("x"), Problem::stopped(),
         false},
        {"capture unavailable", false, HostFailure::screenCaptureUnavailable(), std::nullopt, true},
        {"capture refused with its reason", false,
         HostFailure::screenCaptureUnavailable("A Wayland session."), std::nullopt, true,
         "A Wayland session."},
        {"capture stopped while sharing", true, HostFailure::captureStopped(), std::nullopt, true},
        {"no password", false, HostFailure::noPassword(), std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        shareFromThePanel(h);
        // A sharing status applied first is what turns the coming failure into the loss of a
        // running share.
        if (c.wasSharing) h.host().publish(sharingWith(0));
        HostStatus failed;
        failed.failure = c.failure;
        h.host().publish(failed);
        h.settle();

        EXPECT_FALSE(h.controller->state().sharing());
        EXPECT_EQ(h.controller->state().listenerProblem(), c.problem);
        EXPECT_EQ(h.controller->state().captureBlocked(), c.captureBlocked);
        EXPECT_EQ(h.controller->state().captureProblem(), c.captureProblem);
        EXPECT_EQ(h.controller->state().icon(),
                  c.problem || c.captureBlocked ? ServerState::Icon::attention : ServerState::Icon::off);

        // Recovery is checked in the same controller, since a problem left over from the failure
        // would still be shown beside a running share.
        h.host().publish(sharingWith(0));
        h.settle();
        EXPECT_FALSE(h.controller->state().captureBlocked()) << "a running share clears the block";
        EXPECT_EQ(h.controller->state().captureProblem(), std::nullopt);
        EXPECT_EQ(h.controller->state().listenerProblem(), std::nullopt);
    }
}

TEST(SharingDriver, TheSwitchStartsStopsAndIgnoresPressesWhileAStartIsPrepared) {
    Harness h;
    h.store->write("secret");
    h.launch(Role::person);

    h.controller->toggleSharing();
    // Checked before settle: the press marks the start as being prepared at once, while the host
    // is built only when queued work runs. The second press falls in that gap.
    EXPECT_TRUE(h.controller->state().preparingStart());
    h.controller->toggleSharing();
    h.settle();
    ASSERT_EQ(h.hosts.size(), 1u);
    EXPECT_EQ(h.host().starts.size(), 1u) << "a press while preparing does nothing";
    EXPECT_EQ(h.host().passwords.back(), std::optional<std::string>("secret"));
    EXPECT_TRUE(h.saved()->sharingWanted);

    // The controller must see a running share first, so that the next press means stop.
    h.host().publish(sharingWith(0));
    h.settle();
    h.controller->toggleSharing();
    h.settle();
    EXPECT_EQ(h.host().stops, 1);
    EXPECT_FALSE(h.saved()->sharingWanted);
}

TEST(SharingDriver, AStartOvertakenBeforeItsNameArrivesBuildsNothing) {
    struct Case {
        const char* name;
        std::function<void(Harness&)> overtake;
        // What the newer request built and started; the overtaken one adds nothing.
        std::size_t hosts;
        std::size_t starts;
        int exits;
    };
    const std::vector<Case> cases{
        {"by the ending", [](Harness& h) { h.controller->panelActions().quit(); }, 0, 0, 1},
        {"by a newer start", [](Harness& h) { h.controller->panelActions().tryAgain(); }, 1, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.store->write("secret");
        h.launch(Role::person);

        h.controller->toggleSharing();
        ASSERT_TRUE(h.controller->state().preparingStart());
        // Runs between the press and settle, while the first start still waits for its name. If
        // that start were not dropped, quitting would still build a host and trying again would
        // lead to two starts.
        c.overtake(h);
        h.settle();

        EXPECT_EQ(h.hosts.size(), c.hosts);
        // Quitting leaves no host at all, so there is nothing to ask for its starts.
        if (!h.hosts.empty()) {
            EXPECT_EQ(h.host().starts.size(), c.starts);
        }
        EXPECT_FALSE(h.controller->state().preparingStart());
        EXPECT_EQ(h.exits, c.exits);
    }
}

TEST(SharingDriver, AFailedStartAskedByThePersonKeepsTheWishToShare) {
    Harness h;
    shareFromThePanel(h);
    // Clears the saved wish while the start is still unfinished. It can then be true at the end
    // only if the start's completion saves it again, even though that completion reports a
    // failure.
    h.controller->stopTrying();
    ASSERT_FALSE(h.saved()->sharingWanted);
    auto done = h.host().starts.front();
    done(HostFailure::portInUse(5900));
    h.settle();
    EXPECT_TRUE(h.saved()->sharingWanted);
}

TEST(SharingDriver, TryAgainAndStopTryingFollowThePerson) {
    Harness h;
    // Stored before the launch, which acts on them: a wish to share with no password in the store
    // ends in the problem checked below.
    h.stored[Saved::Key::sharingWanted] = {true};
    h.stored[Saved::Key::quickCrashes] = {std::int64_t{3}};
    h.launch(Role::person);
    ASSERT_EQ(h.controller->state().resumeProblem(),
              quenmire::tray::SharingAtLogin::Problem::noPasswordSaved());

    // Giving up clears the wish, the crash count of 3 and the shown problem together.
    h.controller->panelActions().stopTrying();
    EXPECT_FALSE(h.saved()->sharingWanted);
    EXPECT_EQ(h.saved()->quickCrashes, 0);
    EXPECT_EQ(h.controller->state().resumeProblem(), std::nullopt);

    h.controller->panelActions().setPassword("secret");
    h.settle();
    h.controller->panelActions().tryAgain();
    h.settle();
    EXPECT_TRUE(h.saved()->sharingWanted);
    ASSERT_EQ(h.hosts.size(), 1u);
    EXPECT_EQ(h.host().starts.size(), 1u);
    // The host reports that it shares before the start's completion reports success, and the log
    // line is expected after both.
    h.host().publish(sharingWith(0));
    h.host().starts.front()(std::nullopt);
    h.settle();
    EXPECT_TRUE(h.log->has("sharing again: shared"));
}

TEST(SharingDriver, TryAgainBehindAnotherCopyTakesTheDecisionAgain) {
    Harness h;
    h.stored[Saved::Key::startAtLogin] = {true};
    h.copies->others = 1;
    h.launch(Role::agent);
    // Lets the wait for the other copy run out. The run has still not begun, because that copy is
    // still there.
    h.advance(12.2);
    ASSERT_FALSE(h.controller->runBegan());

    h.controller->panelActions().tryAgain();
    h.settle();
    EXPECT_EQ(h.log->starting("launched as the start-at-login copy: handOver").size(), 2u)
        << "the other copy is asked to hand over again";
    h.advance(12.2);
    EXPECT_EQ(h.log->starting("launched as the start-at-login copy: anotherCopyRunning").size(), 2u);
    EXPECT_FALSE(h.controller->runBegan());

    // With the other copy gone, settle is enough and no further wait is needed.
    h.copies->others = 0;
    h.controller->panelActions().tryAgain();
    h.settle();
    EXPECT_TRUE(h.controller->runBegan());
}

TEST(SharingDriver, APasswordReachesTheHostUnlessTheRuleRefusedIt) {
    struct Case {
        const char* name;
        std::optional<std::string> password;
        std::optional<quenmire::password::KeyringAnswer> storeRefuses;
        // The outer optional tells whether the host is called at all, the inner one what it is
        // given. An empty outer value means no call, while a present but empty inner one means the
        // host is told that there is no password.
        std::optional<std::optional<std::string>> hostGets;
    };
    const std::vector<Case> cases{
        {"saved", "new-secret", std::nullopt, std::optional<std::string>("new-secret")},
        {"not kept by the store, still used", "new-secret", quenmire::password::KeyringAnswer::locked,
         std::optional<std::string>("new-secret")},
        {"refused by the password rule", std::string(2000, 'x'), std::nullopt, std::nullopt},
        {"removed", std::nullopt, std::nullopt, std::optional<std::string>()},
        {"removal failed, still none", std::nullopt, quenmire::password::KeyringAnswer::locked,
         std::optional<std::string>()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        shareFromThePanel(h);
        h.host().publish(sharingWith(0));
        h.settle();
        // The start has already handed over a password, so only the growth from here on counts.
        const std::size_t given = h.host().passwords.size();
        // With no answer given, the store goes on working as usual. A locked store must not keep
        // the host from getting the change.
        h.store->refuse(c.storeRefuses);

        h.controller->panelActions().setPassword(c.password);
        h.settle();

        if (c.hostGets) {
            ASSERT_EQ(h.host().passwords.size(), given + 1);
            EXPECT_EQ(h.host().passwords.back(), *c.hostGets);
        } else {
            EXPECT_EQ(h.host().passwords.size(), given);
        }
    }
}

TEST(SharingDriver, TheShownNameIsTheHostsWhileSharingIsOff) {
    Harness h;
    h.hostName = "box.localdomain";
    h.store->write("secret");
    h.launch(Role::person);
    // Only a whole ".local" ending is cut, so ".localdomain" stays. No host has been built yet, so
    // the name comes from the machine.
    EXPECT_EQ(h.controller->state().serviceName(), "Quenmire Server (box.localdomain)");

    h.controller->toggleSharing();
    h.settle();
    h.host().publish(sharingWith(0));
    h.settle();
    // The rename happens during the share, and opening the panel gives the controller an occasion
    // to take up the new name. It must not do so until sharing ends.
    h.hostName = "renamed";
    h.controller->showPanel();
    h.settle();
    EXPECT_EQ(h.controller->state().serviceName(), "Quenmire Server (box.localdomain)")
        << "a running share keeps showing the name it advertises";
}

} // namespace
