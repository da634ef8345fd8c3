/*
 * Observer registration here keeps nothing: the token is 0 and removal does nothing.
 */
#include "sharing/DisplaySystem.h"

namespace quenmire::sharing {

DisplaySystem::ObserverToken DisplaySystem::addObserver(const std::string&, Notified) {
    return 0;
}

void DisplaySystem::removeObserver(ObserverToken) {}

} // namespace quenmire::sharing
