/*
 * Keeps no observers: adding one returns token 0, and removing one does nothing.
 */
#include "mac-host/DisplaySystem.h"

namespace RemoteFramebufferServer {

DisplaySystem::ObserverToken DisplaySystem::addObserver(const std::string&, Notified) { return 0; }

void DisplaySystem::removeObserver(ObserverToken) {}

} // namespace RemoteFramebufferServer
