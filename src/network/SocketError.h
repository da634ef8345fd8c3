#pragma once

#include <exception>
#include <string>

namespace quenmire::network {

// A socket call that failed, with what it was for and the system's error
// number: "could not write to the viewer: broken pipe". A value; any thread.
class SocketError : public std::exception {
  public:
    // `failed` says what could not be done, in the log's words.
    SocketError(const std::string& failed, int errorNumber);

    int errorNumber() const { return errorNumber_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const SocketError& other) const { return description_ == other.description_; }

  private:
    int errorNumber_;
    std::string description_;
};

} // namespace quenmire::network
