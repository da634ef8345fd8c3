#pragma once

#include <string>

namespace quenmire::update_check {

// A newer version and the page to download it from. `page` is an address
// that the feed's page rule accepted, kept as the feed wrote it.
struct UpdateNotice {
    std::string version;
    std::string page;
    bool operator==(const UpdateNotice&) const = default;
};

} // namespace quenmire::update_check
