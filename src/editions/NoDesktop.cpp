#include "editions/NoDesktop.h"

namespace RemoteFramebufferServer {

std::string NoDesktop::announcement() const {
    return "not sharing this screen: there is no desktop to share, so every viewer is refused";
}

} // namespace RemoteFramebufferServer
