/*
 * Feeds scripted key and pointer messages through an `InputBacklog` and checks what survives. The
 * table test pushes a whole row before it pops anything, so the bound bites as it would when the
 * desktop falls behind. The other two tests cover a press that is dropped and later kept, and the
 * limit up to which leftovers still count as last words.
 */
#include "rfb/InputBacklog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quenmire::rfb;

namespace {

ViewerMessage press(std::uint32_t keysym) {
    return {ViewerMessage::Key{keysym, true}};
}
ViewerMessage release(std::uint32_t keysym) {
    return {ViewerMessage::Key{keysym, false}};
}
// With `buttons` left at 0 this is a plain move. Whether a message is a move or a button change
// depends on the buttons of the pointer message before it.
ViewerMessage pointer(int x, int y, std::uint8_t buttons = 0) {
    return {ViewerMessage::Pointer{x, y, buttons}};
}

struct Case {
    std::string name;
    std::size_t bound;
    std::vector<ViewerMessage> sent;
    std::vector<ViewerMessage> kept;
    bool overflowed;
};

// Messages are compared by their text, so a difference that `description()` leaves out would go
// unnoticed.
std::vector<std::string> descriptions(const std::vector<ViewerMessage>& messages) {
    std::vector<std::string> lines;
    for (const ViewerMessage& message : messages)
        lines.push_back(message.description());
    return lines;
}

TEST(InputBacklog, KeepsWhatTheDesktopMustSeeAndDropsWhatAFloodAddsPastItsBound) {
    // In the second row (1,1) and (2,2) give way to (3,3), and (4,4) to (5,5), but (3,3) with
    // button 1 stays because it changed the buttons: six sent, three kept. In the fourth row the
    // bound is 2, yet three are kept: the release of 0x61 goes past the bound because its press
    // was kept, and without it the key would stay down.
    const std::vector<Case> cases = {
        {"in order under the bound",
         8,
         {press(0x61), pointer(1, 1), release(0x61), pointer(2, 2, 1)},
         {press(0x61), pointer(1, 1), release(0x61), pointer(2, 2, 1)},
         false},
        {"a move takes the place of the move before it, not of a button change",
         8,
         {pointer(1, 1), pointer(2, 2), pointer(3, 3), pointer(3, 3, 1), pointer(4, 4, 1), pointer(5, 5, 1)},
         {pointer(3, 3), pointer(3, 3, 1), pointer(5, 5, 1)},
         false},
        {"a move after a key stays a move of its own",
         8,
         {pointer(1, 1), press(0x61), pointer(2, 2)},
         {pointer(1, 1), press(0x61), pointer(2, 2)},
         false},
        {"past the bound a press goes, and its release with it",
         2,
         {press(0x61), press(0x62), press(0x63), release(0x63), release(0x61)},
         {press(0x61), press(0x62), release(0x61)},
         true},
        {"past the bound a move goes, a button change stays",
         2,
         {press(0x61), press(0x62), pointer(7, 7), pointer(8, 8, 1)},
         {press(0x61), press(0x62), pointer(8, 8, 1)},
         true},
        {"past twice the bound nothing more is kept",
         1,
         {press(0x61), release(0x61), release(0x62)},
         {press(0x61), release(0x61)},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputBacklog backlog(c.bound);
        for (const ViewerMessage& message : c.sent)
            backlog.push(message);
        std::vector<ViewerMessage> kept;
        while (!backlog.empty())
            kept.push_back(backlog.pop());
        EXPECT_EQ(descriptions(kept), descriptions(c.kept));
        // Emptied, it holds the last words unless something was dropped.
        EXPECT_EQ(backlog.areLastWords(), !c.overflowed);
    }
}

TEST(InputBacklog, APressKeptOnceThereIsRoomAgainKeepsItsRelease) {
    InputBacklog backlog(1);
    backlog.push(press(0x61));
    backlog.push(press(0x62)); // dropped: no room
    EXPECT_EQ(backlog.pop().description(), press(0x61).description());
    backlog.push(press(0x62)); // the key repeats, and now fits
    // The release must be kept although an earlier press of 0x62 was dropped: the drop has to be
    // forgotten once a press of that key is kept.
    backlog.push(release(0x62));
    std::vector<ViewerMessage> kept;
    while (!backlog.empty())
        kept.push_back(backlog.pop());
    EXPECT_EQ(descriptions(kept), descriptions({press(0x62), release(0x62)}));
}

TEST(InputBacklog, OnlyAFewLastKeysWithNothingDroppedAreWorthApplyingOnceTheViewerHasGone) {
    InputBacklog few;
    InputBacklog many;
    InputBacklog dropped(1);
    for (std::size_t i = 0; i < InputBacklog::lastWordsBound; ++i) {
        few.push(press(0x61));
        many.push(press(0x61));
    }
    // One press more than `lastWordsBound` tips the answer; `few` stands exactly at the limit and
    // still passes.
    many.push(press(0x61));
    dropped.push(press(0x61));
    // With a bound of 1 this press is dropped, so the backlog fails on the loss although it holds
    // just one message.
    dropped.push(press(0x62));
    EXPECT_TRUE(few.areLastWords());
    EXPECT_FALSE(many.areLastWords());
    EXPECT_FALSE(dropped.areLastWords());
}

} // namespace
