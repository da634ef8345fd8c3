#include "rfb/ClipboardExchange.h"

#include "MemoryClipboard.h"

#include <gtest/gtest.h>

using namespace quenmire::rfb;
using TestSupport::MemoryClipboard;

namespace {

std::vector<std::uint8_t> bytes(std::string_view latin1) {
    return {latin1.begin(), latin1.end()};
}

// What the session sends now, if anything.
std::optional<std::vector<std::uint8_t>> sent(ClipboardExchange& exchange) {
    const auto bytes = exchange.changedForViewer();
    return bytes ? std::optional(*bytes) : std::nullopt;
}

class ClipboardExchangeTest : public ::testing::Test {
  protected:
    std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
    ClipboardExchange exchange{clipboard};
};

TEST_F(ClipboardExchangeTest, AnUnchangedTextIsSentOnce) {
    clipboard->copy("hello");
    EXPECT_EQ(sent(exchange), bytes("hello"));
    EXPECT_EQ(sent(exchange), std::nullopt);
    EXPECT_EQ(sent(exchange), std::nullopt);
    EXPECT_EQ(clipboard->reads(), 3);

    clipboard->copy("caf\u00E9 \u2014 \u201Cok\u201D\r\n");
    EXPECT_EQ(sent(exchange), bytes("caf\xE9 - \"ok\"\n"));
}

TEST_F(ClipboardExchangeTest, NoTextOrAnEmptyTextIsNeverSent) {
    EXPECT_EQ(sent(exchange), std::nullopt);
    clipboard->copy("");
    EXPECT_EQ(sent(exchange), std::nullopt);
    clipboard->copy("a");
    EXPECT_EQ(sent(exchange), bytes("a"));
    clipboard->copy(std::nullopt);
    EXPECT_EQ(sent(exchange), std::nullopt);
}

TEST_F(ClipboardExchangeTest, TheViewersOwnTextIsNotSentBack) {
    clipboard->copy("before");
    EXPECT_EQ(sent(exchange), bytes("before"));

    exchange.received("from the viewer\n");
    EXPECT_EQ(clipboard->viewerTexts(), std::vector<std::string>{"from the viewer\n"});
    EXPECT_EQ(sent(exchange), std::nullopt);

    clipboard->copy("after");
    EXPECT_EQ(sent(exchange), bytes("after"));
}

TEST_F(ClipboardExchangeTest, AnEchoOfALossyTextKeepsTheComputersText) {
    clipboard->copy("\u041F\u0440\u0438\u0432\u0435\u0442");
    EXPECT_EQ(sent(exchange), bytes("??????"));

    // The viewer hands back what it was sent.
    exchange.received("??????");
    EXPECT_TRUE(clipboard->viewerTexts().empty());
    EXPECT_EQ(clipboard->currentText(), "\u041F\u0440\u0438\u0432\u0435\u0442");
    EXPECT_EQ(sent(exchange), std::nullopt);

    // Once the viewer has sent a text of its own, the same characters are
    // its own again.
    exchange.received("mine");
    exchange.received("??????");
    EXPECT_EQ(clipboard->viewerTexts(), (std::vector<std::string>{"mine", "??????"}));
}

// A viewer text is held back as an echo only while the computer still holds
// the text it came from and the trip through Latin-1 changed that text;
// anything else is the person at the viewer copying, and goes through.
TEST_F(ClipboardExchangeTest, OnlyALossyEchoOfTheComputersCurrentTextIsHeldBack) {
    struct Case {
        const char* name;
        std::string copied;                    // on the computer, then sent to the viewer
        std::optional<std::string> copiedNext; // on the computer, not yet sent
        std::string fromViewer;
        bool applied;
    };
    const std::string privet = "\u041F\u0440\u0438\u0432\u0435\u0442";
    const Case cases[] = {
        {"a lossless text handed back", "hello", std::nullopt, "hello", true},
        {"the computer has moved on", "hello", "world", "hello", true},
        {"a lossy text handed back", privet, std::nullopt, "??????", false},
        {"a lossy text after the computer moved on", privet, "\u041F\u043E\u043A\u0430", "??????", true},
        {"line breaks changed on the way", "a\r\nb", std::nullopt, "a\nb", false},
    };
    for (const Case& c : cases) {
        auto computer = std::make_shared<MemoryClipboard>();
        ClipboardExchange session(computer);
        computer->copy(c.copied);
        ASSERT_TRUE(session.changedForViewer()) << c.name;
        if (c.copiedNext) computer->copy(*c.copiedNext);

        session.received(c.fromViewer);
        EXPECT_EQ(computer->viewerTexts(),
                  c.applied ? std::vector<std::string>{c.fromViewer} : std::vector<std::string>{})
            << c.name;
        EXPECT_EQ(computer->currentText(), c.applied ? c.fromViewer : c.copiedNext.value_or(c.copied))
            << c.name;
    }
}

TEST(ClipboardExchange, SessionsShareOneConversionOfAText) {
    auto clipboard = std::make_shared<MemoryClipboard>();
    ClipboardExchange first(clipboard);
    ClipboardExchange second(clipboard);
    clipboard->copy("caf\u00E9\r\n");
    const auto fromFirst = first.changedForViewer();
    const auto fromSecond = second.changedForViewer();
    ASSERT_TRUE(fromFirst && fromSecond);
    EXPECT_EQ(*fromFirst, bytes("caf\xE9\n"));
    EXPECT_EQ(fromFirst.get(), fromSecond.get()) << "the same bytes, not a copy per session";
}

TEST(ClipboardExchange, TheConversionGoesWithTheLastSessionThatHoldsIt) {
    auto clipboard = std::make_shared<MemoryClipboard>();
    clipboard->copy("text");
    std::weak_ptr<const std::vector<std::uint8_t>> converted;
    {
        ClipboardExchange session(clipboard);
        converted = session.changedForViewer();
        EXPECT_FALSE(converted.expired());
    }
    EXPECT_TRUE(converted.expired()) << "the clipboard keeps its text, not what was made of it";
    ClipboardExchange next(clipboard);
    EXPECT_EQ(sent(next), bytes("text"));
}

// A computer text longer than a viewer may send is not sent either, and the
// log says so once for the change, not once per session.
TEST(ClipboardExchange, ATextTooLongToSendStaysAndIsLoggedOncePerChange) {
    auto clipboard = std::make_shared<MemoryClipboard>();
    auto lines = std::make_shared<std::vector<std::string>>();
    const auto log = [lines](const std::string& line) { lines->push_back(line); };
    ClipboardExchange first(clipboard, 8, log);
    ClipboardExchange second(clipboard, 8, log);

    clipboard->copy("12345678");
    EXPECT_EQ(sent(first), bytes("12345678")) << "at the limit";
    clipboard->copy("123456789");
    EXPECT_EQ(sent(first), std::nullopt);
    EXPECT_EQ(sent(second), std::nullopt);
    EXPECT_EQ(sent(first), std::nullopt);
    EXPECT_EQ(*lines, std::vector<std::string>{"the clipboard's text of 9 bytes is not sent to viewers: a "
                                               "clipboard text may have at most 8 bytes"});

    clipboard->copy("short");
    EXPECT_EQ(sent(second), bytes("short"));
    clipboard->copy("123456789");
    EXPECT_EQ(sent(second), std::nullopt);
    EXPECT_EQ(lines->size(), 2u) << "a new change is told of again";
}

// The limit counts the bytes on the wire, as a viewer's does: the longest
// text a viewer may send (8 Latin-1 bytes here, 16 in UTF-8) goes on to
// the others.
TEST(ClipboardExchange, TheLimitCountsLatin1BytesAsAViewersDoes) {
    auto clipboard = std::make_shared<MemoryClipboard>();
    auto lines = std::make_shared<std::vector<std::string>>();
    ClipboardExchange sender(clipboard, 8);
    ClipboardExchange other(clipboard, 8, [lines](const std::string& line) { lines->push_back(line); });

    sender.received("z\u00E9z\u00E9z\u00E9z\u00E9");
    EXPECT_EQ(sent(other), bytes("z\xE9z\xE9z\xE9z\xE9"));
    EXPECT_EQ(sent(sender), std::nullopt) << "the viewer's own text";

    clipboard->copy("\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\r\n\u2026");
    EXPECT_EQ(sent(other), std::nullopt);
    EXPECT_EQ(*lines, std::vector<std::string>{"the clipboard's text of 11 bytes is not sent to viewers: a "
                                               "clipboard text may have at most 8 bytes"});
}

TEST(ClipboardExchange, WithoutAClipboardNothingIsSentOrSet) {
    ClipboardExchange exchange(nullptr);
    exchange.received("text");
    EXPECT_EQ(sent(exchange), std::nullopt);
}

} // namespace
