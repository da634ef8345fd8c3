/*
 * Answers key lookups from the tables of two layouts, the current one and an ASCII-capable one,
 * with the US table as the last resort. `reload` replaces both tables when the input sources
 * report a change. Each lookup on an object copies the two table pointers under the lock and hands
 * them to the static overload of the same name, which works without the lock. Typing asks only the
 * first table present, while shortcuts go on until one table has an answer.
 */
#include "mac-host/MacKeyboardLayouts.h"

namespace RemoteFramebufferServer {

namespace {

// Null stands for both a missing translator and a layout that gives no accepted character; lookups
// treat them alike.
MacKeyboardLayouts::Table build(const std::shared_ptr<const MacKeyTranslator>& translator) {
    if (!translator) return nullptr;
    auto table = MacKeyTable::make(*translator);
    if (!table) return nullptr;
    return std::make_shared<const MacKeyTable>(std::move(*table));
}

// A table that is present but lacks the character passes the question on. With a current layout
// that has no "c", the ASCII-capable table is asked, and if that fails too the US stroke, key 8,
// is returned.
template <typename Lookup>
std::optional<MacKeyStroke> firstAnswer(const MacKeyboardLayouts::Table& current,
                                        const MacKeyboardLayouts::Table& asciiCapable, Lookup lookup,
                                        std::optional<MacKeyStroke> fallback) {
    if (current)
        if (auto stroke = lookup(*current)) return stroke;
    if (asciiCapable)
        if (auto stroke = lookup(*asciiCapable)) return stroke;
    return fallback;
}

} // namespace

// Objects should come from here: the constructor loads nothing, and until a `reload` both tables
// are null and every lookup uses the US table.
std::shared_ptr<MacKeyboardLayouts> MacKeyboardLayouts::make(std::shared_ptr<MacInputSources> sources) {
    auto layouts = std::make_shared<MacKeyboardLayouts>(sources);
    layouts->reload();
    // The callback holds only a weak pointer, so that watching does not keep the layouts alive; a
    // change reported after they are gone does nothing.
    std::weak_ptr<MacKeyboardLayouts> weak = layouts;
    sources->watch([weak] {
        if (auto alive = weak.lock()) alive->reload();
    });
    return layouts;
}

MacKeyboardLayouts::MacKeyboardLayouts(std::shared_ptr<MacInputSources> sources_) : sources(std::move(sources_)) {}

void MacKeyboardLayouts::reload() {
    // Both tables are built before the lock is taken, so lookups need not wait for the
    // translation. They are then replaced together, and no reader sees the new table of one beside
    // the old table of the other.
    Table newCurrent = build(sources->currentLayout());
    Table newASCII = build(sources->asciiCapableLayout());
    std::lock_guard guard(lock);
    current = std::move(newCurrent);
    asciiCapable = std::move(newASCII);
}

// The copied pointers keep their tables alive, so a lookup under way can finish on the old ones
// after a reload.
std::pair<MacKeyboardLayouts::Table, MacKeyboardLayouts::Table> MacKeyboardLayouts::tables() const {
    std::lock_guard guard(lock);
    return {current, asciiCapable};
}

std::optional<MacKeyStroke> MacKeyboardLayouts::typing(const std::string& character, const Table& current,
                                                       const Table& asciiCapable) {
    // The first table present answers alone: a layout without the character
    // must not type it with another layout's key.
    if (current) return current->typing(character);
    if (asciiCapable) return asciiCapable->typing(character);
    return MacKeyTable::usANSI().typing(character);
}

std::optional<MacKeyStroke> MacKeyboardLayouts::shortcut(const std::string& character, const Table& current,
                                                         const Table& asciiCapable) {
    return firstAnswer(
        current, asciiCapable, [&](const MacKeyTable& table) { return table.shortcut(character); },
        MacKeyTable::usANSI().shortcut(character));
}

// The US table has no Command strokes of its own, so its plain `shortcut` gives the same answer as
// `commandShortcut` would.
std::optional<MacKeyStroke> MacKeyboardLayouts::commandShortcut(const std::string& character, const Table& current,
                                                                const Table& asciiCapable) {
    return firstAnswer(
        current, asciiCapable, [&](const MacKeyTable& table) { return table.commandShortcut(character); },
        MacKeyTable::usANSI().shortcut(character));
}

std::optional<MacKeyStroke> MacKeyboardLayouts::controlShortcut(const std::string& character, const Table& current,
                                                                const Table& asciiCapable) {
    // Each table goes through its Control, Command and plain strokes before the next table is
    // asked, so a plain stroke of the current layout beats a Control exception of the
    // ASCII-capable one.
    return firstAnswer(
        current, asciiCapable, [&](const MacKeyTable& table) { return table.controlShortcut(character); },
        MacKeyTable::usANSI().shortcut(character));
}

std::optional<MacKeyStroke> MacKeyboardLayouts::typing(const std::string& character) const {
    // Both tables come from one call, so they belong to the same reload.
    auto [c, a] = tables();
    return typing(character, c, a);
}
std::optional<MacKeyStroke> MacKeyboardLayouts::shortcut(const std::string& character) const {
    auto [c, a] = tables();
    return shortcut(character, c, a);
}
std::optional<MacKeyStroke> MacKeyboardLayouts::commandShortcut(const std::string& character) const {
    auto [c, a] = tables();
    return commandShortcut(character, c, a);
}
std::optional<MacKeyStroke> MacKeyboardLayouts::controlShortcut(const std::string& character) const {
    auto [c, a] = tables();
    return controlShortcut(character, c, a);
}

} // namespace RemoteFramebufferServer
