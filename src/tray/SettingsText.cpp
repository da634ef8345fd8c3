/*
 * Holds the settings text as a list of lines and changes only the lines of the key being set.
 * parse cuts the text into lines and notes the key of each line that sets one; the values stay
 * unread until value looks one up, when parsedValue picks a reader by the type word. set swaps the
 * lines of one key for a fresh one made with printedValue, and printed joins the lines again. A
 * reader gives none unless it can use its whole input, so a damaged value reads as absent while
 * its line stays in the text.
 */
#include "tray/SettingsText.h"

#include "support/LogDescription.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace quenmire::tray {

namespace {

// Serves both directions: a digit's index is its value, so printing indexes the string and parsing
// searches it. Upper-case digits are not found, so "FF" does not parse.
constexpr std::string_view hexDigits = "0123456789abcdef";

std::optional<double> parsedReal(std::string_view text) {
    if (text == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (text == "inf") return std::numeric_limits<double>::infinity();
    if (text == "-inf") return -std::numeric_limits<double>::infinity();
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must reach the end of the text, so "1.5x" fails although from_chars reads 1.5
    // from it. isfinite refuses further spellings that from_chars takes, such as "infinity",
    // leaving the three words above as the way to a value that is not finite.
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // Steps onto the character after the backslash; a backslash at the very end escapes
        // nothing, so the whole text is refused.
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

// Two digits make one byte: "0aff" gives 0 * 16 + 10 = 10 and 15 * 16 + 15 = 255. Empty text is
// valid and gives no bytes.
std::optional<SettingsValue::Data> parsedHex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    SettingsValue::Data bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        auto high = hexDigits.find(text[i]);
        auto low = hexDigits.find(text[i + 1]);
        if (high == std::string_view::npos || low == std::string_view::npos) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

// Has one overload for each alternative of SettingsValue, as std::visit requires; the word each
// one prints must match the one parsedValue tests for.
struct Printer {
    std::string operator()(bool flag) const { return std::string("bool:") + (flag ? "true" : "false"); }
    std::string operator()(std::int64_t integer) const { return "integer:" + std::to_string(integer); }
    std::string operator()(double real) const { return "double:" + support::LogDescription::number(real); }
    // Line breaks must be escaped because parse would otherwise cut the value into two lines. The
    // backslash is doubled so that a stored backslash followed by "n" does not come back as a line
    // feed.
    std::string operator()(const std::string& text) const {
        std::string out = "string:";
        for (char c : text) {
            if (c == '\\')
                out += "\\\\";
            else if (c == '\n')
                out += "\\n";
            else if (c == '\r')
                out += "\\r";
            else
                out += c;
        }
        return out;
    }
    std::string operator()(const SettingsValue::Data& bytes) const {
        std::string out = "data:";
        for (auto byte : bytes) {
            out += hexDigits[byte >> 4];
            out += hexDigits[byte & 0xF];
        }
        return out;
    }
};

} // namespace

bool SettingsText::isKey(std::string_view key) {
    return !key.empty() && key.find_first_of("=\n\r") == std::string_view::npos && key.front() != '#' &&
           key.front() != ' ' && key.back() != ' ';
}

std::string SettingsText::printedValue(const SettingsValue& value) {
    return std::visit(Printer{}, value.value);
}

std::optional<SettingsValue> SettingsText::parsedValue(std::string_view text) {
    // Splits at the first colon only, so "string:a:b" keeps "a:b" as its text.
    auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view type = text.substr(0, colon);
    std::string_view rest = text.substr(colon + 1);
    if (type == "bool") {
        if (rest == "true") return SettingsValue{true};
        if (rest == "false") return SettingsValue{false};
        return std::nullopt;
    }
    if (type == "integer") {
        std::int64_t integer = 0;
        auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), integer);
        // from_chars reports a number outside the 64-bit range as an error and stops at the first
        // character it cannot use, so "12x" is caught by the comparison of the ends.
        if (rest.empty() || error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
        return SettingsValue{integer};
    }
    if (type == "double") {
        if (auto real = parsedReal(rest)) return SettingsValue{*real};
        return std::nullopt;
    }
    if (type == "string") {
        if (auto text2 = unescaped(rest)) return SettingsValue{std::move(*text2)};
        return std::nullopt;
    }
    if (type == "data") {
        if (auto bytes = parsedHex(rest)) return SettingsValue{std::move(*bytes)};
        return std::nullopt;
    }
    return std::nullopt;
}

// The first "=" ends the key, so a value may hold more of them. A final line feed adds no empty
// line, and printed ends every line with one, so "a\nb" comes back as "a\nb\n".
SettingsText SettingsText::parse(std::string_view text) {
    SettingsText parsed;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        auto equals = line.find('=');
        std::optional<std::string> key;
        if (equals != std::string_view::npos && isKey(line.substr(0, equals)))
            key = std::string(line.substr(0, equals));
        parsed.lines.push_back({std::string(line), std::move(key)});
    }
    return parsed;
}

std::string SettingsText::printed() const {
    std::string text;
    for (const auto& line : lines)
        text += line.text + "\n";
    return text;
}

std::optional<SettingsValue> SettingsText::value(const std::string& key) const {
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        // Skips the key and its "=", which a line with a key begins with. An unreadable last line
        // gives none; an earlier line of the same key is not tried.
        if (line->key == key) return parsedValue(std::string_view(line->text).substr(key.size() + 1));
    }
    return std::nullopt;
}

// The key must pass isKey, which is not checked here: "#a" would print as a line that parse takes
// for a comment.
void SettingsText::set(const std::string& key, const std::optional<SettingsValue>& value) {
    std::vector<Line> kept;
    bool placed = false;
    for (auto& line : lines) {
        // A line without a key differs from any key, so comments and unreadable lines are moved
        // across in their order.
        if (line.key != key) {
            kept.push_back(std::move(line));
        } else if (value && !placed) {
            kept.push_back({key + "=" + printedValue(*value), key});
            placed = true;
        }
    }
    if (value && !placed) kept.push_back({key + "=" + printedValue(*value), key});
    lines = std::move(kept);
}

} // namespace quenmire::tray
