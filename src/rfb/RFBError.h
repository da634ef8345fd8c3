#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <variant>
#include <vector>

namespace quenmire::rfb {

// What ended a session, or why an engine operation failed. Each kind has one
// lower-case line for the log; `what()` gives the same line.
class RFBError : public std::exception {
  public:
    enum class Kind { badClientVersion, unsupportedMessage, malformed, connectionClosed, refused, throttled };

    // The viewer's version line as it sent it.
    static RFBError badClientVersion(std::vector<std::uint8_t> sent);
    static RFBError unsupportedMessage(std::uint8_t type);
    static RFBError malformed(std::string text);
    static RFBError connectionClosed();
    static RFBError refused();
    static RFBError throttled();

    Kind kind() const { return kind_; }
    // The text of malformed; empty for the other kinds.
    const std::string& text() const { return text_; }

    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const RFBError& other) const {
        return kind_ == other.kind_ && sentVersion_ == other.sentVersion_ &&
               messageType_ == other.messageType_ && text_ == other.text_;
    }

    // Bytes made safe for one log line: printable ASCII as itself, line feed as
    // \n, quote and backslash escaped, every other byte as \xHH.
    static std::string printable(const std::vector<std::uint8_t>& bytes);
    static std::string printable(const std::string& bytes);

  private:
    RFBError(Kind kind, std::string description) : kind_(kind), description_(std::move(description)) {}

    Kind kind_;
    std::string description_;
    std::vector<std::uint8_t> sentVersion_;
    std::uint8_t messageType_ = 0;
    std::string text_;
};

} // namespace quenmire::rfb
