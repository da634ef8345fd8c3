/*
 * Checks how the reader turns successive reads of the password file into answers for viewers and
 * log lines. Most of the tests drive it through FakePasswordFile, whose callbacks supply scripted
 * reads, a folder stamp and a clock that moves when the reader sleeps. The reader compares each
 * read with the state it knew: a missing or empty file is re-read for the recheck time before it
 * is believed, unless there was no earlier state or the same result was already believed in an
 * unchanged folder. The last two tests use a real folder to check the stamp and the whole path
 * from stored file to answer.
 */
#include "password/ServerPasswordReader.h"

#include "FakeClock.h"
#include "TemporaryFolder.h"
#include "rfb/auth/VNCAuthResponse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace quenmire::rfb;
using namespace quenmire::password;

namespace {

using quenmire::network::ViewerPassword;
using quenmire::password::ServerPasswordReader;
using ForServer = quenmire::password::ServerPasswordFile::ForServer;
using StartProblem = quenmire::password::ServerPasswordFile::StartProblem;
using Problem = quenmire::password::ServerPasswordFile::Problem;
using Rule = quenmire::password::ServerPasswordRule::Problem;
using TestSupport::FakeClock;
using TestSupport::TemporaryFolder;

const std::string file = "/home/u/.config/quenmire/password";
// The expected lines are spelled out in full, so a change to the reader's wording has to be made
// here too.
const std::string warning =
    "WARNING: no password is set any more (" + file +
    " is gone), so every viewer is turned away, and no file taken, until one is. Set one "
    "with: quenmire-server --setup";
const std::string protectedLine =
    "password protected from now on (VNC Authentication), with the password in " + file;
const std::string changedLine =
    "the password in " + file + " was changed: viewers from now on need the new one";

// The four helpers below build the kinds of read result the tests tell apart: a password, no file,
// an empty file and one open to other users. The first two are optionals, the last two are
// StartProblems.
ForServer password(const std::string& text) {
    return std::optional<std::string>(text);
}
ForServer noPassword() {
    return std::optional<std::string>();
}
ForServer emptyFile() {
    return StartProblem{StartProblem::File{file, Problem(Rule::empty)}};
}
// Mode 0644 lets the group and others read the file. The tests expect this problem to be believed
// on the first read, unlike a missing or empty file.
ForServer exposedFile() {
    return StartProblem{StartProblem::File{file, Problem(Problem::Exposed{file, 0644})}};
}

// The result must hold a StartProblem, as from emptyFile() or exposedFile(); std::get throws for
// an optional.
std::string unusableLine(const ForServer& result) {
    return "the password file cannot be used: " + std::get<StartProblem>(result).description() +
           " -- every viewer is refused until it can be";
}

// A password file as the reader sees it through its callbacks: what each
// read gives, the folder's stamp, and a clock that only sleeping moves.
class FakePasswordFile {
  public:
    // Returned again and again once `next` has run out, so it stands for the settled state of the
    // file.
    ForServer current = noPassword();
    // Results for the next reads, before `current` counts again.
    std::deque<ForServer> next;
    // Handed over afresh at each call, so a test can alter a number between two viewers to pretend
    // the folder changed.
    std::vector<std::int64_t> stamp{1, 2, 3, 4, 5, 6};
    int reads = 0;
    // The tests take 1000 as its starting time and subtract that to get the seconds slept.
    FakeClock clock;
    std::vector<std::string> lines;

    // The callbacks keep a pointer to this object, so it must outlive the reader and stay in
    // place. The tests declare the fake first, which destroys the reader before it. The recheck
    // time is in seconds.
    std::unique_ptr<ServerPasswordReader> reader(double recheck = 0.5) {
        return std::make_unique<ServerPasswordReader>(
            [this] {
                ++reads;
                // With two missing results in `next` and "secret" in `current`, reads 1 and 2 find
                // nothing and read 3 onwards give "secret".
                if (next.empty()) return current;
                ForServer result = next.front();
                next.pop_front();
                return result;
            },
            file, [this](const std::string& line) { lines.push_back(line); }, recheck,
            [this] { return ServerPasswordReader::FolderStamp(stamp); }, clock.function(),
            [this](double seconds) { clock.advance(seconds); });
    }
};

std::string caseName(const ViewerPassword& answer) {
    return answer.description();
}

// The answer must be able to check the given password.
void expectChecks(const ViewerPassword& answer, const std::string& text) {
    const auto* vnc = std::get_if<ViewerPassword::VNCAuthentication>(&answer.value);
    // ASSERT leaves this helper, not the calling test, but it does keep the null pointer from
    // being used below.
    ASSERT_NE(vnc, nullptr) << answer.description();
    std::vector<std::uint8_t> challenge(16);
    // Gives 16 different bytes, from 0 to 15 * 17 = 255, the highest value that fits.
    for (std::size_t i = 0; i < challenge.size(); ++i)
        challenge[i] = static_cast<std::uint8_t>(i * 17);
    // Two different passwords can both answer "vncAuthentication", so the response to a challenge
    // is what shows which one is in use.
    EXPECT_EQ(vnc->authenticator->expectedResponse(challenge),
              quenmire::rfb::VNCAuthResponse::response(challenge, text));
}

TEST(ServerPasswordReader, FirstViewerWithoutAFileIsTurnedAwayWithAWarning) {
    FakePasswordFile fake;
    auto reader = fake.reader();
    EXPECT_EQ(caseName(reader->forViewer()), "notSet");
    EXPECT_EQ(fake.lines, std::vector<std::string>{warning});
    EXPECT_EQ(fake.reads, 1) << "nothing to wait for without an earlier state";
}

// The steps share one reader, so their order matters: what a step logs depends on the state the
// step before it left. "fixed" brings back the same "second" as before, yet logs the protected
// line, because viewers were being refused in between.
TEST(ServerPasswordReader, AnnouncesEachChangeOnce) {
    FakePasswordFile fake;
    auto reader = fake.reader();
    fake.current = password("first");
    // Gives the reader its earlier state. Without it the first step would have nothing to be
    // "unchanged" from.
    EXPECT_EQ(reader->readAnnounced(), password("first"));
    EXPECT_TRUE(fake.lines.empty()) << "the start is the caller's to announce";

    struct Step {
        const char* name;
        ForServer file;
        std::string answer;
        std::vector<std::string> logged;
    };
    const Step steps[] = {
        {"unchanged", password("first"), "vncAuthentication", {}},
        {"changed", password("second"), "vncAuthentication", {changedLine}},
        {"same key", password("second"), "vncAuthentication", {}},
        {"exposed", exposedFile(), "refused", {unusableLine(exposedFile())}},
        {"still exposed", exposedFile(), "refused", {}},
        {"fixed", password("second"), "vncAuthentication", {protectedLine}},
        {"removed for good", noPassword(), "notSet", {warning}},
        {"still none", noPassword(), "notSet", {}},
        {"back", password("third"), "vncAuthentication", {protectedLine}},
    };
    for (const auto& step : steps) {
        fake.current = step.file;
        fake.lines.clear();
        ViewerPassword answer = reader->forViewer();
        EXPECT_EQ(caseName(answer), step.answer) << step.name;
        EXPECT_EQ(fake.lines, step.logged) << step.name;
        // Two checks in one: get_if gives null for a problem, and *text is false for a missing
        // file. Only a step with a real password goes on to the challenge.
        if (auto* text = std::get_if<std::optional<std::string>>(&step.file); text && *text) {
            expectChecks(answer, **text);
        }
    }
}

// An editor may remove or empty a file for a moment while saving it. Such reads must neither reach
// the viewer nor be logged; the first other result ends the wait, whether it is a password or a
// different problem.
TEST(ServerPasswordReader, RidesOutARewriteOfTheFile) {
    struct Case {
        const char* name;
        std::deque<ForServer> during;
        ForServer after;
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {"missing, then the same", {noPassword(), noPassword()}, password("secret"), {}},
        {"missing, then another", {noPassword()}, password("other"), {changedLine}},
        {"empty, then the same", {emptyFile(), emptyFile()}, password("secret"), {}},
        {"empty, then exposed", {emptyFile()}, exposedFile(), {unusableLine(exposedFile())}},
    };
    for (const auto& c : cases) {
        FakePasswordFile fake;
        auto reader = fake.reader(0.5);
        fake.current = password("secret");
        reader->readAnnounced();
        // Drops the read made by readAnnounced(), so the count below covers this viewer alone.
        fake.reads = 0;
        fake.next = c.during;
        fake.current = c.after;
        ViewerPassword answer = reader->forViewer();
        EXPECT_EQ(fake.lines, c.logged) << c.name;
        // Two passing results need 3 reads: both of them and the one that settles it.
        EXPECT_EQ(fake.reads, static_cast<int>(c.during.size()) + 1)
            << c.name << ": re-read until it settled";
        // Reads lie 0.01 seconds apart, so two retries cost about 0.02 seconds, far short of the
        // full 0.5 second recheck.
        EXPECT_LT(fake.clock.now() - 1000.0, 0.1) << c.name;
        if (std::holds_alternative<std::optional<std::string>>(c.after)) {
            EXPECT_EQ(caseName(answer), "vncAuthentication") << c.name;
        } else {
            EXPECT_EQ(caseName(answer), "refused") << c.name;
        }
    }
}

TEST(ServerPasswordReader, BelievesAMissingOrEmptyFileOnlyAfterTheRecheck) {
    struct Case {
        const char* name;
        ForServer file;
        std::string answer;
        std::string line;
    };
    const Case cases[] = {
        {"deleted", noPassword(), "notSet", warning},
        {"emptied", emptyFile(), "refused", unusableLine(emptyFile())},
    };
    for (const auto& c : cases) {
        FakePasswordFile fake;
        auto reader = fake.reader(0.5);
        fake.current = password("secret");
        reader->readAnnounced();
        fake.reads = 0;
        fake.current = c.file;
        EXPECT_EQ(caseName(reader->forViewer()), c.answer) << c.name;
        EXPECT_EQ(fake.lines, std::vector<std::string>{c.line}) << c.name;
        double waited = fake.clock.now() - 1000.0;
        // The small tolerance allows for rounding when many steps of 0.01 are added up as doubles.
        // The upper bound leaves room for a step or two past the limit.
        EXPECT_GE(waited, 0.5 - 1e-9) << c.name;
        EXPECT_LE(waited, 0.52) << c.name;
        // A wait of 0.5 seconds gives 1 + 50 = 51 expected reads, and one more or less is
        // accepted.
        EXPECT_NEAR(fake.reads, 1 + std::lround(waited / 0.01), 1)
            << c.name << ": one read every 0.01 seconds";

        // Believed now: the same answer in an unchanged folder comes at once.
        fake.reads = 0;
        fake.lines.clear();
        EXPECT_EQ(caseName(reader->forViewer()), c.answer) << c.name;
        EXPECT_EQ(fake.reads, 1) << c.name;
        EXPECT_TRUE(fake.lines.empty()) << c.name;
    }
}

TEST(ServerPasswordReader, WaitsAgainWhenTheFolderMoved) {
    FakePasswordFile fake;
    auto reader = fake.reader(0.5);
    // Believed after a single read, as there is no earlier state. This also leaves a stamp for the
    // next viewer to be compared with.
    EXPECT_EQ(caseName(reader->forViewer()), "notSet");
    fake.lines.clear();

    // A file came and went: the folder's stamp changed since the last read.
    fake.stamp[3] += 1;
    fake.reads = 0;
    EXPECT_EQ(caseName(reader->forViewer()), "notSet");
    // A full recheck makes about 51 reads and a believed result makes 1, so 40 tells them apart
    // with room to spare.
    EXPECT_GT(fake.reads, 40);
    EXPECT_TRUE(fake.lines.empty()) << "still no password: no change to announce";

    fake.reads = 0;
    EXPECT_EQ(caseName(reader->forViewer()), "notSet");
    EXPECT_EQ(fake.reads, 1) << "the new stamp was kept";
}

// With no path the warning names the usual location under ~ instead. Stamp, clock and sleep are
// left to the constructor's defaults, and the stamp without a path is nullopt for both viewers.
TEST(ServerPasswordReader, UsesDefaultsWithoutAPath) {
    int reads = 0;
    std::vector<std::string> lines;
    ServerPasswordReader reader(
        [&] {
            ++reads;
            return noPassword();
        },
        std::nullopt, [&](const std::string& line) { lines.push_back(line); }, 0.5);
    EXPECT_EQ(caseName(reader.forViewer()), "notSet");
    EXPECT_EQ(caseName(reader.forViewer()), "notSet");
    EXPECT_EQ(reads, 2) << "no stamp on either side counts as the same folder";
    EXPECT_EQ(lines,
              std::vector<std::string>{"WARNING: no password is set any more (~/.config/quenmire/password is "
                                       "gone), so every viewer is turned away, and no file taken, until one "
                                       "is. Set one with: quenmire-server --setup"});
}

TEST(ServerPasswordReader, StampsTheFolderOfTheFile) {
    TemporaryFolder home;
    std::string path = home / "password";
    EXPECT_EQ(ServerPasswordReader::folderStamp(std::nullopt), std::nullopt);
    // A bare name has no folder part to stamp, while "/password" further down has the root folder.
    EXPECT_EQ(ServerPasswordReader::folderStamp("password"), std::nullopt);
    EXPECT_EQ(ServerPasswordReader::folderStamp(home / "missing/password"), std::nullopt);
    EXPECT_NE(ServerPasswordReader::folderStamp("/password"), std::nullopt);

    auto before = ServerPasswordReader::folderStamp(path);
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->size(), 6U);
    // Stamping must give equal results while nothing changes, or a missing file would be waited
    // for again with every viewer.
    EXPECT_EQ(ServerPasswordReader::folderStamp(path), before);

    // A new entry changes the folder's times; set them apart from the first
    // ones explicitly, since the clock may not have ticked in between.
    { std::ofstream(path) << "x"; }
    // Seconds and nanoseconds: access time 1 and modification time 2 seconds after the epoch,
    // which a folder made just now cannot have had.
    timespec times[2] = {{1, 0}, {2, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, home.path().c_str(), times, 0), 0);
    EXPECT_NE(ServerPasswordReader::folderStamp(path), before);
}

TEST(ServerPasswordReader, FollowsTheRealFile) {
    TemporaryFolder home;
    // forServer() finds the file through HOME, while the reader gets the path separately for its
    // messages and the stamp. Both must mean the same file.
    quenmire::support::Environment environment{{"HOME", home.path()}};
    std::string path = home / ".config/quenmire/password";
    namespace File = quenmire::password::ServerPasswordFile;
    FakeClock clock;
    std::vector<std::string> lines;
    ServerPasswordReader reader([&] { return File::forServer(environment, [] { return std::nullopt; }); },
                                path, [&](const std::string& line) { lines.push_back(line); }, 0.2, {},
                                clock.function(), [&](double seconds) { clock.advance(seconds); });

    EXPECT_EQ(caseName(reader.forViewer()), "notSet");
    File::store("first", path);
    expectChecks(reader.forViewer(), "first");
    File::store("second", path);
    expectChecks(reader.forViewer(), "second");
    // Reading by the group alone is enough to have the file refused.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    EXPECT_EQ(caseName(reader.forViewer()), "refused");
    // The reader sleeps through the fake clock, so the 0.2 second recheck of the missing file does
    // not hold up the test.
    std::filesystem::remove(path);
    EXPECT_EQ(caseName(reader.forViewer()), "notSet");

    const std::string shown = path;
    // Five viewers, five lines: each one met a state different from the one before. The first "no
    // password" line comes from the start without a file, the last from the removal.
    EXPECT_EQ(
        lines,
        (std::vector<std::string>{
            "WARNING: no password is set any more (" + shown +
                " is gone), so every viewer is turned away, and no file taken, until one is. Set one "
                "with: quenmire-server --setup",
            "password protected from now on (VNC Authentication), with the password in " + shown,
            "the password in " + shown + " was changed: viewers from now on need the new one",
            "the password file cannot be used: " + shown +
                " can be read or written by other users (mode 640): make it yours alone with: chmod 600 " +
                shown + " -- every viewer is refused until it can be",
            "WARNING: no password is set any more (" + shown +
                " is gone), so every viewer is turned away, and no file taken, until one is. Set one "
                "with: quenmire-server --setup",
        }));
}

} // namespace
