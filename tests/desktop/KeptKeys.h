#pragma once

#include "RecordingInputSink.h"
#include "rfb/InputSink.h"

#include <cstdint>
#include <utility>
#include <vector>

// A viewer's Ctrl+Alt+Delete and its lock keys, then a letter: what a
// shared desktop's keys must keep from the X server, and what they pass.
namespace TestSupport::KeptKeys {

inline constexpr std::uint32_t controlL = 0xFFE3, altL = 0xFFE9, deleteKey = 0xFFFF, capsLock = 0xFFE5,
                               shiftLock = 0xFFE6, numLock = 0xFF7F;

// Types them through one viewer's sink.
inline void type(quenmire::rfb::InputSink& viewer) {
    const std::pair<std::uint32_t, bool> keys[] = {
        {controlL, true},  {altL, true},     {deleteKey, true}, {deleteKey, false}, {altL, false},
        {controlL, false}, {capsLock, true}, {capsLock, false}, {shiftLock, true},  {shiftLock, false},
        {numLock, true},   {numLock, false}, {'a', true},       {'a', false}};
    for (const auto& [keysym, down] : keys)
        viewer.key(keysym, down);
}

// What reaches the input beneath: the modifiers and the letter.
inline std::vector<InputEvent> passed() {
    return {InputEvent::key(controlL, true),  InputEvent::key(altL, true), InputEvent::key(altL, false),
            InputEvent::key(controlL, false), InputEvent::key('a', true),  InputEvent::key('a', false)};
}

} // namespace TestSupport::KeptKeys
