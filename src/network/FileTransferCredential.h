#pragma once

#include <optional>
#include <string>

namespace quenmire::network {

// The server's name as advertised and shown to viewers, and the test by
// which a viewer recognises a server of this product. Pure functions, usable
// from any thread.
namespace FileTransferCredential {

// "Quenmire Server (" + host + ")".
std::string serverName(const std::string& host);

// Whether a desktop name is one that `serverName` makes, with at least one
// user-perceived character of host name between the brackets.
bool isQuenmireServer(const std::optional<std::string>& desktopName);

// The password a viewer may keep for dropping files on this server: the
// given one when the session really logged in with it (VNC Authentication
// negotiated and answered) and the server is one of ours; otherwise none.
std::optional<std::string> retained(const std::optional<std::string>& password,
                                    bool negotiatedVNCAuthentication, bool answeredVNCAuthentication,
                                    const std::optional<std::string>& desktopName);

} // namespace FileTransferCredential

} // namespace quenmire::network
