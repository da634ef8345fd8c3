/*
 * Checks version texts and puts them in order. Parsing tests length and alphabet, then splits at a
 * dash; comparing takes the part before the dash first and the revision only on a tie. Each part
 * is consumed from the front, one non-digit run and one digit run from both sides per round, until
 * a difference shows or both are used up.
 */
#include "update-check/UpdateVersion.h"

namespace quenmire::update_check {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The weight of one position of a non-digit run; past the end weighs 0.
int weight(std::string_view run, std::size_t at) {
    // The end outweighs "~" at -1 but no other mark, so 1.0~rc1 sorts before 1.0, and 1.0 before
    // 1.0a.
    if (at >= run.size()) return 0;
    char c = run[at];
    if (c == '~') return -1;
    if (isLetter(c)) return static_cast<unsigned char>(c);
    // Adding 256 lifts the marks above all letters: "+" weighs 299, "z" only 122.
    return static_cast<unsigned char>(c) + 256;
}

// Cuts the leading run off `from` and returns it. The run may be empty, as the first non-digit run
// of "1.0" is, which keeps both sides in step.
std::string_view takeRun(std::string_view& from, bool digits) {
    std::size_t n = 0;
    while (n < from.size() && isDigit(from[n]) == digits)
        ++n;
    std::string_view run = from.substr(0, n);
    from.remove_prefix(n);
    return run;
}

int sign(int v) {
    return (v > 0) - (v < 0);
}

} // namespace

std::optional<UpdateVersion> UpdateVersion::parse(std::string_view text) {
    if (text.empty() || text.size() > longest) return std::nullopt;
    // Refusing a final "-" means that a revision, where there is one, is not empty.
    if (!isDigit(text.front()) || text.back() == '-') return std::nullopt;
    for (char c : text) {
        if (!isDigit(c) && !isLetter(c) && c != '.' && c != '+' && c != '-' && c != '~') {
            return std::nullopt;
        }
    }
    // The last dash splits: "1.0-rc-2" gives "1.0-rc" and "2".
    std::size_t dash = text.rfind('-');
    if (dash == std::string_view::npos) {
        return UpdateVersion(std::string(text), std::string(text), std::nullopt);
    }
    return UpdateVersion(std::string(text), std::string(text.substr(0, dash)),
                         std::string(text.substr(dash + 1)));
}

int UpdateVersion::compareLexically(std::string_view a, std::string_view b) {
    std::size_t length = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < length; ++i) {
        int difference = weight(a, i) - weight(b, i);
        if (difference != 0) return sign(difference);
    }
    return 0;
}

int UpdateVersion::compareNumerically(std::string_view a, std::string_view b) {
    while (!a.empty() && a.front() == '0')
        a.remove_prefix(1);
    while (!b.empty() && b.front() == '0')
        b.remove_prefix(1);
    // With leading zeros gone, the longer run is the larger number, so 10 beats 9 on length alone.
    // Nothing is converted to an integer, so long runs cannot overflow.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return sign(a.compare(b));
}

int UpdateVersion::compareParts(std::string_view a, std::string_view b) {
    while (!a.empty() || !b.empty()) {
        // Each round shortens a side that is not yet empty, so the loop ends.
        if (int c = compareLexically(takeRun(a, false), takeRun(b, false)); c != 0) return c;
        if (int c = compareNumerically(takeRun(a, true), takeRun(b, true)); c != 0) return c;
    }
    return 0;
}

std::strong_ordering operator<=>(const UpdateVersion& a, const UpdateVersion& b) {
    int c = UpdateVersion::compareParts(a.upstream_, b.upstream_);
    // The strings from value_or are temporaries that last until the call returns, long enough for
    // the views on them.
    if (c == 0) c = UpdateVersion::compareParts(a.revision_.value_or(""), b.revision_.value_or(""));
    return c <=> 0;
}

} // namespace quenmire::update_check
