#pragma once

#include <optional>
#include <string>
#include <variant>

namespace quenmire::windows {

// The Windows service's password: the verdict on what it read, and the gate
// that keeps it from sharing (saying why, once per reason) until a usable
// password is stored. Reading and decrypting the file are the platform
// layer's. Pure; a Gate belongs to the one thread that waits on it.
namespace ServicePassword {

inline constexpr double recheckInterval = 5;

// How an administrator sets the password. The password is read at a prompt
// that does not echo it, so it never lands in the shell's history.
extern const char* const howToSet;
extern const char* const needsElevation;

struct Reading {
    struct Password {
        std::string text;
        bool operator==(const Password&) const = default;
    };
    struct Unreadable {
        std::string why;
        bool operator==(const Unreadable&) const = default;
    };
    struct NotPrivate {
        std::string why;
        bool operator==(const NotPrivate&) const = default;
    };
    struct Undecryptable {
        std::string why;
        bool operator==(const Undecryptable&) const = default;
    };
    struct Missing {
        bool operator==(const Missing&) const = default;
    };
    struct NotText {
        bool operator==(const NotText&) const = default;
    };
    std::variant<Password, Unreadable, NotPrivate, Undecryptable, Missing, NotText> value;
    bool operator==(const Reading&) const = default;
};

struct Verdict {
    struct Share {
        std::string password;
        bool operator==(const Share&) const = default;
    };
    struct Refuse {
        std::string reason;
        bool operator==(const Refuse&) const = default;
    };
    std::variant<Share, Refuse> value;
    bool operator==(const Verdict&) const = default;
};

Verdict verdict(const Reading& reading);

struct Gate {
    struct Step {
        struct Share {
            std::string password;
            bool operator==(const Share&) const = default;
        };
        struct Wait {
            std::optional<std::string> log;
            bool operator==(const Wait&) const = default;
        };
        std::variant<Share, Wait> value;
        bool operator==(const Step&) const = default;
    };

    std::optional<std::string> lastRefusal;

    Step next(const Reading& reading);
};

} // namespace ServicePassword

} // namespace quenmire::windows
