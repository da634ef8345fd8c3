/*
 * Turns each event into one physical line and writes it under a lock. Commands are reworded before
 * line breaks are escaped, so a break in the program's path is escaped too.
 */
#include "server/ServerLog.h"

#include "support/Console.h"

namespace quenmire::server {

using support::Console;

std::string ServerLog::framed(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 1);
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    out += '\n';
    return out;
}

void ServerLog::line(const std::string& text) {
    std::string whole = framed(command_.said(text));
    std::lock_guard guard(lock_);
    Console::write(fd_, whole);
}

} // namespace quenmire::server
