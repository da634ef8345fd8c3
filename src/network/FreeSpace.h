#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace quenmire::network {

// The space of the volume that holds a path, in bytes: what an unprivileged
// user may still fill, and the volume's whole size. A value.
struct FreeSpace {
    std::uint64_t available = 0;
    std::uint64_t total = 0;

    // The free space could not be read.
    class Unread : public std::exception {
      public:
        explicit Unread(std::string description) : description_(std::move(description)) {}
        const std::string& description() const { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

      private:
        std::string description_;
    };

    // Reads the volume of `path` with statvfs. A path that does not exist yet
    // is measured on its nearest existing ancestor, so a drop folder that the
    // first file will create can be checked before it is there. Throws Unread
    // ("errno 13", or "no folder of <path> is there").
    static FreeSpace of(const std::string& path);

    bool operator==(const FreeSpace&) const = default;
};

} // namespace quenmire::network
