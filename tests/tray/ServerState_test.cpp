/*
 * Checks what a ServerState derives from its stored fields, when it tells its observers, and how
 * it refreshes permissions and address. The derived values are tested by table: each case gets its
 * own state, applies setters and compares a snapshot of the getters with the expected one. The
 * refresh tests pass in a permission check and an interface list they control, so results don't
 * depend on the machine.
 */
#include "tray/ServerState.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using HostFailure = quenmire::sharing::SharingHostFailure;

using namespace quenmire::tray;
using namespace quenmire::sharing;
using quenmire::network::InterfaceAddress;
using quenmire::password::PasswordStoreError;
using quenmire::password::StoredPassword;
using Problem = quenmire::tray::SharingAtLogin::Problem;
using Password = ServerState::Password;
using ListenerProblem = ServerState::ListenerProblem;
using Hero = ServerState::Hero;
using Icon = ServerState::Icon;

// Everything the views read that the state derives.
struct Derived {
    // The defaults are the baseline each expected value starts from, so a case names only what
    // differs. They match a state whose password is unreadable, not a fresh one, which also awaits
    // the password and disables the hero.
    bool awaitingPassword = false;
    bool passwordIsSet = false;
    bool showsResumeProblem = false;
    bool showsResumePending = false;
    bool showsListenerWarning = false;
    bool permissionsHealthy = true;
    Hero hero = Hero::off;
    bool heroDisabled = false;
    Icon icon = Icon::off;
    // The label has a value even when nothing is wrong. It is compared in every case, including
    // those whose icon doesn't call for attention.
    std::string attentionLabel = "Screen sharing needs attention";
    // Compares every member, so a field added here takes part in all cases at once; `of` must then
    // fill it and the printer should show it.
    bool operator==(const Derived&) const = default;

    static Derived of(const ServerState& s) {
        // Filled by position: the order must match the declarations above. Most members are bool,
        // so two swapped getters would still compile.
        return {s.awaitingPassword(),
                s.passwordIsSet(),
                s.showsResumeProblem(),
                s.showsResumePending(),
                s.showsListenerWarning(),
                s.permissionsHealthy(),
                s.hero(),
                s.heroDisabled(),
                s.icon(),
                s.attentionLabel()};
    }
};

// Lets the test framework print readable values when a comparison fails. It has to be in the
// namespace of Derived to be found.
std::ostream& operator<<(std::ostream& out, const Derived& d) {
    return out << "{awaitingPassword " << d.awaitingPassword << ", passwordIsSet " << d.passwordIsSet
               << ", showsResumeProblem " << d.showsResumeProblem << ", showsResumePending "
               << d.showsResumePending << ", showsListenerWarning " << d.showsListenerWarning
               << ", permissionsHealthy " << d.permissionsHealthy << ", hero " << description(d.hero)
               << ", heroDisabled " << d.heroDisabled << ", icon " << description(d.icon) << ", label \""
               << d.attentionLabel << "\"}";
}

// A password is known and nothing else is set: the card can be switched on.
Derived ready() {
    // Unlike the fresh state, this one has its hero enabled, since the password is set and no read
    // is awaited.
    Derived d;
    d.passwordIsSet = true;
    return d;
}

// Works on its own copy, so a table row can state its expectation as one expression and the base
// value stays as it was.
Derived with(Derived d, const std::function<void(Derived&)>& change) {
    change(d);
    return d;
}

void known(ServerState& s) {
    s.setPassword(Password::known("pw"));
}

// Input is granted here because a new state can't inject it, and while sharing that alone would
// make permissionsHealthy false. Cases that want a different password or permission must set it
// after this call.
void sharingWith(ServerState& s, int viewers) {
    known(s);
    s.setSharing(true);
    s.setCanInjectInput(true);
    s.setViewerCount(viewers);
}

// Each case sets only a few fields, often two that compete, to pin down which one wins in the
// hero, the icon and the label.
TEST(ServerStateDerived, FollowsTheStoredFields) {
    struct Case {
        const char* name;
        std::function<void(ServerState&)> set;
        Derived expected;
    };
    const std::string needsPermission = "Screen sharing needs permission";
    // A failed resume and a failed listener use the same wording for a busy port. The lambdas
    // below capture these strings by reference, which holds because `with` runs them while the
    // table is being built.
    const std::string portInUse = "Screen sharing couldn\u2019t start: port 5900 is in use";
    const std::vector<Case> cases{
        {"fresh", [](ServerState&) {},
         with({}, [](Derived& d) { d.awaitingPassword = d.heroDisabled = true; })},
        {"reading", [](ServerState& s) { s.setPassword(Password::reading()); },
         with({}, [](Derived& d) { d.awaitingPassword = d.heroDisabled = true; })},
        {"known, a read under way",
         [](ServerState& s) {
             // A new read doesn't forget the known password: passwordIsSet stays true, but the
             // hero is disabled until the read is over.
             known(s);
             s.setPasswordReadUnderWay(true);
         },
         with(ready(), [](Derived& d) { d.awaitingPassword = d.heroDisabled = true; })},
        {"known", known, ready()},
        {"known empty", [](ServerState& s) { s.setPassword(Password::known("")); },
         with({}, [](Derived& d) { d.heroDisabled = true; })},
        {"known absent", [](ServerState& s) { s.setPassword(Password::known(std::nullopt)); },
         with({}, [](Derived& d) { d.heroDisabled = true; })},
        {"absent while sharing",
         [](ServerState& s) {
             // Losing the password doesn't disable the hero while sharing is on, so sharing can
             // still be switched off. When off, the same absent password disables it.
             sharingWith(s, 0);
             s.setPassword(Password::known(std::nullopt));
         },
         with({},
              [](Derived& d) {
                  d.hero = Hero::on;
                  d.icon = Icon::sharing;
              })},
        {"unreadable",
         [](ServerState& s) { s.setPassword(Password::unreadable(StoredPassword::Unreadable::timedOut())); },
         Derived{}},
        {"a failed save leaves the password set",
         [](ServerState& s) {
             // The failure is kept beside the password rather than in its place, so neither the
             // icon nor the hero changes.
             known(s);
             s.setPasswordFailure(quenmire::password::SavedPasswordFailure{
                 quenmire::password::SavedPasswordFailure::Change::save,
                 PasswordStoreError::status(quenmire::password::KeyringAnswer::failed), true});
         },
         ready()},
        {"sharing, no viewers", [](ServerState& s) { sharingWith(s, 0); },
         with(ready(),
              [](Derived& d) {
                  d.hero = Hero::on;
                  d.icon = Icon::sharing;
              })},
        {"sharing, 3 viewers", [](ServerState& s) { sharingWith(s, 3); },
         with(ready(),
              [](Derived& d) {
                  d.hero = Hero::on;
                  d.icon = Icon::viewers;
              })},
        {"a negative count is none", [](ServerState& s) { sharingWith(s, -2); },
         with(ready(),
              [](Derived& d) {
                  d.hero = Hero::on;
                  d.icon = Icon::sharing;
              })},
        {"sharing without input",
         [](ServerState& s) {
             // Must follow sharingWith, which grants input. Missing input lowers
             // permissionsHealthy but leaves the viewers icon alone.
             sharingWith(s, 1);
             s.setCanInjectInput(false);
         },
         with(ready(),
              [](Derived& d) {
                  d.hero = Hero::on;
                  d.icon = Icon::viewers;
                  d.permissionsHealthy = false;
              })},
        {"off without input",
         [](ServerState& s) {
             // The same missing input has no effect while sharing is off; compare the case above.
             known(s);
             s.setCanInjectInput(false);
         },
         ready()},
        {"capture blocked while sharing",
         [](ServerState& s) {
             // Blocked capture outranks the two viewers for the icon, but the hero stays on and
             // enabled because sharing is still running.
             sharingWith(s, 2);
             s.setCaptureBlocked(true);
         },
         with(ready(),
              [&](Derived& d) {
                  d.hero = Hero::on;
                  d.icon = Icon::attention;
                  d.permissionsHealthy = false;
                  d.attentionLabel = needsPermission;
              })},
        {"capture blocked",
         [](ServerState& s) {
             // With sharing off, the same flag turns the hero to blocked and disables it.
             known(s);
             s.setCaptureBlocked(true);
         },
         with(ready(),
              [&](Derived& d) {
                  d.hero = Hero::blocked;
                  d.heroDisabled = true;
                  d.icon = Icon::attention;
                  d.permissionsHealthy = false;
                  d.attentionLabel = needsPermission;
              })},
        {"local network hidden",
         [](ServerState& s) {
             // A hidden local network counts against permissionsHealthy only; the icon keeps
             // showing plain sharing.
             sharingWith(s, 0);
             s.setLocalNetworkOK(false);
         },
         with(ready(),
              [](Derived& d) {
                  d.hero = Hero::on;
                  d.icon = Icon::sharing;
                  d.permissionsHealthy = false;
              })},
        {"resume problem",
         [](ServerState& s) {
             // Both resume fields are set: the problem wins, and showsResumePending stays false.
             known(s);
             s.setResumeProblem(Problem::startFailed(HostFailure::portInUse(5900)));
             s.setResumeWaiting(true);
         },
         with(ready(),
              [&](Derived& d) {
                  d.showsResumeProblem = d.heroDisabled = true;
                  d.icon = Icon::attention;
                  d.permissionsHealthy = false;
                  d.attentionLabel = portInUse;
              })},
        {"resume problem over capture blocked",
         [](ServerState& s) {
             // Each problem decides a different part: the hero shows the blocked capture, while
             // the label words the resume problem.
             known(s);
             s.setCaptureBlocked(true);
             s.setResumeProblem(Problem::stoppedAfterCrashes(3));
         },
         with(ready(),
              [](Derived& d) {
                  d.showsResumeProblem = d.heroDisabled = true;
                  d.hero = Hero::blocked;
                  d.icon = Icon::attention;
                  d.permissionsHealthy = false;
                  d.attentionLabel = "Screen sharing stopped after repeated crashes";
              })},
        {"resume problem hidden while sharing",
         [](ServerState& s) {
             // Sharing silences both resume fields, and the label too: it falls back to the
             // general wording instead of naming the missing password.
             sharingWith(s, 0);
             s.setResumeProblem(Problem::noPasswordSaved());
             s.setResumeWaiting(true);
         },
         with(ready(),
              [](Derived& d) {
                  d.hero = Hero::on;
                  d.icon = Icon::sharing;
              })},
        {"resume pending",
         [](ServerState& s) {
             // Waiting to resume is no cause for attention: the icon stays off and the hero
             // enabled, and only permissionsHealthy drops.
             known(s);
             s.setResumeWaiting(true);
         },
         with(ready(),
              [](Derived& d) {
                  d.showsResumePending = true;
                  d.permissionsHealthy = false;
              })},
        {"listener warning",
         [](ServerState& s) {
             // Unlike a resume problem, a listener problem leaves the hero enabled, so sharing can
             // be switched on again.
             known(s);
             s.setListenerProblem(ListenerProblem::portInUse(5900));
         },
         with(ready(),
              [&](Derived& d) {
                  d.showsListenerWarning = true;
                  d.icon = Icon::attention;
                  d.permissionsHealthy = false;
                  d.attentionLabel = portInUse;
              })},
        {"listener warning hidden while starting",
         [](ServerState& s) {
             // Starting hides the warning and its icon and keeps permissionsHealthy true, but the
             // label still words the stored problem.
             known(s);
             s.setStarting(true);
             s.setListenerProblem(ListenerProblem::failed());
         },
         with(ready(), [](Derived& d) { d.attentionLabel = "Screen sharing couldn\u2019t start"; })},
        {"listener warning hidden while sharing",
         [](ServerState& s) {
             // The label follows the listener problem even while sharing, where a resume problem
             // would be passed over. The icon doesn't ask for attention, so the two must be read
             // together.
             sharingWith(s, 0);
             s.setListenerProblem(ListenerProblem::stopped());
         },
         with(ready(),
              [](Derived& d) {
                  d.hero = Hero::on;
                  d.icon = Icon::sharing;
                  d.attentionLabel = "Screen sharing stopped: it can\u2019t listen for viewers";
              })},
    };
    // A new state for each case keeps one case's fields from leaking into the next. The name
    // identifies the failing row.
    for (const auto& c : cases) {
        ServerState state(std::make_shared<PermissionCheck>(),
                          [] { return std::vector<InterfaceAddress>{}; });
        c.set(state);
        EXPECT_EQ(Derived::of(state), c.expected) << c.name;
    }
}

// Covers the wording and its precedence: a resume problem first, then blocked capture, then the
// listener, then the general text. The row with all three set expects the missing password;
// without the resume problem, the same two others give the permission text.
TEST(ServerStateDerived, AttentionLabelWordsEveryProblem) {
    struct Case {
        std::optional<Problem> resume;
        bool captureBlocked;
        std::optional<ListenerProblem> listener;
        std::string expected;
    };
    // Some problems share a text on purpose of these checks: an unreadable screen reads like
    // blocked capture, and a start failure names its cause only for a busy port, with the port
    // number filled in, as in 5901.
    const std::vector<Case> cases{
        {Problem::stoppedAfterCrashes(3), false, std::nullopt,
         "Screen sharing stopped after repeated crashes"},
        {Problem::passwordUnreadable(StoredPassword::Unreadable::noData()), false, std::nullopt,
         "Screen sharing is off: the saved password couldn\u2019t be read"},
        {Problem::startFailed(HostFailure::portInUse(5901)), false, std::nullopt,
         "Screen sharing couldn\u2019t start: port 5901 is in use"},
        {Problem::startFailed(HostFailure::listenerFailed("gone")), false, std::nullopt,
         "Screen sharing couldn\u2019t start"},
        {Problem::anotherCopyRunning(), false, std::nullopt,
         "Screen sharing is off: another copy is running"},
        {Problem::screenUnreadable(), false, std::nullopt, "Screen sharing needs permission"},
        {Problem::noPasswordSaved(), false, std::nullopt, "Screen sharing is off: no password is saved"},
        {Problem::startFailed(HostFailure::screenCaptureUnavailable()), false, std::nullopt,
         "Screen sharing couldn\u2019t start"},
        {Problem::noPasswordSaved(), true, ListenerProblem::failed(),
         "Screen sharing is off: no password is saved"},
        {std::nullopt, true, ListenerProblem::failed(), "Screen sharing needs permission"},
        {std::nullopt, false, std::nullopt, "Screen sharing needs attention"},
        {std::nullopt, false, ListenerProblem::portInUse(65535),
         "Screen sharing couldn\u2019t start: port 65535 is in use"},
        {std::nullopt, false, ListenerProblem::failed(), "Screen sharing couldn\u2019t start"},
        {std::nullopt, false, ListenerProblem::stopped(),
         "Screen sharing stopped: it can\u2019t listen for viewers"},
    };
    for (const auto& c : cases) {
        // The default constructor is enough here, as sharing stays off and the label is checked
        // against just the three fields set below.
        ServerState state;
        state.setResumeProblem(c.resume);
        state.setCaptureBlocked(c.captureBlocked);
        state.setListenerProblem(c.listener);
        EXPECT_EQ(state.attentionLabel(), c.expected);
    }
}

// Two flags start out true, update checks and the local network; the latter means no network
// trouble is reported before anything has been found out. The password starts as not read, which
// is distinct from known to be absent.
TEST(ServerStateFields, StartWithTheirInitialValues) {
    ServerState state;
    EXPECT_FALSE(state.sharing());
    EXPECT_FALSE(state.starting());
    EXPECT_EQ(state.viewerCount(), 0);
    EXPECT_EQ(state.password(), Password::notRead());
    EXPECT_EQ(state.passwordFailure(), std::nullopt);
    EXPECT_FALSE(state.passwordReadUnderWay());
    EXPECT_FALSE(state.preparingStart());
    EXPECT_FALSE(state.resumeWaiting());
    EXPECT_EQ(state.resumeProblem(), std::nullopt);
    EXPECT_EQ(state.startAtLogin(), ServerState::StartAtLoginRow{});
    EXPECT_TRUE(state.checksForUpdates());
    EXPECT_EQ(state.updateNotice(), std::nullopt);
    EXPECT_FALSE(state.canReadScreen());
    EXPECT_FALSE(state.canInjectInput());
    EXPECT_TRUE(state.localNetworkOK());
    EXPECT_EQ(state.serviceName(), "");
    EXPECT_EQ(state.address(), std::nullopt);
    EXPECT_FALSE(state.captureBlocked());
    EXPECT_EQ(state.listenerProblem(), std::nullopt);
}

// Setters don't compare old and new values, so an observer can't take a call as proof of a change.
TEST(ServerStateObservers, HearEveryAssignmentEvenOfTheSameValue) {
    ServerState state;
    int heard = 0;
    bool sharingWhenHeard = false;
    // Reads the state from inside the callback to show that the new value is already stored when
    // observers run.
    auto id = state.observe([&] {
        ++heard;
        sharingWhenHeard = state.sharing();
    });
    state.setSharing(true);
    EXPECT_TRUE(sharingWhenHeard) << "observers run after the change";
    state.setSharing(true);
    state.setServiceName("");
    state.setUpdateNotice(quenmire::update_check::UpdateNotice{"2.0", "https://example.com"});
    // Four calls: sharing set twice to true, the service name set to the empty text it already
    // had, and the update notice.
    EXPECT_EQ(heard, 4);
    state.stopObserving(id);
    state.setSharing(false);
    EXPECT_EQ(heard, 4);
}

// The first change runs "first" and "second"; the observer added meanwhile has to wait. The second
// change runs "second" and "added", as "first" is gone. An observer list walked without care for
// changes would skip or repeat entries here.
TEST(ServerStateObservers, MayRemoveThemselvesAndAddOthersWhileHearing) {
    ServerState state;
    std::vector<std::string> heard;
    // Declared before observe is called because the callback captures it by reference; it holds
    // the real id by the time the callback runs.
    ServerState::ObserverId first = 0;
    first = state.observe([&] {
        heard.push_back("first");
        // The callback goes on using its captures after removing itself, so the state has to keep
        // it alive until it returns.
        state.stopObserving(first);
        state.observe([&] { heard.push_back("added"); });
    });
    state.observe([&] { heard.push_back("second"); });
    state.setStarting(true);
    state.setStarting(false);
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "second", "second", "added"}));
}

// Stands in for the system's answers: a test sets the two flags, and refreshPermissions reads them
// through the overrides.
class Permissions final : public PermissionCheck {
  public:
    bool readsScreen = false;
    bool injectsInput = false;
    bool canReadScreen() override { return readsScreen; }
    bool canInjectInput() override { return injectsInput; }
};

TEST(ServerStateRefresh, PermissionsClearBlockedCaptureOnlyWhenGranted) {
    struct Case {
        bool readsScreen;
        bool injectsInput;
        bool blockedBefore;
        bool blockedAfter;
    };
    // Only screen access clears the block: with input alone, as in the third row, it stays. The
    // last row shows that missing access doesn't set the block by itself.
    const std::vector<Case> cases{
        {true, true, true, false},
        {true, false, false, false},
        {false, true, true, true},
        {false, false, false, false},
    };
    for (const auto& c : cases) {
        auto permissions = std::make_shared<Permissions>();
        permissions->readsScreen = c.readsScreen;
        permissions->injectsInput = c.injectsInput;
        ServerState state(permissions, [] { return std::vector<InterfaceAddress>{}; });
        state.setCaptureBlocked(c.blockedBefore);
        int heard = 0;
        // Observing starts after the block is set, so that assignment isn't counted.
        state.observe([&] { ++heard; });
        state.refreshPermissions();
        EXPECT_EQ(state.canReadScreen(), c.readsScreen);
        EXPECT_EQ(state.canInjectInput(), c.injectsInput);
        EXPECT_EQ(state.captureBlocked(), c.blockedAfter);
        // A lower bound, since both permissions are told and clearing the block may add another
        // call.
        EXPECT_GE(heard, 2);
    }
}

// Builds an interface that is up and not marked as loopback. Four bytes make an IPv4 address and
// sixteen an IPv6 one; tests change single fields afterwards.
InterfaceAddress wired(std::vector<std::uint8_t> bytes) {
    InterfaceAddress a;
    a.name = "eth0";
    a.kind = InterfaceAddress::Kind::wired;
    a.bytes = std::move(bytes);
    a.isUp = true;
    a.prefixLength = 24;
    return a;
}

TEST(ServerStateRefresh, AddressIsToldOnlyWhenItChanges) {
    std::vector<InterfaceAddress> interfaces;
    // The list is captured by reference, so assigning to `interfaces` changes what the next
    // refresh finds.
    ServerState state(std::make_shared<PermissionCheck>(), [&] { return interfaces; });
    int heard = 0;
    state.observe([&] { ++heard; });

    state.refreshAddress();
    EXPECT_EQ(heard, 0) << "none before and none now";

    interfaces = {wired({192, 168, 1, 20})};
    state.refreshAddress();
    // Stops the test if there is no address, because the next line dereferences it.
    ASSERT_TRUE(state.address().has_value());
    EXPECT_EQ(state.address()->description(), "192.168.1.20");
    EXPECT_EQ(heard, 1);

    state.refreshAddress();
    EXPECT_EQ(heard, 1) << "the same address again";

    interfaces = {wired({192, 168, 1, 21})};
    state.refreshAddress();
    EXPECT_EQ(state.address()->description(), "192.168.1.21");
    EXPECT_EQ(heard, 2);

    // The loopback interface is the only one left and isn't chosen, so the stored address is
    // cleared and observers hear of that as a change.
    interfaces = {wired({127, 0, 0, 1})};
    interfaces[0].isLoopback = true;
    state.refreshAddress();
    EXPECT_EQ(state.address(), std::nullopt) << "a lost address is none";
    EXPECT_EQ(heard, 3);
}

TEST(ServerStateRefresh, AddressMayBeIPv6) {
    std::vector<InterfaceAddress> interfaces{
        wired({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5})};
    ServerState state(std::make_shared<PermissionCheck>(), [&] { return interfaces; });
    state.refreshAddress();
    ASSERT_TRUE(state.address().has_value());
    EXPECT_EQ(state.address()->description(), "2001:db8::5");
}

} // namespace
