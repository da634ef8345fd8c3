/*
 * Gives the controller a platform made of fakes and runs it step by step. platform() ties the
 * controller's callbacks to the Harness's fields, so a test sets a field, calls launch() or
 * advance(), and reads what the fakes recorded. Settings live in the stored map, from which
 * saved() rebuilds the sharing record. Posted work waits on manual queues until settle() runs it,
 * and delayed work until advance() has moved the uptime far enough.
 */
#include "ControllerHarness.h"

#include <algorithm>
#include <cmath>

namespace ControllerTesting {

using namespace quenmire;
using namespace quenmire::network;
using namespace quenmire::tray;

bool RecordingLog::has(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::vector<std::string> RecordingLog::starting(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& line : lines)
        if (line.starts_with(prefix)) found.push_back(line);
    return found;
}

// A refused call is counted too, but returns before the status changes, so current stays as it
// was; unregister() does the same.
std::optional<AgentFailure> FakeAgent::registerEntry() {
    ++registers;
    if (registerAnswer) return registerAnswer;
    current = AgentStatus::enabled();
    return std::nullopt;
}

std::optional<AgentFailure> FakeAgent::unregister() {
    ++unregisters;
    if (unregisterAnswer) return unregisterAnswer;
    current = AgentStatus::notRegistered();
    return std::nullopt;
}

// With an answer set, done runs before start() returns. Otherwise it is kept in starts, and the
// start stays under way until the test calls it.
void FakeHost::start(StartDone done) {
    startedAt.push_back(clock_.now());
    if (answer)
        done(*answer);
    else
        starts.push_back(std::move(done));
}

void FakeHost::publish(Status next) {
    // Replaces whatever number the caller gave: after a status numbered 4 comes 5. The status is
    // stored before the callback, so currentStatus() already gives the new one there.
    next.sequence = status.sequence + 1;
    status = next;
    if (onStatus) onStatus(status);
}

void FakeStatusItem::hidePanel() {
    // Hiding a closed panel reports nothing, so panelClosed runs once for each closing.
    if (!shown) return;
    shown = false;
    if (wiring.panelClosed) wiring.panelClosed();
}

Harness::Harness() = default;

// The callbacks hold this Harness's address, so it has to outlive the controller. The host name,
// identity and host answer are read when asked for, but choices and guideFolder are copied here
// and must be set before launch().
AppController::Platform Harness::platform(Role role) {
    AppController::Platform p;
    p.role = role;
    p.choices = choices;
    p.loop = std::make_shared<ManualMainLoop>(main);
    p.log = log;
    p.termination = termination;
    p.copies = copies;
    p.opener = opener;
    p.agent = agent;
    p.settings.value = [this](const std::string& key) -> std::optional<SettingsValue> {
        auto found = stored.find(key);
        if (found == stored.end()) return std::nullopt;
        return found->second;
    };
    p.settings.set = [this](const SettingsChanges& changes) {
        for (const auto& [key, value] : changes) {
            if (value)
                stored[key] = *value;
            else
                stored.erase(key);
        }
    };
    p.settings.flush = [this] {
        ++flushes;
        // Adds nothing while no sharing key is stored, so savedHistory can be shorter than
        // flushes.
        if (auto now = saved()) savedHistory.push_back(*now);
    };
    p.passwordStore = store;
    p.passwordReads = reads;
    p.passwordWrites = writes;
    // The queue is a field of the Harness, so the shared pointer gets a deleter that does nothing.
    p.background =
        std::shared_ptr<quenmire::support::JobQueue>(&background, [](quenmire::support::JobQueue*) {});
    p.hostName = [this] { return hostName; };
    p.makeHost =
        [this](quenmire::tray::HostRequest request) -> std::shared_ptr<quenmire::tray::SharingHostControl> {
        // Reads the service name, so it has to come before the request is moved away.
        auto made = std::make_shared<FakeHost>(request.serviceName, uptime);
        made->answer = hostAnswer;
        requests.push_back(std::move(request));
        hosts.push_back(made);
        return made;
    };
    p.makeStatusItem = [this](quenmire::tray::StatusItemWiring wiring) {
        auto made = std::make_unique<FakeStatusItem>();
        made->tray = trayOffered;
        made->wiring = std::move(wiring);
        item = made.get();
        ++itemsMade;
        flushesWhenItemMade = flushes;
        return made;
    };
    p.permissions = permissions;
    p.addresses = [] { return std::vector<InterfaceAddress>{}; };
    p.uptime = uptime.function();
    p.wallClock = wall.function();
    p.exit = [this] { ++exits; };
    p.startupIdentity = [this] { return identity; };
    p.programPath = "/usr/bin/quenmire-tray";
    // Not "7" as it stands: GCC 12 takes that one-character copy for an
    // overlapping one (its bug 105329).
    p.build = std::string("7");
    p.guideFolder = guideFolder;
    return p;
}

void Harness::launch(Role role) {
    controller = AppController::make(platform(role));
    controller->mainLoopStarted();
    settle();
}

int Harness::settle() {
    int total = 0;
    for (;;) {
        // Work on one queue may post to another, so passes repeat until one runs nothing. Writes
        // held back by runWrites are not counted, or the loop would wait for them.
        int ran = main.runDue() + background.runDue() + reads->runDue();
        if (runWrites) ran += writes->runDue();
        if (ran == 0) return total;
        total += ran;
    }
}

void Harness::advance(double seconds) {
    // Steps of 0.05 s land on every due time the controller uses (0.2, 1,
    // 2, 5 ... seconds) without drifting.
    const long steps = std::lround(seconds / 0.05);
    const double start = uptime.now();
    for (long i = 1; i <= steps; ++i) {
        // Each step aims at a time reckoned from the start, so rounding errors do not add up. A
        // length is rounded to whole steps: 0.12 s gives two, or 0.1 s.
        main.advance(start + static_cast<double>(i) * 0.05 - uptime.now());
        settle();
    }
}

std::optional<Saved> Harness::saved() const {
    bool any = false;
    for (const char* key : Saved::Key::all)
        any = any || stored.count(key) > 0;
    // Tells settings that hold no sharing record from a record with some keys absent, which
    // fromSettings() gets as empty values.
    if (!any) return std::nullopt;
    return Saved::fromSettings([this](const std::string& key) -> std::optional<SettingsValue> {
        auto found = stored.find(key);
        if (found == stored.end()) return std::nullopt;
        return found->second;
    });
}

Saved unfinishedRun(double began, int quickCrashes) {
    Saved saved;
    saved.sharingWanted = true;
    saved.startAtLogin = true;
    saved.runUnfinished = true;
    saved.lastLaunch = began;
    saved.quickCrashes = quickCrashes;
    return saved;
}

} // namespace ControllerTesting
