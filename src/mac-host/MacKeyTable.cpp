/*
 * Turns a key translation round: it tries each candidate key in a set of modifier states and
 * records which stroke gives each character. The plain strokes come first; if Command changes the
 * characters, the Command strokes follow, and the Control strokes are worked out from both.
 * Lookups then read the most specific map and fall back to the more general ones, so an empty
 * Command or Control map simply means that the plain strokes apply.
 */
#include "mac-host/MacKeyTable.h"

#include "support/Unicode.h"

#include <algorithm>

namespace RemoteFramebufferServer {

namespace {

std::optional<MacKeyStroke> find(const std::map<std::string, MacKeyStroke>& table, const std::string& character) {
    if (auto found = table.find(character); found != table.end()) return found->second;
    return std::nullopt;
}

std::string toUTF8(const std::u32string& scalars) {
    std::string text;
    for (char32_t scalar : scalars) text += Support::utf8(scalar);
    return text;
}

// The accepted character of one translation: a single character that is
// not a control character, and no dead key.
std::optional<std::string> character(const MacKeyTranslator& translator, std::uint16_t code, std::uint32_t state) {
    const auto translation = translator.translate(code, state);
    if (!translation || translation->deadKey || translation->scalars.empty()) return std::nullopt;
    const char32_t first = translation->scalars.front();
    // Only the first scalar is tested for being a control character.
    if (first < 0x20 || first == 0x7F) return std::nullopt;
    std::string text = toUTF8(translation->scalars);
    // One key may give several scalars, such as a letter and a combining mark; they pass if
    // together they form one grapheme cluster.
    if (Support::graphemeClusters(text).size() != 1) return std::nullopt;
    return text;
}

// The scalars a stroke's key gives with Control (and Shift when the stroke
// needs it), without the acceptance tests.
std::u32string control(const MacKeyTranslator& translator, const MacKeyStroke& stroke) {
    // A failed translation or a dead key gives an empty string, which matches no expected result
    // in `buildControlStrokes`.
    const auto translation = translator.translate(stroke.code, stroke.shift ? 18 : 16);
    if (!translation || translation->deadKey) return {};
    return translation->scalars;
}

struct State {
    std::uint32_t modifiers;
    bool shift;
    bool option;
};

// The first stroke found for a character stays, because `try_emplace` does not overwrite. States
// are the outer loop, so an earlier state wins over an earlier key: a character on key 40
// unshifted beats the same one on key 5 with Shift.
void fill(std::map<std::string, MacKeyStroke>& table, const MacKeyTranslator& translator,
          std::initializer_list<State> states) {
    for (const State& state : states)
        for (std::uint16_t code : MacKeyTable::characterKeyCodes())
            if (auto text = character(translator, code, state.modifiers))
                table.try_emplace(*text, MacKeyStroke{code, state.shift, state.option});
}

// One key that gives different accepted characters with and without Command is enough, such as "a"
// plain and "q" with Command. Keys without an accepted character in either state do not count.
bool commandChangesLayout(const MacKeyTranslator& translator) {
    for (std::uint16_t code : MacKeyTable::characterKeyCodes()) {
        const auto plain = character(translator, code, 0);
        const auto command = character(translator, code, 1);
        if (plain && command && *plain != *command) return true;
    }
    return false;
}

// Holds only the exceptions. A character whose Command stroke already gives the right result with
// Control gets no entry, and neither does one for which no better stroke is found;
// `controlShortcut` then uses the Command stroke.
std::map<std::string, MacKeyStroke> buildControlStrokes(const MacKeyTranslator& translator, const MacKeyTable& table) {
    std::map<std::string, MacKeyStroke> result;
    for (const auto& [text, command] : table.commandStrokes) {
        const std::u32string scalars = Support::codePoints(text);
        if (scalars.size() != 1) continue;
        const char32_t c = scalars.front();
        // Control keeps the low five bits of letters and of 0x40 to 0x5F: "c" (0x63) becomes 0x03
        // and "[" (0x5B) becomes 0x1B. Other characters are expected back unchanged, so "1" must
        // give "1".
        const bool controlled = (c >= U'a' && c <= U'z') || (c >= 0x40 && c <= 0x5F);
        std::vector<std::u32string> expected{std::u32string(1, controlled ? (c & 0x1F) : c)};
        // The minus key may give either itself or 0x1F.
        if (c == U'-') expected.push_back(std::u32string(1, char32_t{0x1F}));
        const auto isExpected = [&](const MacKeyStroke& stroke) {
            const std::u32string produced = control(translator, stroke);
            return std::find(expected.begin(), expected.end(), produced) != expected.end();
        };
        if (isExpected(command)) continue;
        const auto plain = find(table.strokes, text);
        // The plain stroke is worth trying only if it differs from the Command stroke, which has
        // just failed.
        if (plain && !plain->option && (plain->code != command.code || plain->shift != command.shift || command.option) &&
            isExpected(*plain)) {
            result[text] = *plain;
            continue;
        }
        // Only characters whose Command stroke is on key 93 or 94 go on to try the US position.
        if (command.code != 93 && command.code != 94) continue;
        // If the layout has its own stroke without Option, the US position is not tried, even
        // though that stroke failed the test above.
        if (plain && !plain->option) continue;
        const auto us = find(MacKeyTable::usANSI().strokes, text);
        // The US stroke is tested through this layout's translator, so it is used only where the
        // key really gives the expected result here.
        if (us && *us != command && isExpected(*us)) result[text] = *us;
    }
    return result;
}

} // namespace

const std::vector<std::uint16_t>& MacKeyTable::characterKeyCodes() {
    static const auto& codes = *new const std::vector<std::uint16_t>([] {
        std::vector<std::uint16_t> list;
        // 36, 48 and 49 are left out because MacKeyMap handles them as fixed keys. 93 and 94 come
        // last, so within one modifier state any other key giving the same character wins.
        for (std::uint16_t code = 0; code <= 50; ++code)
            if (code != 36 && code != 48 && code != 49) list.push_back(code);
        list.push_back(93);
        list.push_back(94);
        return list;
    }());
    return codes;
}

const MacKeyTable& MacKeyTable::usANSI() {
    static const auto& table = *new const MacKeyTable([] {
        struct Row {
            std::uint16_t code;
            const char* plain;
            const char* shifted;
        };
        static constexpr Row rows[] = {
            {0, "a", "A"},   {1, "s", "S"},   {2, "d", "D"},   {3, "f", "F"},   {4, "h", "H"},    {5, "g", "G"},
            {6, "z", "Z"},   {7, "x", "X"},   {8, "c", "C"},   {9, "v", "V"},   {11, "b", "B"},   {12, "q", "Q"},
            {13, "w", "W"},  {14, "e", "E"},  {15, "r", "R"},  {16, "y", "Y"},  {17, "t", "T"},   {18, "1", "!"},
            {19, "2", "@"},  {20, "3", "#"},  {21, "4", "$"},  {22, "6", "^"},  {23, "5", "%"},   {24, "=", "+"},
            {25, "9", "("},  {26, "7", "&"},  {27, "-", "_"},  {28, "8", "*"},  {29, "0", ")"},   {30, "]", "}"},
            {31, "o", "O"},  {32, "u", "U"},  {33, "[", "{"},  {34, "i", "I"},  {35, "p", "P"},   {37, "l", "L"},
            {38, "j", "J"},  {39, "'", "\""}, {40, "k", "K"},  {41, ";", ":"},  {42, "\\", "|"},  {43, ",", "<"},
            {44, "/", "?"},  {45, "n", "N"},  {46, "m", "M"},  {47, ".", ">"},  {50, "`", "~"},
        };
        MacKeyTable built;
        // All unshifted characters go in before the shifted ones, which cannot displace them. The
        // other two maps stay empty, so Command and Control lookups also end in these strokes.
        for (const Row& row : rows) built.strokes[row.plain] = MacKeyStroke{row.code, false, false};
        for (const Row& row : rows) built.strokes.try_emplace(row.shifted, MacKeyStroke{row.code, true, false});
        return built;
    }());
    return table;
}

std::optional<MacKeyTable> MacKeyTable::make(const MacKeyTranslator& translator) {
    MacKeyTable table;
    // The order sets the preference: no modifier, Shift, Option, then both.
    fill(table.strokes, translator, {{0, false, false}, {2, true, false}, {8, false, true}, {10, true, true}});
    if (table.strokes.empty()) return std::nullopt;
    if (commandChangesLayout(translator)) {
        fill(table.commandStrokes, translator, {{1, false, false}, {3, true, false}});
        // Must run after both fills, as it reads the plain and the Command strokes.
        table.controlStrokes = buildControlStrokes(translator, table);
    }
    return table;
}

std::optional<MacKeyStroke> MacKeyTable::typing(const std::string& character) const { return find(strokes, character); }

std::optional<MacKeyStroke> MacKeyTable::shortcut(const std::string& character) const {
    auto stroke = find(strokes, character);
    // An Option stroke is stored only when no key gives the character plain or with Shift, so
    // refusing it here hides no better stroke.
    if (stroke && stroke->option) return std::nullopt;
    return stroke;
}

std::optional<MacKeyStroke> MacKeyTable::commandShortcut(const std::string& character) const {
    if (auto stroke = find(commandStrokes, character)) return stroke;
    return shortcut(character);
}

// A Control exception comes first, then the Command stroke, then the plain one unless it needs
// Option.
std::optional<MacKeyStroke> MacKeyTable::controlShortcut(const std::string& character) const {
    if (auto stroke = find(controlStrokes, character)) return stroke;
    if (auto stroke = find(commandStrokes, character)) return stroke;
    return shortcut(character);
}

} // namespace RemoteFramebufferServer
