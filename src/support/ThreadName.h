#pragma once

#include <string>
#include <string_view>

namespace quenmire::support {

// Linux keeps at most 15 bytes of a thread's name. Queue labels are reverse
// DNS ("com.quenmirelabs.server.file-drop.accept"), so the common prefix goes
// and what is left is cut to 15 bytes at a character boundary
// ("file-drop.accep"); that stays recognisable in top and gdb.
std::string shortThreadName(std::string_view label);

// Names the calling thread with the short form of `label`.
void setCurrentThreadName(std::string_view label);

} // namespace quenmire::support
