#pragma once

#include <string>
#include <variant>

namespace quenmire::update_check {

// What one fetch of the feed came to.
struct UpdateFetch {
    // The server answered; the body is whole for status 200, empty otherwise.
    struct Answered {
        int status = 0;
        std::string body;
        bool operator==(const Answered&) const = default;
    };
    // No usable answer; `why` is the client's description.
    struct Failed {
        std::string why;
        bool operator==(const Failed&) const = default;
    };
    // The answer announced or delivered more than the limit.
    struct TooLarge {
        bool operator==(const TooLarge&) const = default;
    };

    std::variant<Answered, Failed, TooLarge> kind;
    bool operator==(const UpdateFetch&) const = default;
};

} // namespace quenmire::update_check
