#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace quenmire::password {
class SavedPassword;
} // namespace quenmire::password

namespace quenmire::tray {

// The saved-password cache, made at its first use: making it starts the
// queues it reads and writes on, which a launch that only hands over or
// exits never needs. Main thread only.
class LazySavedPassword {
  public:
    using Make = std::function<std::shared_ptr<password::SavedPassword>()>;

    explicit LazySavedPassword(Make make) : make_(std::move(make)) {}

    password::SavedPassword& operator*() {
        if (!password_) password_ = make_();
        return *password_;
    }
    password::SavedPassword* operator->() { return &**this; }

  private:
    const Make make_;
    std::shared_ptr<password::SavedPassword> password_;
};

} // namespace quenmire::tray
