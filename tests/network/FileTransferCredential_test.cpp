/*
 * Checks how a server is recognised by its desktop name and when a password is kept for it. A name
 * made by serverName must be recognised again, and retained hands the password back only if the
 * login used one, was answered and reached a server so named.
 */
#include "network/FileTransferCredential.h"

#include <gtest/gtest.h>

namespace Credential = quenmire::network::FileTransferCredential;

TEST(FileTransferCredential, ServerNamesAreRecognised) {
    EXPECT_EQ(Credential::serverName("studio"), "Quenmire Server (studio)");
    struct Case {
        std::optional<std::string> desktopName;
        bool expected;
    };
    // What stands between the brackets must be at least one whole character, and the fixed parts
    // must match exactly, case included. A combining mark merges with the bracket before it, so
    // that bracket no longer counts as one.
    const Case cases[] = {
        {"Quenmire Server (x)", true},
        {Credential::serverName("Lab’s Laptop"), true},
        {"Quenmire Server (👩‍💻)", true}, // one character of three scalars
        {"Quenmire Server ()", false},
        {"Quenmire Server (\u0301)", false},  // a combining mark joins the "("
        {"Quenmire Server (x)\u0301", false}, // ... or the ")"
        {"quenmire server (x)", false},
        {"Quenmire Server (x", false},
        {"Other Server (x)", false},
        {std::nullopt, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Credential::isQuenmireServer(c.desktopName), c.expected)
            << c.desktopName.value_or("(none)");
}

TEST(FileTransferCredential, PasswordIsKeptOnlyWhenItLoggedInToOneOfOurs) {
    const std::string ours = "Quenmire Server (studio)";
    struct Case {
        bool negotiated;
        bool answered;
        std::optional<std::string> desktopName;
        bool kept;
    };
    // Each row after the first spoils one condition, so none of them can be dropped unnoticed.
    const Case cases[] = {
        {true, true, ours, true},          {true, false, ours, false},
        {false, true, ours, false},        {true, true, "Another VNC server", false},
        {true, true, std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto kept = Credential::retained("secret", c.negotiated, c.answered, c.desktopName);
        EXPECT_EQ(kept, c.kept ? std::optional<std::string>("secret") : std::nullopt);
    }
    EXPECT_EQ(Credential::retained(std::nullopt, true, true, ours), std::nullopt);
}
