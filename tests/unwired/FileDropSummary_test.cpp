/*
 * Checks the closing message for a whole drop, built from the number of files dropped, the sent
 * files with their replies, and the failures with their reasons. With no failure the result is a
 * single Sent line, worded from the receipts where they can be read. A failure turns it into a
 * headline and an explanation, which also mentions files saved under new names.
 */
#include "unwired/FileDropSummary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quenmire::unwired;

using quenmire::unwired::FileDropSummary;

namespace {

FileDropSummary sent(const std::string& line) {
    return {FileDropSummary::Sent{line}};
}

FileDropSummary failed(const std::string& headline, const std::string& explanation) {
    return {FileDropSummary::Failed{headline, explanation}};
}

} // namespace

TEST(FileDropSummary, WordsEveryOutcome) {
    // Has no full stop, so the cases show when one is added.
    const std::string tooLarge = "the file is too large";
    struct Case {
        const char* what;
        // In each case this equals the sent and failed files together.
        int dropped;
        // Pairs the name as dropped with the server's reply; a different name in the reply means a
        // rename.
        std::vector<FileDropSummary::SentFile> sentFiles;
        std::vector<FileDropSummary::FailedFile> failedFiles;
        FileDropSummary summary;
    };
    // A single rename is spelled out, while two or more are counted. For several files the failure
    // headline counts failed against dropped, as in 2 of 3, and the first reason speaks for all:
    // "ignored" does not appear. A full stop is added only when a rename sentence follows, and
    // "Not saved." does not gain a second one.
    const Case cases[] = {
        {"one file",
         1,
         {{"report.pdf", "/Users/guest/Desktop/report.pdf"}},
         {},
         sent("Sent report.pdf to the Desktop")},
        {"one file renamed",
         1,
         {{"report.pdf", "/home/guest/Drop/report (2).pdf"}},
         {},
         sent("Saved as report (2).pdf in /home/guest/Drop")},
        {"one file with a reply that cannot be read",
         1,
         {{"report.pdf", "report.pdf"}},
         {},
         sent("Sent report.pdf")},
        {"files in one folder",
         2,
         {{"a.txt", "/Users/guest/Desktop/a.txt"}, {"b.txt", "/Users/guest/Desktop/b.txt"}},
         {},
         sent("Sent 2 files to the Desktop")},
        {"files in two folders",
         3,
         {{"a.txt", "/Users/guest/Desktop/a.txt"},
          {"b.txt", "/Users/guest/Desktop/b.txt"},
          {"c.txt", "/Users/guest/Documents/c.txt"}},
         {},
         sent("Sent 3 files")},
        {"one of several renamed",
         2,
         {{"a.txt", "C:\\Users\\guest\\Desktop\\a (2).txt"}, {"b.txt", "C:\\Users\\guest\\Desktop\\b.txt"}},
         {},
         sent("Sent 2 files to the Desktop; a.txt was saved as a (2).txt")},
        {"several renamed",
         3,
         {{"a.txt", "/d/a (2).txt"}, {"b.txt", "/d/b (2).txt"}, {"c.txt", "/e/c.txt"}},
         {},
         sent("Sent 3 files, 2 under new names")},
        {"a lone failure", 1, {}, {{"huge.iso", tooLarge}}, failed("huge.iso", tooLarge)},
        {"one of three failed, one renamed",
         3,
         {{"a.txt", "/Users/guest/Desktop/a (2).txt"}, {"b.txt", "/Users/guest/Desktop/b.txt"}},
         {{"huge.iso", tooLarge}},
         failed("1 of 3 files", "the file is too large. a.txt was saved as a (2).txt.")},
        {"a reason with its own full stop",
         3,
         {{"a.txt", "/d/a (2).txt"}},
         {{"b.txt", "Not saved."}, {"c.txt", "ignored"}},
         failed("2 of 3 files", "Not saved. a.txt was saved as a (2).txt.")},
        {"several renamed beside a failure",
         4,
         {{"a.txt", "/d/a (2).txt"}, {"b.txt", "/d/b (2).txt"}, {"c.txt", "/d/c.txt"}},
         {{"huge.iso", tooLarge}},
         failed("1 of 4 files", "the file is too large. 2 files were saved under new names.")},
        {"failures without renames",
         2,
         {},
         {{"a.txt", tooLarge}, {"b.txt", "gone"}},
         failed("2 of 2 files", tooLarge)},
    };
    // The description goes into the message so that a mismatch can be read.
    for (const Case& c : cases)
        EXPECT_EQ(FileDropSummary::of(c.dropped, c.sentFiles, c.failedFiles), c.summary)
            << c.what << ": " << FileDropSummary::of(c.dropped, c.sentFiles, c.failedFiles).description();
}

TEST(FileDropSummary, Descriptions) {
    EXPECT_EQ(sent("Sent 2 files").description(), "sent(Sent 2 files)");
    EXPECT_EQ(failed("1 of 2 files", "gone").description(), "failed(1 of 2 files, gone)");
}
