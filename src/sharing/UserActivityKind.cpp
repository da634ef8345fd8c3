/*
 * Gives the word for an activity kind; anything but local reads "remote".
 */
#include "sharing/UserActivityKind.h"

namespace quenmire::sharing {

std::string text(UserActivityKind type) {
    return type == UserActivityKind::local ? "local" : "remote";
}

} // namespace quenmire::sharing
