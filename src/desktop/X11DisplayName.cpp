#include "desktop/X11DisplayName.h"

#include <charconv>

namespace quenmire::desktop {

namespace {

bool isDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

std::optional<X11DisplayName> X11DisplayName::parse(const std::string& text) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    X11DisplayName name;
    name.host = text.substr(0, colon);
    if (name.host == "unix") name.host.clear();
    name.display = text.substr(colon + 1);
    if (const auto dot = name.display.find('.'); dot != std::string::npos) {
        name.screen = name.display.substr(dot + 1);
        name.display.resize(dot);
    }
    return name;
}

std::string X11DisplayName::normalized(const std::string& text) {
    const auto name = parse(text);
    if (!name) return text;
    return name->host + ":" + name->display;
}

std::optional<std::int64_t> X11DisplayName::number() const {
    if (!isDigits(display)) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(display.data(), display.data() + display.size(), value);
    if (error != std::errc{} || end != display.data() + display.size()) return std::nullopt;
    return value;
}

bool X11DisplayName::isWellFormed() const {
    if (!host.empty() && host.back() == ':') return false;
    if (screen && !isDigits(*screen)) return false;
    return number().has_value();
}

std::string X11DisplayName::address() const {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

} // namespace quenmire::desktop
