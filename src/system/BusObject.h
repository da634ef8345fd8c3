#pragma once

#include <string>

namespace quenmire::system {

// One interface of one object on a bus: where a call or a property read
// goes.
struct BusObject {
    std::string destination;
    std::string path;
    std::string interface;

    bool operator==(const BusObject&) const = default;
};

} // namespace quenmire::system
