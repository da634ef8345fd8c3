#include "editions/LinuxServerMode.h"

#include "editions/NoDesktop.h"
#include "editions/SyntheticDesktop.h"

namespace RemoteFramebufferServer::LinuxServerMode {

std::shared_ptr<LinuxDesktop> desktop(const LinuxVardrelOptions::Server& mode, const std::string& name) {
    if (mode.synthetic) return std::make_shared<SyntheticDesktop>(name);
    return std::make_shared<NoDesktop>(name);
}

} // namespace RemoteFramebufferServer::LinuxServerMode
