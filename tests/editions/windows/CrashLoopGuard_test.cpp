/*
 * Tests the rule that stops a tray which keeps crashing from being restarted without end. A
 * restart reads a small JSON record of earlier restart times, drops those outside a ten-minute
 * window, adds the present one and decides from the count whether to register for another restart.
 * The decision depends just on the kind of start, the time and the record; apply wraps it with
 * reading and storing the file. A start by a person wipes the record, and trouble with the file
 * must not keep a start from going on.
 */
#include "editions/windows/CrashLoopGuard.h"

#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace quenmire::windows;

namespace {

using quenmire::windows::CrashLoopGuard;
using quenmire::windows::ServiceFailureActions;
using Start = CrashLoopGuard::Start;
using Record = CrashLoopGuard::Record;

const std::string firstLine = "restarted by Windows after a crash (the first within 10 minutes); sharing "
                              "resumes if it was on, and viewers reconnect by themselves";
const std::string secondLine = "restarted by Windows after a crash (the second within 10 minutes); sharing "
                               "resumes if it was on, and viewers reconnect by themselves";
std::string pausedLine(const std::string& ordinal) {
    return "restarted by Windows after a crash, for the " + ordinal +
           " time within 10 minutes: automatic restart is paused, since the tray keeps crashing. Quit "
           "Quenmire Server from its icon's menu and start it again (the Start menu, or the next "
           "sign-in) to let Windows watch over it again.";
}

TEST(CrashLoopGuard, CountsRestartsWithinTheWindowAndPausesAtTheThird) {
    struct Case {
        const char* name;
        Start start;
        std::vector<double> before;
        CrashLoopGuard::Decision expected;
    };
    // With now at 10000 the window reaches back 600 seconds to 9400, which is itself outside: 9400
    // is dropped and 9401 stays. The count includes the present restart, so two earlier stamps
    // inside the window already make it the third and pause.
    const double now = 10'000;
    const Case cases[] = {
        {"a person forgets every crash",
         Start::person,
         {9'900, 9'950},
         {Record{}, true, false, std::nullopt}},
        {"no record", Start::restarted, {}, {Record({now}), true, false, firstLine}},
        {"one recent", Start::restarted, {9'500}, {Record({9'500, now}), true, false, secondLine}},
        {"two recent",
         Start::restarted,
         {9'700, 9'900},
         {Record({9'700, 9'900, now}), false, true, pausedLine("third")}},
        {"the window is open at its far end",
         Start::restarted,
         {9'400, 9'401},
         {Record({9'401, now}), true, false, secondLine}},
        {"stamps from the future are dropped",
         Start::restarted,
         {10'001, 9'999},
         {Record({9'999, now}), true, false, secondLine}},
        {"a stamp equal to now stays",
         Start::restarted,
         {now},
         {Record({now, now}), true, false, secondLine}},
        {"fourth",
         Start::restarted,
         {9'700, 9'800, 9'900},
         {Record({9'700, 9'800, 9'900, now}), false, true, pausedLine("4th")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CrashLoopGuard::decide(c.start, now, Record(c.before)), c.expected);
    }
}

TEST(CrashLoopGuard, OrdinalsHaveNoSuffixBeyondTh) {
    EXPECT_EQ(CrashLoopGuard::ordinal(1), "first");
    EXPECT_EQ(CrashLoopGuard::ordinal(2), "second");
    EXPECT_EQ(CrashLoopGuard::ordinal(3), "third");
    EXPECT_EQ(CrashLoopGuard::ordinal(4), "4th");
    EXPECT_EQ(CrashLoopGuard::ordinal(21), "21th");
}

TEST(CrashLoopGuard, RecordRoundTripsThroughJSONAndBadDataIsEmpty) {
    const Record two({1765890000.25, 1765890100.5});
    // Both fractions are exact in binary, so the text can be compared digit for digit.
    EXPECT_EQ(two.encoded(), R"({"restarts":[1765890000.25,1765890100.5]})");
    EXPECT_EQ(Record::decoding(two.encoded()), two);
    EXPECT_EQ(Record::decoding(R"({"other":1,"restarts":[3,4.5]})"), Record({3, 4.5}));
    // One bad element spoils the whole list: [1,"2"] gives an empty record, not one holding 1.
    for (const char* bad : {"", "not json", "[1,2]", R"({"other":[1]})", R"({"restarts":[1,"2"]})",
                            R"({"restarts":5})", "\xff\xfe"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Record::decoding(std::string(bad)), Record{});
    }
    EXPECT_EQ(Record::decoding(std::nullopt), Record{});
}

TEST(CrashLoopGuard, ApplyReadsDecidesAndStoresTheRecord) {
    TestSupport::TemporaryFolder folder;
    // The folders on this path have not been made, so storing the record has to create them.
    const std::string file = folder / "deep/er/restarts.json";
    auto first = CrashLoopGuard::apply(Start::restarted, 1'000, file);
    EXPECT_EQ(first.log, firstLine);
    auto second = CrashLoopGuard::apply(Start::restarted, 1'100, file);
    EXPECT_EQ(second.record, Record({1'000, 1'100}));
    auto third = CrashLoopGuard::apply(Start::restarted, 1'300, file);
    EXPECT_TRUE(third.paused);
    EXPECT_FALSE(third.registerForRestart);
    // The restart that pauses is stored as well, so another one inside the window would count as
    // the fourth.
    std::ifstream in(file);
    std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Record::decoding(stored), Record({1'000, 1'100, 1'300}));

    // Without the wipe, 1000, 1100 and 1300 would still lie inside the window at 1500 and the
    // record would hold four stamps.
    CrashLoopGuard::apply(Start::person, 1'400, file);
    EXPECT_EQ(CrashLoopGuard::apply(Start::restarted, 1'500, file).record, Record({1'500}));

    // The temporary stream closes at the end of the statement, so the text is written before apply
    // reads it. The stamp 1500 would still count at 2000; its absence shows that broken text
    // empties the record.
    std::ofstream(file) << "{broken";
    EXPECT_EQ(CrashLoopGuard::apply(Start::restarted, 2'000, file).record, Record({2'000}));
}

TEST(CrashLoopGuard, ADecisionStandsWhenTheRecordCannotBeStored) {
    TestSupport::TemporaryFolder folder;
    std::ofstream(folder / "file") << "x";
    // A regular file stands where the parent folder should be, so the record has no place to go,
    // yet the decision comes back as usual.
    auto decision = CrashLoopGuard::apply(Start::restarted, 5, folder / "file/restarts.json");
    EXPECT_EQ(decision.record, Record({5}));
    EXPECT_TRUE(decision.registerForRestart);
}

// Whatever stands at the record's place, a start goes on as if no restart
// had been recorded.
TEST(CrashLoopGuard, ARecordThatCannotBeReadCountsAsEmpty) {
    TestSupport::TemporaryFolder folder;
    std::filesystem::create_directory(folder / "a folder");
    // Reading through this link never reaches an end of file, so a read without a size limit would
    // not return.
    std::filesystem::create_symlink("/dev/zero", folder / "endless");
    const std::string places[] = {folder / "a folder", folder / "endless"};
    for (const std::string& place : places) {
        const auto decision = CrashLoopGuard::apply(Start::restarted, 7, place);
        EXPECT_EQ(decision.record, Record({7})) << place;
        EXPECT_TRUE(decision.registerForRestart) << place;
    }
}

TEST(CrashLoopGuard, MenuLineAndServicePlan) {
    EXPECT_EQ(CrashLoopGuard::pausedMenuLine(true), "Automatic restart paused \u2014 it crashed repeatedly");
    EXPECT_EQ(CrashLoopGuard::pausedMenuLine(false), std::nullopt);
    using A = ServiceFailureActions::Action;
    const ServiceFailureActions expected{600,
                                         {{A::restart, 5000},
                                          {A::restart, 10000},
                                          {A::restart, 20000},
                                          {A::restart, 40000},
                                          {A::restart, 60000}},
                                         true};
    EXPECT_EQ(ServiceFailureActions::service, expected);
    // 3 is SC_ACTION_RUN_COMMAND in the Win32 API, so this ties the enumerator to the system's
    // numbering.
    EXPECT_EQ(static_cast<int>(A::runCommand), 3);
}

} // namespace
