#include "unwired/MDNS.h"

#include <gtest/gtest.h>

using namespace quenmire::unwired;
using namespace quenmire::unwired::MDNS;

using quenmire::unwired::MDNS::sanitizeHostLabel;

TEST(MDNS, HostLabels) {
    struct Case {
        const char* name;
        const char* label;
    };
    const Case cases[] = {
        {"Lab's ThinkPad X1", "labs-thinkpad-x1"},
        {"--a..b__", "a-b"},
        {"Über", "ber"},                        // precomposed: the letter goes
        {"U\u0308ber", "uber"},                 // a combining diaeresis: only the mark goes
        {"café 👩‍💻 desk", "caf-desk"}, // an emoji cluster of three scalars
        {"東京", "quenmire-server"},            // nothing within ASCII
        {"***", "quenmire-server"},
        {"", "quenmire-server"},
        {"a\tb\nc", "abc"},
        {"\377bad\303", "bad"}, // ill-formed bytes are dropped, never kept
        {"Studio-2", "studio-2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sanitizeHostLabel(c.name), c.label) << c.name;
}
