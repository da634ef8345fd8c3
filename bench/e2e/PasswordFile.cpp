/*
 * Reads one line without its newline; a file that cannot be opened gives an empty string.
 */
#include "PasswordFile.h"

#include <fstream>

namespace EndToEndBench {

std::string readPassword(const std::string& path) {
    std::ifstream file(path);
    std::string password;
    std::getline(file, password);
    return password;
}

} // namespace EndToEndBench
