/*
 * Gives the word for an activity kind, "remote" for anything but local.
 */
#include "unwired/UserActivityKind.h"

namespace quenmire::unwired {

std::string text(UserActivityKind type) {
    return type == UserActivityKind::local ? "local" : "remote";
}

} // namespace quenmire::unwired
