#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quenmire::support {

// The three descriptors of a command-line dialogue, standard ones by
// default. The descriptors stay the caller's; nothing here closes them.
// A Console is used by one thread at a time.
struct Console {
    int input = 0;
    int output = 1;
    int errors = 2;

    bool operator==(const Console&) const = default;

    // Writes all of `text` to the descriptor, going on after partial writes
    // and interruptions; a failed write drops the rest, since a dialogue has
    // nowhere better to report it.
    static void write(int fd, const std::string& text);

    // True when the input is a terminal.
    bool inputIsTerminal() const;

    // Reads one line from the input terminal without echoing it, its line
    // break kept, after writing `prompt` to the errors descriptor (written
    // only once echo is off, so that nothing typed before it is shown). The
    // terminal's settings are restored before this returns. Control-C ends
    // the line as a cancel instead of killing the process, so that the
    // terminal is never left silent; none then, and at the end of input.
    std::optional<std::vector<std::uint8_t>> readHiddenLine(const std::string& prompt) const;
};

} // namespace quenmire::support
