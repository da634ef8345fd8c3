#pragma once

#include "mac-host/MacKeyLayout.h"

#include <map>
#include <vector>

namespace RemoteFramebufferServer {

// The strokes of one keyboard layout, built once from its key translation
// and never changed: what each key gives with no modifier, Shift, Option, or
// both; with Command when Command changes the layout's characters; and the
// keys to use with Control where the Command key does not give the expected
// control character. A plain value; any thread.
struct MacKeyTable : MacKeyLayout {
    std::map<std::string, MacKeyStroke> strokes;
    std::map<std::string, MacKeyStroke> commandStrokes;
    std::map<std::string, MacKeyStroke> controlStrokes;

    // The table of the layout behind `translator`, or none when no key gives
    // an accepted character.
    static std::optional<MacKeyTable> make(const MacKeyTranslator& translator);

    // The built-in US ANSI table, used when no layout's table answers.
    static const MacKeyTable& usANSI();
    // The key codes tried when a table is built, in order.
    static const std::vector<std::uint16_t>& characterKeyCodes();

    std::optional<MacKeyStroke> typing(const std::string& character) const override;
    std::optional<MacKeyStroke> shortcut(const std::string& character) const override;
    std::optional<MacKeyStroke> commandShortcut(const std::string& character) const override;
    std::optional<MacKeyStroke> controlShortcut(const std::string& character) const override;

    bool operator==(const MacKeyTable& other) const {
        return strokes == other.strokes && commandStrokes == other.commandStrokes &&
               controlStrokes == other.controlStrokes;
    }
};

} // namespace RemoteFramebufferServer
