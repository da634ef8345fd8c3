/*
 * Words only the announcement; the refusal itself is answered in the header.
 */
#include "sharing/NoDesktop.h"

namespace quenmire::sharing {

std::string NoDesktop::announcement() const {
    return "not sharing this screen: there is no desktop to share, so every viewer is refused";
}

} // namespace quenmire::sharing
