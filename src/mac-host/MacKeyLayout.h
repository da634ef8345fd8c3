#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace RemoteFramebufferServer {

// A key and the Shift and Option state that give a character.
struct MacKeyStroke {
    std::uint16_t code = 0;
    bool shift = false;
    bool option = false;
    bool operator==(const MacKeyStroke&) const = default;
};

// Where the keyboard layout puts characters. A character is one user-perceived
// character in UTF-8. Implementations may be asked from any thread.
class MacKeyLayout {
  public:
    virtual ~MacKeyLayout() = default;

    // The stroke that types the character, Option allowed.
    virtual std::optional<MacKeyStroke> typing(const std::string& character) const = 0;
    // The stroke for the character in a shortcut without Command or Control;
    // never one that needs Option.
    virtual std::optional<MacKeyStroke> shortcut(const std::string& character) const = 0;
    // The stroke for the character while Command is held.
    virtual std::optional<MacKeyStroke> commandShortcut(const std::string& character) const = 0;
    // The stroke for the character while Control is held.
    virtual std::optional<MacKeyStroke> controlShortcut(const std::string& character) const = 0;
};

// One key translation of the platform's layout: what a key gives in a
// modifier state. Modifier states are 0 none, 2 Shift, 8 Option, 10 Shift and
// Option, 1 Command, 3 Command and Shift, 16 Control, 18 Control and Shift.
struct MacKeyTranslation {
    std::u32string scalars;
    bool deadKey = false; // the key only waits for the next one
    bool operator==(const MacKeyTranslation&) const = default;
};

// The platform's key translation over one keyboard layout. Called from the
// thread that builds a table.
class MacKeyTranslator {
  public:
    virtual ~MacKeyTranslator() = default;

    // What `code` gives in `modifierState`, or none when the translation fails.
    virtual std::optional<MacKeyTranslation> translate(std::uint16_t code, std::uint32_t modifierState) const = 0;
};

} // namespace RemoteFramebufferServer
