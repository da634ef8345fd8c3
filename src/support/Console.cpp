#include "support/Console.h"

#include "support/FileDescriptor.h"

#include <cerrno>
#include <termios.h>
#include <unistd.h>

namespace quenmire::support {

namespace {

// Puts back a terminal's settings when dropped.
class TerminalSettings {
  public:
    TerminalSettings(int fd, const termios& saved) : fd_(fd), saved_(saved) {}
    TerminalSettings(const TerminalSettings&) = delete;
    TerminalSettings& operator=(const TerminalSettings&) = delete;
    ~TerminalSettings() { ::tcsetattr(fd_, TCSANOW, &saved_); }

  private:
    int fd_;
    termios saved_;
};

} // namespace

void Console::write(int fd, const std::string& text) {
    support::writeAll(fd, text);
}

bool Console::inputIsTerminal() const {
    return ::isatty(input) == 1;
}

std::optional<std::vector<std::uint8_t>> Console::readHiddenLine(const std::string& prompt) const {
    termios saved{};
    if (::tcgetattr(input, &saved) != 0) return std::nullopt;
    termios hidden = saved;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO | ISIG);
    hidden.c_lflag |= ICANON;
    // With signals off, the interrupt character arrives as a byte; as an
    // extra end-of-line character it also ends the line at once.
    cc_t interrupt = saved.c_cc[VINTR];
    if (interrupt != _POSIX_VDISABLE) hidden.c_cc[VEOL] = interrupt;
    // TCSAFLUSH drops anything typed ahead while it was still echoed.
    if (::tcsetattr(input, TCSAFLUSH, &hidden) != 0) return std::nullopt;
    TerminalSettings restore(input, saved);
    write(errors, prompt);

    // In canonical mode one read gives at most one line, and a line is at
    // most 4095 bytes on Linux; the password rule refuses anything near that.
    std::vector<std::uint8_t> line(4096);
    ssize_t got;
    do {
        got = ::read(input, line.data(), line.size());
    } while (got < 0 && errno == EINTR);
    // The line feed that ended the line was not echoed either.
    write(errors, "\n");
    if (got <= 0) return std::nullopt;
    line.resize(static_cast<std::size_t>(got));
    if (interrupt != _POSIX_VDISABLE && line.back() == interrupt) return std::nullopt;
    return line;
}

} // namespace quenmire::support
