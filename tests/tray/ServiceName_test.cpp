/*
 * Checks how a host name turns into the server's display name: one .local at the end is cut and
 * the rest is kept.
 */
#include "tray/ServiceName.h"

#include <gtest/gtest.h>

using namespace quenmire::tray;

namespace {

TEST(ServiceName, DropsOnlyATrailingLocalDomain) {
    struct Case {
        const char* host;
        const char* name;
    };
    // A .local further in stays, and a host that is nothing but .local stays too, as cutting it
    // would leave the brackets empty.
    for (const auto& c : {Case{"box.local", "Quenmire Server (box)"}, Case{"box", "Quenmire Server (box)"},
                          Case{"box.localdomain", "Quenmire Server (box.localdomain)"},
                          Case{"my.local.box.local", "Quenmire Server (my.local.box)"},
                          Case{"box.local.lan", "Quenmire Server (box.local.lan)"},
                          Case{".local", "Quenmire Server (.local)"}}) {
        EXPECT_EQ(quenmire::tray::serviceName(c.host), c.name) << c.host;
    }
}

} // namespace
