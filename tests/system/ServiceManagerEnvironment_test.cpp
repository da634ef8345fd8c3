/*
 * Checks how the environment held by the user's systemd manager, and the settings of the unit a
 * process runs in, are read over D-Bus. The fixture owns a private bus; each call to ask serves a
 * FakeDesktop there, queries it for this process and returns either the answer or the reason there
 * is none. The tests compare that whole result, so the wording of a reason is part of what they
 * hold fixed.
 */
#include "system/ServiceManagerEnvironment.h"

#include "FakeDesktopBus.h"
#include "PrivateBus.h"
#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include <unistd.h>

using namespace quenmire::system;
using namespace quenmire::desktop;
using LinuxDesktopSession::ManagerEnvironment;
using LinuxTests::FakeDesktop;
using LinuxTests::FakeDesktopBus;
using LinuxTests::PrivateBus;

namespace quenmire::system::LinuxDesktopSession {

// Failures print the reason, or the variables and the unit's settings.
void PrintTo(const ManagerEnvironment& manager, std::ostream* out) {
    // GoogleTest finds this printer through the namespace of its argument's type, so it has to
    // stay in that namespace and out of the anonymous one below.
    if (const auto* answered = std::get_if<ManagerEnvironment::Answered>(&manager.value)) {
        *out << "environment(";
        for (const auto& [name, value] : answered->environment)
            *out << name << "=" << value << " ";
        *out << "unit set:";
        for (const auto& [name, value] : answered->unit.set)
            *out << " " << name << "=" << value;
        *out << " unset:";
        for (const auto& entry : answered->unit.unset)
            *out << " " << entry;
        *out << ")";
    } else {
        *out << manager.description();
    }
}

} // namespace quenmire::system::LinuxDesktopSession

namespace {

// A manager that runs this process in a service unit.
FakeDesktop managerOfThisService() {
    // The manager and the unit give DISPLAY different values, :0 and :1, so mixing up the two
    // sources shows. The servicePID has to be the process that ask passes on, or the unit lookup
    // fails.
    FakeDesktop desktop;
    desktop.managerEnvironment = {"DISPLAY=:0", "XAUTHORITY=/run/user/1000/gdm/Xauthority", "HOME=/home/ada",
                                  "QUOTED=a=b"};
    desktop.servicePID = getpid();
    desktop.unitEnvironment = {"DISPLAY=:1", "XDG_CONFIG_HOME=/home/ada/.config"};
    desktop.unitUnsetEnvironment = {"XAUTHORITY", "WAYLAND_DISPLAY=wayland-0"};
    return desktop;
}

ManagerEnvironment unavailable(const std::string& reason) {
    return {ManagerEnvironment::Unavailable{reason}};
}

class ServiceManagerEnvironmentTest : public ::testing::Test {
  protected:
    // Asks the fake manager that serves `desktop` on the private bus.
    ManagerEnvironment ask(const FakeDesktop& desktop) {
        // This must stay a named local: it lives until the query in the return statement has
        // finished. The desktop is copied, so the fake does not depend on the caller's object.
        FakeDesktopBus served(bus.address(), std::make_shared<const FakeDesktop>(desktop));
        return serviceManagerEnvironment(getpid(), [address = bus.address()] { return SdBus::at(address); });
    }

    PrivateBus bus;
};

} // namespace

TEST_F(ServiceManagerEnvironmentTest, GivesTheManagersEnvironmentAndThisServicesUnitSettings) {
    ManagerEnvironment::Answered expected;
    // Entries split at their first equals sign only, so QUOTED=a=b gives the name QUOTED and the
    // value a=b.
    expected.environment = {{"DISPLAY", ":0"},
                            {"XAUTHORITY", "/run/user/1000/gdm/Xauthority"},
                            {"HOME", "/home/ada"},
                            {"QUOTED", "a=b"}};
    expected.unit.set = {{"DISPLAY", ":1"}, {"XDG_CONFIG_HOME", "/home/ada/.config"}};
    // Unset entries stay whole strings, since each may be a bare name or a name with a value.
    expected.unit.unset = {"XAUTHORITY", "WAYLAND_DISPLAY=wayland-0"};

    EXPECT_EQ(ask(managerOfThisService()), ManagerEnvironment{expected});
}

TEST_F(ServiceManagerEnvironmentTest, IsUnavailableWithTheReasonWhenACallFails) {
    const std::string manager = "org.freedesktop.systemd1.Manager";
    // systemd escapes a unit's name in its object path: _2d is the hyphen and _2e the dot of
    // quenmire-server.service.
    const std::string unit = "/org/freedesktop/systemd1/unit/quenmire_2dserver_2eservice";
    struct Case {
        std::string name;
        void (*change)(FakeDesktop&);
        std::string reason;
    };
    // Each reason names the call that failed, its object path and the error. With no manager on
    // the bus, the failure reported is the read of Environment, so that read comes before
    // GetUnitByPID.
    const Case cases[] = {
        {"no manager on the bus", [](FakeDesktop& desktop) { desktop.manager = false; },
         "could not read " + manager +
             ".Environment at /org/freedesktop/systemd1: "
             "The name org.freedesktop.systemd1 was not provided by any .service files"},
        {"this process in no unit", [](FakeDesktop& desktop) { desktop.servicePID = getpid() + 1; },
         "could not call " + manager + ".GetUnitByPID at /org/freedesktop/systemd1: PID " +
             std::to_string(getpid()) + " does not belong to any loaded unit."},
        {"a unit that is not a service", [](FakeDesktop& desktop) { desktop.unitIsService = false; },
         "could not read org.freedesktop.systemd1.Service.Environment at " + unit +
             ": Unknown interface org.freedesktop.systemd1.Service or property Environment."},
        {"an environment of the wrong type",
         [](FakeDesktop& desktop) { desktop.managerEnvironmentMistyped = true; },
         "could not read " + manager +
             ".Environment at /org/freedesktop/systemd1: "
             "it does not hold the expected types"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Every case starts from a working desktop, so its one change alone causes the failure.
        FakeDesktop desktop = managerOfThisService();
        each.change(desktop);
        EXPECT_EQ(ask(desktop), unavailable(each.reason));
    }
}

TEST(ServiceManagerEnvironment, IsUnavailableWhenThereIsNoBus) {
    const std::string nowhere = "unix:path=/nonexistent/quenmire-test-bus";
    EXPECT_EQ(serviceManagerEnvironment(getpid(), [&] { return SdBus::at(nowhere); }),
              unavailable("could not connect to the bus at " + nowhere + ": no such file or directory"));

    // Without a connector argument the user's bus is used. Both variables must be gone, as either
    // could lead to a bus.
    TestSupport::ScopedEnvironment noAddress("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    TestSupport::ScopedEnvironment noRuntimeFolder("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(serviceManagerEnvironment(getpid()),
              unavailable("could not connect to the user's bus: "
                          "neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set"));
}
