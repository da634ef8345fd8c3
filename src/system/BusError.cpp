#include "system/BusError.h"

#include <cctype>
#include <system_error>

namespace quenmire::system {

std::string BusError::reason(int errorNumber) {
    // The system's text begins with a capital ("No such file or directory");
    // reasons are phrases within a sentence.
    std::string text = std::generic_category().message(errorNumber);
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

} // namespace quenmire::system
