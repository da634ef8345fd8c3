/*
 * Builds log text bottom up. number, boolean and quoted turn single values into strings; joined
 * strings labelled parts together, and record and withData put them in parentheses after a name.
 * The parts are inserted as given, so callers format and quote each value first.
 */
#include "support/LogDescription.h"

#include <charconv>
#include <cmath>

namespace quenmire::support::LogDescription {

namespace {

// The parts {"seconds", "10.0"} and {"", "x"} become "seconds: 10.0, x".
std::string joined(const std::vector<std::pair<std::string_view, std::string>>& parts) {
    std::string text;
    for (const auto& [label, value] : parts) {
        if (!text.empty()) text += ", ";
        if (!label.empty()) text.append(label).append(": ");
        text += value;
    }
    return text;
}

} // namespace

std::string number(double value) {
    // Handled first, as the last step would turn these into "nan.0" and "inf.0".
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Plain digits between 1e-4 and 1e16, as people read times and waits;
    // an exponent outside.
    const double size = std::fabs(value);
    // Zero is below 1e-4 but belongs with the plain digits: it comes out as "0.0".
    const auto format =
        size == 0 || (size >= 1e-4 && size < 1e16) ? std::chars_format::fixed : std::chars_format::scientific;
    char buffer[400];
    auto written = std::to_chars(buffer, buffer + sizeof buffer, value, format);
    std::string text(buffer, written.ptr);
    // to_chars gives 30.0 as "30", which gains its point here; "1e+20" has an exponent and stays.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string boolean(bool value) {
    return value ? "true" : "false";
}

// The backslash is escaped too, so a typed \n and a real line break stay distinct.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

std::string typeName(std::string_view path) {
    return std::string(module) + "." + std::string(path);
}

std::string nested(std::string_view path, std::string_view caseDescription) {
    return typeName(path) + "." + std::string(caseDescription);
}

std::string record(std::string_view path,
                   const std::vector<std::pair<std::string_view, std::string>>& fields) {
    return typeName(path) + "(" + joined(fields) + ")";
}

std::string withData(std::string_view name,
                     const std::vector<std::pair<std::string_view, std::string>>& parts) {
    return std::string(name) + "(" + joined(parts) + ")";
}

} // namespace quenmire::support::LogDescription
