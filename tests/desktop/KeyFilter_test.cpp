/*
 * Types keysym sequences into a key filter and compares what reaches the recording input beneath
 * it. The filter wraps one shared input and hands out a sink per viewer, and the recorder keeps a
 * separate event list for each of them, in the order the viewers were made. Single-viewer tests
 * use the fixture below. The last two tests put several viewers over one filter, because the
 * Control and Alt that turn a Delete into the chord count across viewers.
 */
#include "desktop/KeyFilter.h"

#include "RecordingInputSink.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace {

using namespace quenmire::desktop;
using namespace quenmire::rfb;
using TestSupport::InputEvent;
using TestSupport::RecordingInputSink;
using Keys = std::initializer_list<std::pair<std::uint32_t, bool>>;

// X11 keysyms. Meta_R stands with the Alts because the filter takes it for Alt in the chord.
constexpr std::uint32_t controlL = 0xFFE3, controlR = 0xFFE4, altL = 0xFFE9, altR = 0xFFEA, metaR = 0xFFE8;
constexpr std::uint32_t deleteKey = 0xFFFF, keypadDelete = 0xFF9F, capsLock = 0xFFE5;

// One viewer's filter over a recording input; `type` gives the keysyms
// that reached the input.
struct Filtered {
    std::shared_ptr<RecordingInputSink> input = std::make_shared<RecordingInputSink>(true);
    // The filter's own pointer is a temporary that goes once the sink is made, so the sink has to
    // work without anyone outside holding the filter.
    std::shared_ptr<InputSink> viewer = std::make_shared<KeyFilter>(input)->forViewer();

    std::vector<InputEvent> type(Keys keys) {
        // Counts the events recorded so far, so a call returns what its own keys added while keys
        // held in earlier calls stay held.
        const auto before = input->viewers().front()->events().size();
        for (auto [keysym, down] : keys)
            viewer->key(keysym, down);
        // One copy is kept so that both iterators below come from the same vector.
        const auto all = input->viewers().front()->events();
        return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
    }
};

std::vector<InputEvent> keys(Keys keys) {
    std::vector<InputEvent> events;
    for (auto [keysym, down] : keys)
        events.push_back(InputEvent::key(keysym, down));
    return events;
}

TEST(KeyFilter, SwallowsControlAltDeleteWithEitherAltButNotItsModifiers) {
    struct Case {
        const char* name;
        std::uint32_t control, alt, deleteKeysym;
    };
    const Case cases[] = {
        {"Control_L, Alt_L, Delete", controlL, altL, deleteKey},
        // Alt_R holds Alt on this desktop: the desktop would take the chord.
        {"Control_L, Alt_R, Delete", controlL, altR, deleteKey},
        {"Control_R, Meta_R, KP_Delete", controlR, metaR, keypadDelete},
    };
    for (const auto& c : cases) {
        Filtered in;
        // The modifiers go down in a call of their own, so the comparison below starts at Delete:
        // five keys go in and two come out.
        in.type({{c.control, true}, {c.alt, true}});
        // The press, its repeat and its release, even after Control and Alt
        // let go.
        EXPECT_EQ(in.type({{c.deleteKeysym, true},
                           {c.deleteKeysym, true},
                           {c.control, false},
                           {c.alt, false},
                           {c.deleteKeysym, false}}),
                  keys({{c.control, false}, {c.alt, false}}))
            << c.name;
        // The chord over, Delete is Delete again.
        EXPECT_EQ(in.type({{c.deleteKeysym, true}, {c.deleteKeysym, false}}),
                  keys({{c.deleteKeysym, true}, {c.deleteKeysym, false}}))
            << c.name;
    }
}

// The first Delete passed before the chord, so the input beneath holds it down. Its release must
// pass too, or Delete would stay stuck there; the repeat alone is dropped, five keys in and four
// out.
TEST(KeyFilter, ADeleteHeldBeforeTheChordRepeatsNothingUnderItAndComesUp) {
    Filtered in;
    EXPECT_EQ(in.type({{deleteKey, true},
                       {controlL, true},
                       {altR, true},
                       {deleteKey, true}, // the viewer's repeat
                       {deleteKey, false}}),
              keys({{deleteKey, true}, {controlL, true}, {altR, true}, {deleteKey, false}}));
}

// Caps Lock and 0xFE03 are dropped on press and on release, yet 0x10020AC passes although it is
// typed while 0xFE03 is held.
TEST(KeyFilter, KeepsLockAndLevelKeysAndPassesTheRest) {
    Filtered in;
    EXPECT_EQ(in.type({{capsLock, true},
                       {capsLock, false},
                       {0xFE03, true},
                       {0x10020AC, true},
                       {0x10020AC, false},
                       {0xFE03, false},
                       {0xFE20, true},
                       {0xFE20, false}}),
              keys({{0x10020AC, true}, {0x10020AC, false}, {0xFE20, true}, {0xFE20, false}}));
    in.viewer->pointer(3, 4, 1);
    in.viewer->releaseAll();
    const auto events = in.input->viewers().front()->events();
    // Stops the test here, since stepping back two from the end of a shorter vector is undefined.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(std::vector(events.end() - 2, events.end()),
              (std::vector{InputEvent::pointer(3, 4, 1), InputEvent::releaseAll()}));
}

// The desktop combines every viewer's modifiers: one viewer's Control and
// Alt make another's Delete the chord, and so do Control and Alt held by
// two others.
TEST(KeyFilter, AnotherViewersControlAndAltMakeADeleteTheChord) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> first, second;
        bool kept;
    };
    const Case cases[] = {
        {"the other holds Control and Alt", {controlL, altL}, {}, true},
        {"one holds Control, the other Alt_R", {controlR}, {altR}, true},
        {"one holds Control alone", {controlL}, {}, false},
    };
    for (const auto& c : cases) {
        auto input = std::make_shared<RecordingInputSink>(true);
        auto filter = std::make_shared<KeyFilter>(input);
        auto first = filter->forViewer();
        auto second = filter->forViewer();
        auto third = filter->forViewer();
        for (const std::uint32_t keysym : c.first)
            first->key(keysym, true);
        for (const std::uint32_t keysym : c.second)
            second->key(keysym, true);
        // This viewer holds no modifier itself, so the outcome rests on the other two.
        third->key(deleteKey, true);
        third->key(deleteKey, false);
        EXPECT_EQ(input->viewers().at(2)->events(),
                  c.kept ? keys({}) : keys({{deleteKey, true}, {deleteKey, false}}))
            << c.name;
    }
}

// A viewer that lets go of everything no longer counts for the others.
TEST(KeyFilter, AViewersReleasedModifiersNoLongerCount) {
    auto input = std::make_shared<RecordingInputSink>(true);
    auto filter = std::make_shared<KeyFilter>(input);
    auto first = filter->forViewer();
    auto second = filter->forViewer();
    first->key(controlL, true);
    first->key(altL, true);
    first->releaseAll();
    second->key(deleteKey, true);
    first.reset();
    auto third = filter->forViewer();
    third->key(deleteKey, true);
    // The index follows creation order, and the first viewer's record keeps its place after its
    // sink is gone.
    EXPECT_EQ(input->viewers().at(1)->events(), keys({{deleteKey, true}}));
    EXPECT_EQ(input->viewers().at(2)->events(), keys({{deleteKey, true}}));
}

} // namespace
