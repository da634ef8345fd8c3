/*
 * Cuts a label to the length Linux accepts and sets it as the calling thread's name.
 */
#include "support/ThreadName.h"

#include <pthread.h>

namespace quenmire::support {

namespace {
constexpr std::size_t linuxNameBytes = 15;

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
} // namespace

std::string shortThreadName(std::string_view label) {
    if (label.size() <= linuxNameBytes) return std::string(label);
    std::size_t end = linuxNameBytes;
    // label[end] is the first byte cut off. With a two-byte character at indexes 14 and 15, end
    // moves from 15 to 14 and the character goes whole.
    while (end > 0 && isContinuationByte(label[end]))
        --end;
    return std::string(label.substr(0, end));
}

void setCurrentThreadName(std::string_view label) {
    std::string name = shortThreadName(label);
    pthread_setname_np(pthread_self(), name.c_str());
}

} // namespace quenmire::support
