/*
 * Checks the key events sent for a chord and which servers are offered Control-Alt-Delete.
 * events() turns a list of keysyms into presses followed by releases, and the offer depends on the
 * server's platform, if known.
 */
#include "unwired/KeyChord.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace quenmire::unwired;
using namespace quenmire::unwired::KeyChord;

using quenmire::viewer::ServerPlatform;
namespace KeyChord = quenmire::unwired::KeyChord;
using Event = KeyChord::Event;

TEST(KeyChord, PressesInOrderAndReleasesInReverse) {
    struct Case {
        std::vector<std::uint32_t> keysyms;
        std::vector<Event> events;
    };
    // Releasing in reverse keeps the earlier keys held round the last one: three keys give six
    // events, with the third released first. An empty list gives no events.
    const Case cases[] = {
        {{}, {}},
        {{0x61}, {{0x61, true}, {0x61, false}}},
        {{KeyChord::controlAltDelete.begin(), KeyChord::controlAltDelete.end()},
         {{0xFFE3, true}, {0xFFE9, true}, {0xFFFF, true}, {0xFFFF, false}, {0xFFE9, false}, {0xFFE3, false}}},
        // A key named twice is pressed and released twice.
        {{0xFFE1, 0xFFE1}, {{0xFFE1, true}, {0xFFE1, true}, {0xFFE1, false}, {0xFFE1, false}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyChord::events(c.keysyms), c.events) << c.keysyms.size();
}

TEST(KeyChord, OffersControlAltDeleteToWindowsAndToTheUnknown) {
    struct Case {
        std::optional<ServerPlatform> platform;
        bool offered;
    };
    // A server whose platform is not known still gets the offer, since it may be Windows; mac and
    // Linux servers do not.
    const Case cases[] = {
        {ServerPlatform::windows, true},
        {std::nullopt, true},
        {ServerPlatform::mac, false},
        {ServerPlatform::linuxOS, false},
        // A record that names no known platform reads as none.
        {ServerPlatform::fromTxtRecord(
             {0x0E, 'p', 'l', 'a', 't', 'f', 'o', 'r', 'm', '=', 'b', 'e', 'o', 's'}),
         true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyChord::isControlAltDeleteOffered(c.platform), c.offered)
            << (c.platform ? c.platform->rawValue() : "none");
}
