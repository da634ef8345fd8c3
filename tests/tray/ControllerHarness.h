#pragma once

#include "FakeClock.h"
#include "ManualQueue.h"
#include "password/SavedPassword.h"
#include "rfb/AuthThrottle.h"
#include "tray/AppController.h"
#include "tray/ServerState.h"
#include "tray/SharingHostControl.h"
#include "tray/StatusItemView.h"
#include "unwired/InMemoryPasswordStore.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The controller on a manual main loop, fake clocks and fakes of every
// platform seam. Nothing here starts a thread: the host-name look-up and the
// password store's reads and writes run on manual queues that the test
// drives, so a test can hold a write "under way" as long as it likes.
namespace ControllerTesting {

using quenmire::tray::AppController;
using Role = quenmire::tray::SharingAtLogin::Role;
using Saved = quenmire::tray::SharingAtLogin::Saved;
using AgentStatus = quenmire::tray::StartAtLogin::Status;
using AgentFailure = quenmire::tray::StartAtLogin::Failure;
using HostStatus = quenmire::tray::SharingHostControl::Status;
using HostFailure = quenmire::tray::SharingHostControl::Failure;
using quenmire::unwired::InMemoryPasswordStore;

class ManualMainLoop final : public quenmire::tray::MainLoop {
  public:
    explicit ManualMainLoop(TestSupport::ManualQueue& queue) : queue_(queue) {}
    void post(std::function<void()> work) override { queue_.async(std::move(work)); }
    void after(double seconds, std::function<void()> work) override {
        queue_.asyncAfter(seconds, std::move(work));
    }

  private:
    TestSupport::ManualQueue& queue_;
};

class RecordingLog final : public quenmire::tray::AppLog {
  public:
    void write(const std::string& line) override { lines.push_back(line); }
    bool has(const std::string& line) const;
    // The lines that begin with `prefix`.
    std::vector<std::string> starting(const std::string& prefix) const;
    std::vector<std::string> lines;
};

class FakeTermination final : public quenmire::tray::TerminationSignal {
  public:
    void watch(std::function<void()> onTerminate) override { signal = std::move(onTerminate); }
    void endingBegan() override { ++endings; }
    void allowEndingStep(double seconds) override { allowed.push_back(seconds); }
    std::function<void()> signal;
    int endings = 0;
    // What each step of the ending was allowed, in order.
    std::vector<double> allowed;
};

class FakeCopies final : public quenmire::tray::RunningCopies {
  public:
    explicit FakeCopies(const TestSupport::FakeClock& clock) : clock_(clock) {}
    int otherCopies() override { return others; }
    void postHandOver() override { handOvers.push_back(clock_.now()); }
    void postShowPanel(const quenmire::tray::StartupIdentity& from) override { showPanels.push_back(from); }
    void observe(std::function<void()> handOver,
                 std::function<void(const quenmire::tray::StartupIdentity&)> showPanel) override {
        onHandOver = std::move(handOver);
        onShowPanel = std::move(showPanel);
    }
    int others = 0;
    // The uptime of each hand-over request.
    std::vector<double> handOvers;
    // The identity each request to show the panel was sent with.
    std::vector<quenmire::tray::StartupIdentity> showPanels;
    std::function<void()> onHandOver;
    std::function<void(const quenmire::tray::StartupIdentity&)> onShowPanel;

  private:
    const TestSupport::FakeClock& clock_;
};

class RecordingOpener final : public quenmire::tray::DesktopOpener {
  public:
    using quenmire::tray::DesktopOpener::open;
    void open(const std::string& address, Failed failed) override {
        opened.push_back(address);
        if (failing && failed) failed(*failing);
    }
    std::vector<std::string> opened;
    // Why every open fails, as the opener says it; none: every one opens.
    std::optional<std::string> failing;
};

class FakeAgent final : public quenmire::tray::StartAtLoginControl {
  public:
    AgentStatus status() override { return current; }
    std::optional<AgentFailure> registerEntry() override;
    std::optional<AgentFailure> unregister() override;
    void unregister(Completion completion) override { completion(unregister()); }
    bool startsWhenRegistered() const override { return startsAtOnce; }
    AgentStatus current = AgentStatus::notRegistered();
    // False: like an autostart entry, it starts only at the next login.
    bool startsAtOnce = true;
    std::optional<AgentFailure> unregisterAnswer;
    std::optional<AgentFailure> registerAnswer;
    int registers = 0;
    int unregisters = 0;
};

class FakePermissions final : public quenmire::sharing::PermissionCheck {
  public:
    bool canReadScreen() override { return readsScreen; }
    bool canInjectInput() override { return injectsInput; }
    bool readsScreen = true;
    bool injectsInput = true;
};

class FakeHost final : public quenmire::tray::SharingHostControl {
  public:
    FakeHost(std::string name, const TestSupport::FakeClock& clock) : name_(std::move(name)), clock_(clock) {}
    std::string serviceName() const override { return name_; }
    Status currentStatus() const override { return status; }
    void setOnStatus(std::function<void(const Status&)> callback) override { onStatus = std::move(callback); }
    void setOnLog(std::function<void(const std::string&)> callback) override { onLog = std::move(callback); }
    void setPassword(std::optional<std::string> password) override {
        passwords.push_back(std::move(password));
    }
    void start(StartDone done) override;
    void stop() override { ++stops; }

    // Publishes the next status, as the host does from its threads.
    void publish(Status next);

    Status status;
    std::function<void(const Status&)> onStatus;
    std::function<void(const std::string&)> onLog;
    std::vector<std::optional<std::string>> passwords;
    std::vector<StartDone> starts;
    // The uptime of every start.
    std::vector<double> startedAt;
    // When set, every start is answered at once with it (none: success).
    std::optional<std::optional<HostFailure>> answer;
    int stops = 0;

  private:
    std::string name_;
    const TestSupport::FakeClock& clock_;
};

class FakeStatusItem final : public quenmire::tray::StatusItemView {
  public:
    void updateIcon() override { ++updates; }
    bool trayOffered() const override { return tray; }
    bool isPanelShown() const override { return shown; }
    bool isPanelActive() const override { return shown && active; }
    // A panel that opens is the active window, as the person opened it.
    void showPanel(const quenmire::tray::StartupIdentity& from) override {
        shown = true;
        active = true;
        ++openings;
        asked = from;
    }
    void hidePanel() override;
    void setPanelHold(quenmire::tray::PanelDecisions::PanelHold how) override { hold = how; }

    quenmire::tray::StatusItemWiring wiring;
    bool tray = true;
    bool shown = false;
    quenmire::tray::PanelDecisions::PanelHold hold = quenmire::tray::PanelDecisions::PanelHold::glance;
    bool active = false;
    int updates = 0;
    int openings = 0;
    // The identity of the last opening's request.
    quenmire::tray::StartupIdentity asked;
};

struct Harness {
    Harness();

    // The platform of a copy launched as `role`.
    AppController::Platform platform(Role role);
    // Makes the controller and finishes its launch, then settles.
    void launch(Role role);
    // Runs every queue's due work until none is left.
    int settle();
    // Moves the uptime on by `seconds` in small steps, running what falls due.
    void advance(double seconds);

    FakeHost& host() { return *hosts.back(); }
    std::optional<Saved> saved() const;

    TestSupport::FakeClock uptime{1000};
    TestSupport::FakeClock wall{1'800'000'000};
    TestSupport::ManualQueue main{uptime};
    TestSupport::ManualQueue background{uptime};
    std::shared_ptr<TestSupport::ManualQueue> reads = std::make_shared<TestSupport::ManualQueue>(uptime);
    std::shared_ptr<TestSupport::ManualQueue> writes = std::make_shared<TestSupport::ManualQueue>(uptime);
    // Writes run only while true, so that a test can hold one under way.
    bool runWrites = true;

    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    std::shared_ptr<FakeTermination> termination = std::make_shared<FakeTermination>();
    std::shared_ptr<FakeCopies> copies = std::make_shared<FakeCopies>(uptime);
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::shared_ptr<FakeAgent> agent = std::make_shared<FakeAgent>();
    std::shared_ptr<FakePermissions> permissions = std::make_shared<FakePermissions>();
    std::shared_ptr<quenmire::unwired::InMemoryPasswordStore> store =
        std::make_shared<quenmire::unwired::InMemoryPasswordStore>();
    std::map<std::string, quenmire::tray::SettingsValue> stored;
    int flushes = 0;
    // Every record of sharing settings written, in order.
    std::vector<Saved> savedHistory;

    std::string hostName = "box.local";
    std::vector<std::shared_ptr<FakeHost>> hosts;
    // How every new host answers its starts; none: the test answers.
    std::optional<std::optional<HostFailure>> hostAnswer;
    std::vector<quenmire::tray::HostRequest> requests;
    // The one tray item, once made; the controller owns it.
    FakeStatusItem* item = nullptr;
    int itemsMade = 0;
    // How many settings writes had been flushed when the tray item was made.
    std::optional<int> flushesWhenItemMade;
    int exits = 0;
    // This copy's startup identity, as its platform gives it.
    quenmire::tray::StartupIdentity identity{"launcher-1_TIME42"};
    std::optional<std::string> guideFolder;
    // Whether the tray item finds a tray on the desktop.
    bool trayOffered = true;
    quenmire::tray::SharingAtLogin::Choices choices = quenmire::tray::SharingAtLogin::Choices::recommended();

    std::shared_ptr<AppController> controller;
};

// The record as the settings held it when the run began: the mark of an
// unfinished run with its start time.
Saved unfinishedRun(double began, int quickCrashes);

} // namespace ControllerTesting
