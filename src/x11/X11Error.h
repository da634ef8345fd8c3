#pragma once

#include <exception>
#include <string>

namespace quenmire::x11 {

// An X display that cannot be opened or used: nothing listening, no answer,
// a refused connection, a missing extension, an unsupported screen, or a
// connection that was lost. `description()` says which, in one line.
class X11Error : public std::exception {
  public:
    explicit X11Error(std::string description) : description_(std::move(description)) {}
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

  private:
    std::string description_;
};

} // namespace quenmire::x11
