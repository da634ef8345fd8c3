/*
 * Turns a host name into the advertised name by dropping the suffix and letting
 * FileTransferCredential build the rest.
 */
#include "tray/ServiceName.h"

#include "network/FileTransferCredential.h"

#include <string_view>

namespace quenmire::tray {

std::string serviceName(const std::string& hostName) {
    constexpr std::string_view local = ".local";
    std::string_view host = hostName;
    // A name that is just ".local" stays whole instead of becoming empty.
    if (host.size() > local.size() && host.ends_with(local)) host.remove_suffix(local.size());
    return network::FileTransferCredential::serverName(std::string(host));
}

} // namespace quenmire::tray
