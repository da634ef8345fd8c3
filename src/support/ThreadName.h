#pragma once

#include <string>
#include <string_view>

namespace quenmire::support {

// Linux keeps at most 15 bytes of a thread's name. Queue and thread labels
// name their job ("file-drop.accept"), and a longer one is cut to 15 bytes at
// a character boundary ("file-drop.accep"); that stays recognisable in top
// and gdb.
std::string shortThreadName(std::string_view label);

// Names the calling thread with the short form of `label`.
void setCurrentThreadName(std::string_view label);

} // namespace quenmire::support
