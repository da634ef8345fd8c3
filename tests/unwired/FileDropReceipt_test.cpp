/*
 * Checks how the path a server replies with after a file drop becomes a receipt, and how receipts
 * become the note shown to the user. fromReply() splits the reply into a file name, a folder and
 * whether that folder is the Desktop, or gives nothing when the name or path is unfit to show. A
 * receipt words its own note against the name that was dropped, while the static note() words
 * several receipts together.
 */
#include "unwired/FileDropReceipt.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace quenmire::unwired;

using quenmire::unwired::FileDropReceipt;

namespace {

std::string repeated(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

} // namespace

TEST(FileDropReceipt, ReadsUnixAndWindowsReplies) {
    struct Case {
        std::string reply;
        std::optional<FileDropReceipt> receipt;
    };
    // The longest name accepted, used as it stands and with one letter more.
    const std::string longest = repeated("n", 255);
    const Case cases[] = {
        {"/Users/guest/Desktop/report.pdf", FileDropReceipt{"report.pdf", "/Users/guest/Desktop", true}},
        {"/home/guest/Downloads/a.txt", FileDropReceipt{"a.txt", "/home/guest/Downloads", false}},
        {"/home/guest/desktop/a.txt", FileDropReceipt{"a.txt", "/home/guest/desktop", false}},
        {"/home/guest/Desktop//a.txt", FileDropReceipt{"a.txt", "/home/guest/Desktop/", true}},
        {"C:/Users/guest/Downloads/a.txt", FileDropReceipt{"a.txt", "C:\\Users\\guest\\Downloads", false}},
        {"C:\\Users\\guest\\Desktop\\a.txt", FileDropReceipt{"a.txt", "C:\\Users\\guest\\Desktop", true}},
        {"/C:/Users/guest/Desktop/a.txt", FileDropReceipt{"a.txt", "C:\\Users\\guest\\Desktop", true}},
        {"C:\\a.txt", FileDropReceipt{"a.txt", "C:\\", false}},
        {"d:/a.txt", FileDropReceipt{"a.txt", "d:\\", false}},
        {"\\\\server\\share\\a.txt", FileDropReceipt{"a.txt", "\\\\server\\share", false}},
        {"/a.txt", FileDropReceipt{"a.txt", "/", false}},
        {"\\a.txt", FileDropReceipt{"a.txt", "\\", false}},
        {"relative/a.txt", FileDropReceipt{"a.txt", "relative", false}},
        {"/home/guest/Desktop/r\xC3\xA9sum\xC3\xA9 \xE6\xBC\xA2.pdf",
         FileDropReceipt{"r\xC3\xA9sum\xC3\xA9 \xE6\xBC\xA2.pdf", "/home/guest/Desktop", true}},
        {"/d/" + longest, FileDropReceipt{longest, "/d", false}},
        // 255 characters of two bytes each are still a name.
        {"/d/" + repeated("\xC3\xA9", 255), FileDropReceipt{repeated("\xC3\xA9", 255), "/d", false}},
        {"/d/" + repeated("\xC3\xA9", 256), std::nullopt},
        {"/d/" + longest + "n", std::nullopt},
        {"", std::nullopt},
        {"a.txt", std::nullopt},
        {"/home/guest/Desktop/", std::nullopt},
        {"/home/guest/..", std::nullopt},
        {"/home/guest/.", std::nullopt},
        {"/home/guest/a\nb.txt", std::nullopt},
        {"/home/guest/a\tb.txt", std::nullopt},
        {"/home/guest/a\x7F.txt", std::nullopt},
        {"/home/guest/a\xC2\x85.txt", std::nullopt},        // U+0085, a C1 control
        {"/home/guest/a\xE2\x80\xAEtxt.exe", std::nullopt}, // U+202E right-to-left override
        {"/home/guest/a\xE2\x81\xA6txt.exe", std::nullopt}, // U+2066 left-to-right isolate
        {"/home/gu\xE2\x80\xAB"
         "est/a.txt",
         std::nullopt}, // U+202B in the folder
        {"/home/guest/a\xE2\x80\x8F.txt",
         FileDropReceipt{"a\xE2\x80\x8F.txt", "/home/guest", false}}, // U+200F mark
        {"/home/guest/bad\xFF.txt", FileDropReceipt{"bad\xEF\xBF\xBD.txt", "/home/guest", false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileDropReceipt::fromReply(c.reply), c.receipt) << c.reply;
}

TEST(FileDropReceipt, TellsWindowsPaths) {
    struct Case {
        std::u32string path;
        bool windows;
    };
    // A drive path needs one ASCII letter, a colon and a slash of either kind, with at most one
    // slash in front. So "C:/" counts, while "C:", "C:a" and "//C:/a" do not. Two leading
    // backslashes also count; a single one does not.
    const Case cases[] = {
        {U"C:/a", true},  {U"c:\\a", true},   {U"/C:/a", true},      {U"\\\\server\\a", true},
        {U"C:", false},   {U"C:/", true},     {U"/C:", false},       {U"C:a", false},
        {U"1:/a", false}, {U"//C:/a", false}, {U"\u00C9:/a", false}, {U"/home/a", false},
        {U"\\a", false},  {U"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileDropReceipt::isWindowsPath(c.path), c.windows) << c.path.size();
}

TEST(FileDropReceipt, Notes) {
    // Dereferencing is allowed because both replies are of forms that give a receipt.
    const auto desktop = *FileDropReceipt::fromReply("/Users/guest/Desktop/report.pdf");
    const auto downloads = *FileDropReceipt::fromReply("C:/Users/guest/Downloads/a.txt");
    EXPECT_EQ(desktop.note("report.pdf"), "Sent report.pdf to the Desktop");
    // Names are compared by case, so Report.pdf arriving as report.pdf is told as a rename. The
    // preposition changes too: to the Desktop when sent, on it when saved under another name.
    EXPECT_EQ(desktop.note("Report.pdf"), "Saved as report.pdf on the Desktop");
    EXPECT_EQ(downloads.note("a.txt"), "Sent a.txt to C:\\Users\\guest\\Downloads");
    EXPECT_EQ(downloads.note("b.txt"), "Saved as a.txt in C:\\Users\\guest\\Downloads");

    const auto other = FileDropReceipt::fromReply("/Users/guest/Desktop/b.pdf");
    const auto elsewhere = FileDropReceipt::fromReply("/Users/guest/Documents/c.pdf");
    struct Case {
        std::vector<std::optional<FileDropReceipt>> receipts;
        std::optional<std::string> note;
    };
    // A shared note needs at least two receipts, all readable and all in one folder; otherwise the
    // caller gets nothing. The two Windows replies use different slashes but group together, since
    // their folders are compared after being rewritten.
    const Case cases[] = {
        {{desktop, other}, "Sent 2 files to the Desktop"},
        {{downloads, FileDropReceipt::fromReply("C:\\Users\\guest\\Downloads\\b.txt")},
         "Sent 2 files to C:\\Users\\guest\\Downloads"},
        {{desktop, other, elsewhere}, std::nullopt},
        {{desktop, other, std::nullopt}, std::nullopt},
        {{std::nullopt, std::nullopt}, std::nullopt},
        {{desktop}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileDropReceipt::note(c.receipts), c.note) << c.receipts.size();
}
