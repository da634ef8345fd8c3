#include "support/ThreadName.h"

#include <array>
#include <pthread.h>

namespace quenmire::support {

namespace {
constexpr std::size_t linuxNameBytes = 15;

constexpr std::array<std::string_view, 3> knownPrefixes = {
    "com.quenmirelabs.server.",
    "com.quenmirelabs.viewer.",
    "com.quenmire.server.",
};

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
} // namespace

std::string shortThreadName(std::string_view label) {
    for (std::string_view prefix : knownPrefixes) {
        if (label.starts_with(prefix) && label.size() > prefix.size()) {
            label.remove_prefix(prefix.size());
            break;
        }
    }
    if (label.size() <= linuxNameBytes) return std::string(label);
    std::size_t end = linuxNameBytes;
    while (end > 0 && isContinuationByte(label[end]))
        --end;
    return std::string(label.substr(0, end));
}

void setCurrentThreadName(std::string_view label) {
    std::string name = shortThreadName(label);
    pthread_setname_np(pthread_self(), name.c_str());
}

} // namespace quenmire::support
