/*
 * Default observer handling for platforms without notices: nothing is kept, token 0.
 */
#include "unwired/DisplaySystem.h"

namespace quenmire::unwired {

DisplaySystem::ObserverToken DisplaySystem::addObserver(const std::string&, Notified) {
    return 0;
}

void DisplaySystem::removeObserver(ObserverToken) {}

} // namespace quenmire::unwired
