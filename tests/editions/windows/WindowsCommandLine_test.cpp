/*
 * Turns lists of command-line arguments into parsed options and compares the result with a
 * hand-built value, which is either a chosen mode with its settings or a problem text. Two helpers
 * build the expected values, one table supplies the inputs, and one loop constructs the options
 * from each row and compares whole objects. Parsing happens in the constructor, so a refused
 * command line still yields an object, one that carries its problem. The usage text is pinned
 * separately after the loop.
 */
#include "editions/windows/WindowsCommandLine.h"

#include <gtest/gtest.h>

using namespace quenmire::windows;

namespace {

using quenmire::windows::WindowsCommandLine;
using Options = WindowsCommandLine;
using SAS = Options::SASSelftest;

// Leaves the mode at its default, so the expected value for a refused command line carries the
// message and nothing else. The shared ending is added here, which keeps the table rows down to
// the part that differs.
Options problem(const std::string& text) {
    Options options;
    options.problem = text + "; nothing was started";
    return options;
}
Options mode(Options::Mode m) {
    Options options;
    options.mode = std::move(m);
    return options;
}

// The positional fields of SAS are live, console, the seconds to hold and the log path of the
// console child. For example, --live --sas-selftest --console gives {true, true, nullopt,
// nullopt}, which also shows that options may come before the selftest they belong to.
TEST(WindowsCommandLine, EveryOptionSetGivesItsModeOrItsProblem) {
    // One message covers every bad value: out of range (0, 3601, -5), not wholly a number (5s, a
    // lone +, empty), missing, or too large for 64 bits. Both ends of the range are accepted, and
    // +5 reads as 5.
    const std::string seconds = "--hold-event takes a number of seconds, 1 to 3600";
    struct Case {
        std::vector<std::string> arguments;
        Options expected;
    };
    // Several rows fix which problem wins. Two different selftests are reported before a repeated
    // one, so wake, wake, dxgi gives the "only one of" text. Otherwise the first fault in argument
    // order is named: bogus before a doubled --live, but the doubled --live when it comes first. A
    // log path starting with two dashes is refused, even --live.log, so a forgotten path cannot
    // swallow the next option.
    const Case cases[] = {
        {{}, mode(Options::Server{false})},
        {{"--synthetic"}, mode(Options::Server{true})},
        {{"--synthetic", "--synthetic"}, problem("--synthetic is given twice")},
        {{"--live"}, problem("--live is not an option without one of the selftests")},
        {{"--synthetic", "--Synthetic"},
         problem("--Synthetic is not an option without one of the selftests")},
        {{"--synthetic=1"}, problem("--synthetic=1 is not an option without one of the selftests")},
        {{"--dxgi-selftest"}, mode(Options::DXGISelftest{})},
        {{"--wake-selftest"}, mode(Options::WakeSelftest{})},
        {{"--wake-selftest", "--live"}, problem("--live is not an option of --wake-selftest")},
        {{"--synthetic", "--dxgi-selftest"}, problem("--synthetic is not an option of --dxgi-selftest")},
        {{"--dxgi-selftest", "--sas-selftest"},
         problem("only one of --dxgi-selftest, --wake-selftest and --sas-selftest at a time")},
        {{"--sas-selftest", "--sas-selftest"}, problem("--sas-selftest is given twice")},
        {{"--wake-selftest", "--wake-selftest", "--dxgi-selftest"},
         problem("only one of --dxgi-selftest, --wake-selftest and --sas-selftest at a time")},
        {{"--sas-selftest"}, mode(SAS{})},
        {{"--live", "--sas-selftest", "--console"}, mode(SAS{true, true, std::nullopt, std::nullopt})},
        {{"--sas-selftest", "--hold-event", "3600"}, mode(SAS{false, false, 3600, std::nullopt})},
        {{"--sas-selftest", "--hold-event", "+5"}, mode(SAS{false, false, 5, std::nullopt})},
        {{"--sas-selftest", "--hold-event", "1"}, mode(SAS{false, false, 1, std::nullopt})},
        {{"--sas-selftest", "--hold-event", "0"}, problem(seconds)},
        {{"--sas-selftest", "--hold-event", "3601"}, problem(seconds)},
        {{"--sas-selftest", "--hold-event", "-5"}, problem(seconds)},
        {{"--sas-selftest", "--hold-event", "5s"}, problem(seconds)},
        {{"--sas-selftest", "--hold-event", ""}, problem(seconds)},
        {{"--sas-selftest", "--hold-event", "+"}, problem(seconds)},
        {{"--sas-selftest", "--hold-event", "99999999999999999999"}, problem(seconds)},
        {{"--sas-selftest", "--hold-event"}, problem(seconds)},
        {{"--sas-selftest", "--hold-event", "5", "--live"},
         problem("--hold-event stands in for the service and takes no other option")},
        {{"--sas-selftest", "--hold-event", "5", "--hold-event", "6"},
         problem("--hold-event is given twice")},
        {{"--sas-selftest", "--console-child", "C:\\log.txt"},
         mode(SAS{false, false, std::nullopt, "C:\\log.txt"})},
        {{"--sas-selftest", "--console-child", "C:\\log.txt", "--live"},
         mode(SAS{true, false, std::nullopt, "C:\\log.txt"})},
        {{"--sas-selftest", "--console-child", "--live"},
         problem("--console-child takes the path of its log")},
        {{"--sas-selftest", "--console-child", ""}, problem("--console-child takes the path of its log")},
        {{"--sas-selftest", "--console-child"}, problem("--console-child takes the path of its log")},
        {{"--sas-selftest", "--console", "--console-child", "log"},
         problem("--console and --console-child together")},
        {{"--sas-selftest", "--console-child", "--live.log", "--live"},
         problem("--console-child takes the path of its log")},
        {{"--sas-selftest", "--console-child", "x", "--console-child", "y"},
         problem("--console-child is given twice")},
        {{"--sas-selftest", "--console-child", "--", "--live"},
         problem("--console-child takes the path of its log")},
        {{"--sas-selftest", "--console-child", "live", "live"},
         problem("live is not an option of --sas-selftest")},
        {{"--sas-selftest", "bogus", "--live", "--live"},
         problem("bogus is not an option of --sas-selftest")},
        {{"--sas-selftest", "--live", "--live", "bogus"}, problem("--live is given twice")},
        {{"--sas-selftest", "--synthetic"}, problem("--synthetic is not an option of --sas-selftest")},
    };
    for (const auto& c : cases) {
        std::string joined;
        // The joined arguments label a failing row; an empty argument shows up just as an extra
        // space.
        for (const auto& a : c.arguments)
            joined += a + " ";
        SCOPED_TRACE(joined);
        EXPECT_EQ(Options(c.arguments), c.expected);
    }
    // EXPECT_STREQ compares the characters, where EXPECT_EQ on two C strings would compare
    // addresses. The text leaves out --console-child, although the parser accepts it.
    EXPECT_STREQ(
        Options::usage,
        "vardrel [--synthetic]  |  vardrel --dxgi-selftest  |  vardrel --wake-selftest  |  "
        "vardrel --sas-selftest [--console] [--live]  |  vardrel --sas-selftest --hold-event SECONDS");
}

} // namespace
