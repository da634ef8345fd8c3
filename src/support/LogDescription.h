#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenmire::support {

// The one form in which the application writes values into log lines: a
// case without data is its name ("handOver"); a case with data is its name
// and the data in parentheses, "label: value" where the data is labelled
// ("waitForPasswordChange(seconds: 10.0)"); inside the parentheses a record
// or a case of another type is written with its qualified type name
// ("quenmire.tray.SharingAtLogin.Problem.portInUse(5900)").
// Real numbers always carry a decimal point, text is quoted, an absent
// optional is "nil". Passwords are never written: `hidden` stands for them.
// Pure functions; any thread.
namespace LogDescription {

inline constexpr std::string_view module = "quenmire";

// What a log line shows where a value holds a password.
inline constexpr std::string_view hidden = "<hidden>";

// The shortest form that reads back exactly, with a decimal point: "30.0",
// "0.2", "1765000000.0"; with an exponent from 1e16 up and below 1e-4:
// "1e+20"; and "nan", "inf".
std::string number(double value);
std::string boolean(bool value);
// Text in double quotes, with quotes, backslashes and line breaks escaped.
std::string quoted(std::string_view text);
// "quenmire." + `path` ("tray.SharingAtLogin.LastRun").
std::string typeName(std::string_view path);
// A case of the type at `path` written inside another value's data:
// typeName(path) + "." + the case's own description.
std::string nested(std::string_view path, std::string_view caseDescription);
// A record: typeName(path) + "(label: value, ...)".
std::string record(std::string_view path,
                   const std::vector<std::pair<std::string_view, std::string>>& fields);
// A case with data: name + "(" + the parts joined by ", " + ")"; a part with
// an empty label is written as its value alone.
std::string withData(std::string_view name,
                     const std::vector<std::pair<std::string_view, std::string>>& parts);

} // namespace LogDescription

} // namespace quenmire::support
