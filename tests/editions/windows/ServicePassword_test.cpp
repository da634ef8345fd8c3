/*
 * Tests how the service takes in its password and why it will not share the PC without a good one.
 * New input is checked as raw bytes, and the privacy of the stored file is judged from its SDDL
 * text. A reading of the stored password becomes a verdict, and the gate turns a series of
 * readings into share or wait steps, with a log line when the reason is new. Messages are compared
 * in full where they hold commands that people will type as shown.
 */
#include "editions/windows/ServicePassword.h"
#include "editions/windows/ServicePasswordFileSecurity.h"
#include "editions/windows/ServicePasswordInput.h"
#include "editions/windows/WindowsSecureAttention.h"
#include "editions/windows/WindowsWorkerStop.h"

#include "support/Unicode.h"

#include <gtest/gtest.h>

namespace {

using namespace quenmire::support;
using namespace quenmire::windows;
using namespace quenmire::windows::ServicePassword;
using namespace quenmire::windows::ServicePassword::FileSecurity;
using Problem = Input::Problem;

TEST(ServicePassword, VerdictsOnEachReading) {
    struct Case {
        Reading reading;
        Verdict expected;
    };
    auto refuse = [](const char* r) { return Verdict{Verdict::Refuse{r}}; };
    // A password that was read and is not empty is the one case that shares. An empty one is a
    // successful reading, so it needs its own refusal here.
    const Case cases[] = {
        {{Reading::Password{"s3cret"}}, {Verdict::Share{"s3cret"}}},
        {{Reading::Password{""}}, refuse("the stored service password is empty")},
        {{Reading::Unreadable{"access denied"}},
         refuse("the stored service password could not be read (access denied)")},
        {{Reading::NotPrivate{"it has no owner"}},
         refuse("the service password file is not private to SYSTEM and Administrators (it has no owner), so "
                "the "
                "password in it may have been read; set a new one")},
        {{Reading::Undecryptable{"bad key"}},
         refuse("the stored service password cannot be decrypted on this PC (bad key); a password file "
                "copied from "
                "another PC, or kept in an image of one, cannot be, so set it again here")},
        {{Reading::Missing{}}, refuse("no service password is stored")},
        {{Reading::NotText{}}, refuse("the stored service password is not text")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(verdict(c.reading), c.expected);
}

TEST(ServicePassword, GateLogsEachReasonOncePerRunOfRefusals) {
    const std::string missingLine =
        "not sharing: no service password is stored. Without a password anyone on the network could see and "
        "control this PC, so it is not shared until one is set. " +
        std::string(howToSet) + ". Looking again every 5 seconds.";
    using Step = Gate::Step;
    Gate gate;
    EXPECT_EQ(gate.next({Reading::Missing{}}), (Step{Step::Wait{missingLine}}));
    // Still a wait, but with no text: with a new look every 5 seconds, the same line would
    // otherwise fill the log.
    EXPECT_EQ(gate.next({Reading::Missing{}}), (Step{Step::Wait{std::nullopt}}));
    // A new reason is logged even in the middle of a run of refusals. std::get throws if the step
    // is not a Wait, so a wrong Share fails the test.
    auto other = gate.next({Reading::NotText{}});
    EXPECT_TRUE(std::get<Step::Wait>(other.value).log.has_value());
    EXPECT_EQ(gate.next({Reading::Password{"pw"}}), (Step{Step::Share{"pw"}}));
    // Sharing clears the remembered reason, which is why the same missing password is logged in
    // full again afterwards.
    EXPECT_EQ(gate.lastRefusal, std::nullopt);
    EXPECT_EQ(gate.next({Reading::Missing{}}), (Step{Step::Wait{missingLine}}));
}

TEST(ServicePassword, AdviceReadsThePasswordAtAPromptInsteadOfTheCommandLine) {
    const std::string advice = howToSet;
    // Such a placeholder would invite people to type the password into the command itself, where
    // it could end up in the shell's history.
    EXPECT_EQ(advice.find("YOURPASSWORD"), std::string::npos);
    EXPECT_NE(advice.find("Read-Host 'Password' -AsSecureString"), std::string::npos);
    EXPECT_NE(
        advice.find("& '.\\QuenmireServerApp.exe' --set-service-password 2>&1 | ForEach-Object { \"$_\" }"),
        std::string::npos);
    // rfind with position 0 can match only at the start, so a result of 0 means the advice begins
    // with this text.
    EXPECT_EQ(advice.rfind(
                  "In Windows PowerShell opened with Run as administrator, from the install folder, first "
                  "set $OutputEncoding = [System.Text.UTF8Encoding]::new($false) (without it every non-ASCII "
                  "character is sent, and stored, as '?'), then run: ",
                  0),
              0u);
    EXPECT_STREQ(
        needsElevation,
        "this needs an elevated prompt (open PowerShell or Command Prompt with Run as administrator)");
}

TEST(ServicePassword, InputRulesInOrder) {
    // "e" and a combining acute (3 bytes per character), and a family emoji of
    // four people joined by zero-width joiners (25 bytes, one character).
    const std::string accented = "e\u0301";
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
    std::string atLimit;
    // 163 sequences of 25 bytes make 4075; one more would give 4100, so 21 letters fill the rest
    // up to 4096.
    while (atLimit.size() + family.size() <= 4096)
        atLimit += family;
    atLimit += std::string(4096 - atLimit.size(), 'x');
    std::string combiningAtLimit;
    // 1365 pairs of 3 bytes are 4095, and the final letter makes 4096. With a line feed added, the
    // same text serves as the row of 4097 bytes.
    for (int i = 0; i < 1365; ++i)
        combiningAtLimit += accented;
    combiningAtLimit += "a";
    ASSERT_EQ(combiningAtLimit.size(), 4096u);
    using R = std::variant<std::string, Problem>;
    struct Case {
        const char* name;
        // Rows with a NUL inside give their length, because a std::string made from a bare literal
        // would end at the first NUL.
        std::string bytes;
        R expected;
    };
    // Length is measured before trimming: 4090 letters and 7 line feeds are 4097 bytes and too
    // long, though 4090 would remain. A UTF-16 mark is reported ahead of the NULs after it, and
    // bad UTF-8 ahead of a NUL. A leading UTF-8 mark and trailing CR and LF in any order are
    // removed, and emptiness is judged on what is left; spaces and tabs inside stay.
    const Case cases[] = {
        {"a Windows line end", "pass word\t1\r\n", R(std::string("pass word\t1"))},
        {"a UTF-8 mark", "\xEF\xBB\xBFpw\n", R(std::string("pw"))},
        {"line ends in any order", "pw\n\r\n\r", R(std::string("pw"))},
        {"combining marks", accented + "\n", R(accented)},
        {"an emoji sequence", family + "\r\n", R(family)},
        {"4096 bytes of emoji sequences", atLimit, R(atLimit)},
        {"4096 bytes of combining marks", combiningAtLimit, R(combiningAtLimit)},
        {"4097 bytes", combiningAtLimit + "\n", R(Problem::tooLong)},
        {"4097 bytes that trim to fewer", std::string(4090, 'a') + std::string(7, '\n'), R(Problem::tooLong)},
        {"only line ends", "\r\n\n", R(Problem::empty)},
        {"nothing", "", R(Problem::empty)},
        {"a UTF-8 mark alone", "\xEF\xBB\xBF", R(Problem::empty)},
        {"two lines", "one\ntwo\n", R(Problem::moreThanOneLine)},
        {"a lone carriage return inside", "one\rtwo", R(Problem::moreThanOneLine)},
        {"UTF-16 little-endian mark first", std::string("\xFF\xFEp\0w\0", 6), R(Problem::utf16)},
        {"UTF-16 big-endian mark", "\xFE\xFF", R(Problem::utf16)},
        {"invalid UTF-8 with a NUL", std::string("a\0\xC3", 3), R(Problem::notUTF8)},
        {"a NUL", std::string("a\0b", 3), R(Problem::containsNUL)},
        {"a code page byte", "caf\xE9", R(Problem::notUTF8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Input::password(c.bytes), c.expected);
    }
}

TEST(ServicePassword, InputMessages) {
    // Each text ends by saying that the stored password was not changed, which holds only if input
    // is checked before anything is written.
    const std::pair<Problem, const char*> cases[] = {
        {Problem::empty, "No password was given. The stored password was not changed."},
        {Problem::notUTF8,
         "The password is not UTF-8 text -- perhaps it is in a Windows code page. Send it as UTF-8. "
         "The stored password was not changed."},
        {Problem::utf16,
         "The password is UTF-16 text (it starts with a UTF-16 byte-order mark, as a file written by "
         "Windows PowerShell's > or Out-File does). Send it as UTF-8. The stored password was not "
         "changed."},
        {Problem::containsNUL,
         "The password contains a NUL character -- is it UTF-16 without a byte-order mark? Send "
         "it as UTF-8. The stored password was not changed."},
        {Problem::moreThanOneLine,
         "The input has more than one line; give the password alone, on one line. The "
         "stored password was not changed."},
        {Problem::tooLong,
         "The input is longer than 4096 bytes, so it is not a password. The stored password was not "
         "changed."},
    };
    for (const auto& [problem, text] : cases)
        EXPECT_EQ(Input::message(problem), text);
}

TEST(ServicePassword, DescriptorChecks) {
    using FileSecurity::problem;
    // The rows add the entry's type and a closing bracket, such as OA), or unreadable) when the
    // type is empty.
    const std::string odd = "it has an access-control entry of a kind this check does not accept (";
    struct Case {
        std::string sddl;
        std::optional<std::string> expected;
    };
    // In O:WDD:P the owner is WD and D: opens the DACL. Sections may come in another order, but a
    // second owner makes the text unreadable. Object and conditional entries are turned down even
    // when they name SYSTEM. Deny entries take access away, so one for Everyone passes, and so
    // does an audit entry in the S: part. A null or absent DACL is a problem because Windows then
    // lets everyone in.
    const Case cases[] = {
        {FileSecurity::folderSDDL, std::nullopt},
        {FileSecurity::fileSDDL, std::nullopt},
        {WindowsEventSecurity::serviceAndAdministrators, std::nullopt},
        {"G:SYO:S-1-5-32-544D:PAI(D;;FA;;;WD)(A;;FA;;;SY)(A;;FA;;;BA)S:(AU;SA;FA;;;WD)", std::nullopt},
        {"O:WDD:P(A;;FA;;;SY)", "it is owned by Everyone (WD), not by SYSTEM or Administrators"},
        {"O:S-1-5-21-1-2-3-1001D:", "it is owned by S-1-5-21-1-2-3-1001, not by SYSTEM or Administrators"},
        {"O:baD:P(A;;FA;;;SY)", "its security descriptor could not be read: O:baD:P(A;;FA;;;SY)"},
        {"O:BAD:(A;;FA;;;AU)", "Authenticated Users (AU) is allowed access to it"},
        {"O:BAD:(A;;FA;;;S-1-5-21-9)", "S-1-5-21-9 is allowed access to it"},
        {"O:BAD:(A;;FA;;;SY;x)", odd + "A)"},
        {"O:BAD:(OA;;FA;guid;;;SY)", odd + "OA)"},
        {"O:BAD:(XA;;FA;;;SY;(Member_of {SID(BA)}))", odd + "XA)"},
        {"O:BAD:(A;;FA;;;SY(x))", odd + "A)"},
        {"O:BAD:(;;FA;;;SY)", odd + "unreadable)"},
        {"O:BAD:(A;;FA;;;SYX)", odd + "A)"},
        {"O:SYD:NO_ACCESS_CONTROL", "its DACL is null, so everyone has full access to it"},
        {"O:SY", "it has no DACL, so everyone has full access to it"},
        {"", "it has no owner"},
        {"D:(A;;FA;;;SY)", "it has no owner"},
        {"O:BAD:(A;;FA;;;SY", "its security descriptor could not be read: O:BAD:(A;;FA;;;SY"},
        {"O:BAO:SY", "its security descriptor could not be read: O:BAO:SY"},
        {"O:S--1", "its security descriptor could not be read: O:S--1"},
        {"O:BA D:", "its security descriptor could not be read: O:BA D:"},
        {"X:BA", "its security descriptor could not be read: X:BA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sddl);
        EXPECT_EQ(problem(c.sddl), c.expected);
    }
    // Both events must use the very descriptor that passed the check above, so a looser one in
    // either place fails here.
    EXPECT_STREQ(WindowsSecureAttention::eventSDDL, WindowsEventSecurity::serviceAndAdministrators);
    EXPECT_STREQ(WindowsWorkerStop::eventSDDL, WindowsEventSecurity::serviceAndAdministrators);
    EXPECT_EQ(FileSecurity::owner("O:S-1-5-18D:"), "S-1-5-18");
    EXPECT_EQ(FileSecurity::owner("D:"), std::nullopt);
    // Alias and SID are both accepted whatever their case, although the descriptor reader turned
    // down O:baD: above.
    EXPECT_TRUE(FileSecurity::isSystemOrAdministrators("ba"));
    EXPECT_TRUE(FileSecurity::isSystemOrAdministrators("s-1-5-32-544"));
    EXPECT_FALSE(FileSecurity::isSystemOrAdministrators("BU"));
    EXPECT_EQ(FileSecurity::name("nu"), "network logons (nu)");
    using D = FileSecurity::Descriptor;
    // Reading keeps the owner and each entry's type and trustee; group, flags and rights do not
    // appear in the result. The object entry names BA, but its trustee comes back empty.
    EXPECT_EQ(D::read("O:BAG:SYD:PAI(A;OICI;FA;;;SY)(D;;FA;;;WD)(OA;;;;;BA)"),
              (D{"BA", D::ACL{false, {{"A", "SY"}, {"D", "WD"}, {"OA", std::nullopt}}}}));
}

TEST(ServicePassword, FolderTexts) {
    const std::string path = "C:/ProgramData/Quenmire/";
    const std::string head =
        "could not make C:\\ProgramData\\Quenmire\\ private to SYSTEM and Administrators (Windows error 5)";
    // When the owner is Administrators or the caller's own account, the message stops after the
    // error and gives no advice. Ids are compared without regard to case.
    EXPECT_EQ(FileSecurity::lockFailureMessage(path, "BA", "S-1-5-21-7", 5, "x"), head);
    EXPECT_EQ(FileSecurity::lockFailureMessage(path, "S-1-5-21-7", "s-1-5-21-7", 5, "x"), head);
    // The order of the steps matters: the folder is checked for being a link before it is removed
    // or renamed, since a recursive command would follow a link elsewhere.
    const std::string advice =
        ". A folder here should be owned by SYSTEM or Administrators. If someone else created it, move it "
        "out of the "
        "way as an administrator and set the password again -- but first check whether it is a junction or "
        "symbolic "
        "link, which a recursive command would follow elsewhere: fsutil reparsepoint query "
        "\"C:\\ProgramData\\Quenmire\\\". If that reports a reparse point, remove the link alone (this does "
        "not touch "
        "what it points at): cmd /c rmdir \"C:\\ProgramData\\Quenmire\\\". Otherwise rename the folder, "
        "which moves "
        "it aside whatever it holds and changes neither its owner nor anything in it: cmd /c ren "
        "\"C:\\ProgramData\\Quenmire\\\" \"Quenmire.removed-20261216\". Type both with cmd /c, as shown, in "
        "PowerShell too: there rmdir and ren are PowerShell's own commands, which do not work the same way. "
        "The "
        "renamed folder is left as it is, to be looked at later. Windows does not rename a folder while a "
        "file in it "
        "is open; if ren fails for that, restart the PC and run ren again.";
    EXPECT_EQ(FileSecurity::lockFailureMessage(path, "BU", "S-1-5-21-7", 5, "20261216"),
              head + ": it is owned by Users (BU)" + advice);
    // An unknown owner is treated like a foreign one and gets the full advice.
    EXPECT_EQ(FileSecurity::lockFailureMessage(path, std::nullopt, "S-1-5-21-7", 5, "20261216"),
              head + ": who owns it could not be read" + advice);
    // A bare root has no last part to build the new name from, so the word folder takes its place.
    EXPECT_NE(FileSecurity::lockFailureMessage("/", std::nullopt, "me", 2, "s").find("\"folder.removed-s\""),
              std::string::npos);
    // Slashes become backslashes here as well, because the path is also put into the fsutil and
    // rmdir commands.
    EXPECT_EQ(
        FileSecurity::reparsePointMessage("C:/Data/Q"),
        "could not store the service password: C:\\Data\\Q is a junction or symbolic link (a reparse point), "
        "not a real folder. Refusing to write the password through it, because it may point to a directory "
        "someone else controls. If someone else created it, remove the link as an administrator -- without "
        "following it -- and set the password again: fsutil reparsepoint query \"C:\\Data\\Q\" to see where "
        "it points, then cmd /c rmdir \"C:\\Data\\Q\" to remove the link alone (this does not touch what it "
        "points at). Type it with cmd /c, as shown, in PowerShell too: there rmdir is PowerShell's own "
        "Remove-Item, which does not work the same way.");
}

} // namespace
