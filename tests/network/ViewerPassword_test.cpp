/*
 * Checks the value that says whether and how viewers are let in: its case names, its equality and
 * the wording of its refusals. The values are built on the spot and compared with literals, so no
 * connection or password file takes part.
 */
#include "network/ViewerPassword.h"

#include <gtest/gtest.h>

using namespace quenmire::network;

namespace {

using quenmire::network::ViewerPassword;

class FixedAuthenticator : public quenmire::rfb::VNCAuthenticator {
  public:
    // Empty because no test here asks for a response; they only need distinct objects.
    std::vector<std::uint8_t> expectedResponse(std::span<const std::uint8_t>) const override { return {}; }
};

TEST(ViewerPassword, NamesItsCasesAndComparesAuthenticatorsByIdentity) {
    auto one = std::make_shared<FixedAuthenticator>();
    auto other = std::make_shared<FixedAuthenticator>();
    ViewerPassword asking{ViewerPassword::VNCAuthentication{one}};
    EXPECT_EQ(asking.description(), "vncAuthentication");
    EXPECT_EQ((ViewerPassword{ViewerPassword::Open{}}.description()), "open");
    EXPECT_EQ((ViewerPassword{ViewerPassword::Refused{}}.description()), "refused");
    EXPECT_EQ((ViewerPassword{ViewerPassword::NotSet{}}.description()), "notSet");
    // Equality follows the shared object: `one` wrapped twice is equal, while `other`, of the same
    // type and behaviour, is not.
    EXPECT_EQ(asking, (ViewerPassword{ViewerPassword::VNCAuthentication{one}}));
    EXPECT_NE(asking, (ViewerPassword{ViewerPassword::VNCAuthentication{other}}));
    EXPECT_NE((ViewerPassword{ViewerPassword::Refused{}}), (ViewerPassword{ViewerPassword::NotSet{}}));
}

TEST(ViewerPassword, WordsItsRefusals) {
    // STREQ compares the characters; EXPECT_EQ on C strings would compare addresses.
    EXPECT_STREQ(
        ViewerPassword::viewerReason,
        "Quenmire Server cannot use its password file, so it lets no one in until someone at the computer "
        "fixes it. The server's log says why.");
    EXPECT_STREQ(
        ViewerPassword::notSetViewerReason,
        "Quenmire Server has no password set, so it lets no one in. Someone at the computer can set one "
        "with: quenmire-server --setup");
    // The escaped bytes are a typographic apostrophe in UTF-8. The escape ends there because the
    // "s" after it is no hex digit.
    EXPECT_STREQ(
        ViewerPassword::fileDropReason,
        "this computer\xE2\x80\x99s server cannot use its password file, so it takes no files until someone "
        "at the computer fixes it");
    EXPECT_STREQ(
        ViewerPassword::notSetFileDropReason,
        "this computer\xE2\x80\x99s server has no password set, so it takes no files until someone at the "
        "computer sets one with quenmire-server --setup");
}

} // namespace
