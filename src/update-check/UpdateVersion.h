#pragma once

#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quenmire::update_check {

// A version text the update check can compare: the running build's and the
// one a feed names. Ordered like a Debian package version without an epoch:
// the part before the last "-" first, then the revision after it, each by
// alternating runs of non-digits and digits, where "~" sorts before the end
// and letters before other marks. Digit runs of any length compare exactly.
// Equality is equality in that order: 1.0 equals 1.00 and 1.0-0.
class UpdateVersion {
  public:
    static constexpr std::size_t longest = 64;

    // The version, or none when the text is not one: 1 to 64 bytes of ASCII
    // digits, letters, ".", "+", "-" and "~", a digit first, no final "-".
    static std::optional<UpdateVersion> parse(std::string_view text);

    const std::string& text() const { return text_; }
    const std::string& description() const { return text_; }

    friend std::strong_ordering operator<=>(const UpdateVersion& a, const UpdateVersion& b);
    friend bool operator==(const UpdateVersion& a, const UpdateVersion& b) { return (a <=> b) == 0; }

    // Negative, zero or positive as `a` sorts before, with or after `b`.
    static int compareParts(std::string_view a, std::string_view b);
    static int compareLexically(std::string_view a, std::string_view b);
    static int compareNumerically(std::string_view a, std::string_view b);

  private:
    UpdateVersion(std::string text, std::string upstream, std::optional<std::string> revision)
        : text_(std::move(text)), upstream_(std::move(upstream)), revision_(std::move(revision)) {}

    std::string text_;
    std::string upstream_;
    std::optional<std::string> revision_;
};

} // namespace quenmire::update_check
