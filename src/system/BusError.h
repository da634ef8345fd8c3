#pragma once

#include <exception>
#include <string>
#include <utility>

namespace quenmire::system {

// A D-Bus connection or call that failed, with what it was for and why:
// "could not call org.freedesktop.login1.Manager.ListSessions at
// /org/freedesktop/login1: The name org.freedesktop.login1 was not provided
// by any .service files". `name()` is the bus's error name
// ("org.freedesktop.DBus.Error.UnknownObject"), empty when the failure was
// not the peer's answer (no bus, a reply of the wrong type). A value; any
// thread.
class BusError : public std::exception {
  public:
    BusError(std::string description, std::string name = {})
        : description_(std::move(description)), name_(std::move(name)) {}

    const std::string& description() const { return description_; }
    const std::string& name() const { return name_; }
    const char* what() const noexcept override { return description_.c_str(); }

    // The system's text for an error number, as a lower-case phrase ("no
    // such file or directory").
    static std::string reason(int errorNumber);

  private:
    std::string description_;
    std::string name_;
};

} // namespace quenmire::system
