#include "network/MDNS.h"

#include <gtest/gtest.h>

using RemoteFramebufferServer::MDNS::sanitizeHostLabel;

TEST(MDNS, HostLabels) {
    struct Case {
        const char* name;
        const char* label;
    };
    const Case cases[] = {
        {"Lab's MacBook Pro", "labs-macbook-pro"},
        {"--a..b__", "a-b"},
        {"\xC3\x9C" "ber", "ber"},           // Ü, precomposed
        {"U\xCC\x88" "ber", "uber"},         // U and a combining diaeresis: the mark goes
        {"caf\xC3\xA9 \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB desk", "caf-desk"}, // é and an emoji cluster
        {"\xE6\x9D\xB1\xE4\xBA\xAC", "quenmire-server"}, // all letters outside ASCII
        {"***", "quenmire-server"},
        {"", "quenmire-server"},
        {"a\tb\nc", "abc"},
        {"\xFF" "bad\xC3", "bad"}, // ill-formed bytes are dropped, never kept
        {"Studio-2", "studio-2"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitizeHostLabel(c.name), c.label) << c.name;
}
