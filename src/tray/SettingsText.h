#pragma once

#include "tray/SettingsValue.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenmire::tray {

// The text of the settings file: one setting a line, "Key=type:value", with
// the types bool ("true", "false"), integer (decimal), double (as log lines write
// real numbers: "30.0", "1e+20", "nan", "inf", "-inf"), string (the text with "\",
// line feed and carriage return escaped as "\\", "\n", "\r") and data (the
// bytes in lower-case hexadecimal). Blank lines, comments ("#...") and lines
// this version cannot read are kept as they stand when the text is written
// again, so that nothing another version stored is lost. Pure; a value.
struct SettingsText {
    struct Line {
        std::string text;
        // The key the line sets, when it sets one.
        std::optional<std::string> key;
        bool operator==(const Line&) const = default;
    };
    std::vector<Line> lines;

    static SettingsText parse(std::string_view text);
    std::string printed() const;

    // The value of the last line with `key`; none when there is none or its
    // value cannot be read.
    std::optional<SettingsValue> value(const std::string& key) const;
    // Sets `key` in place of its first line (dropping any later ones), at
    // the end when absent; none removes every line of the key.
    void set(const std::string& key, const std::optional<SettingsValue>& value);

    // A key may be written when it is not empty and holds no "=", no line
    // break, no leading "#" and no leading or trailing space.
    static bool isKey(std::string_view key);
    // "type:value" for one value, and back.
    static std::string printedValue(const SettingsValue& value);
    static std::optional<SettingsValue> parsedValue(std::string_view text);

    bool operator==(const SettingsText&) const = default;
};

} // namespace quenmire::tray
