/*
 * Parses the log line by line into changes in file order, dropping all of them at the first bad
 * line.
 */
#include "ChangeLog.h"

#include <fstream>
#include <sstream>

namespace EndToEndBench {

std::optional<std::vector<Change>> readChangeLog(const std::string& path) {
    std::ifstream file(path);
    if (!file) return std::nullopt;
    std::vector<Change> changes;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        Change change;
        std::string rest;
        // The read into rest must fail: "7 1500" passes, while "7 1500 x" or an empty line rejects
        // the log.
        if (!(fields >> change.sequence >> change.microseconds) || (fields >> rest)) return std::nullopt;
        changes.push_back(change);
    }
    return changes;
}

} // namespace EndToEndBench
