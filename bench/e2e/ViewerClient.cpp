/*
 * Opens, watches and closes the benchmark's VNC connections: connectViewer hands out an owning
 * pointer that ends through ViewerClientClose, and awaitMessage is asked before a message is
 * handled.
 */
#include "ViewerClient.h"

#include <cstdlib>
#include <cstring>

namespace EndToEndBench {

void ViewerClientClose::operator()(rfbClient* client) const {
    std::free(client->frameBuffer);
    client->frameBuffer = nullptr;
    rfbClientCleanup(client);
}

ViewerClient connectViewer(int port, const std::function<void(rfbClient&)>& prepare) {
    rfbClient* client = rfbGetClient(8, 3, 4);
    client->appData.encodingsString = "copyrect hextile";
    client->appData.useRemoteCursor = FALSE;
    client->appData.shareDesktop = TRUE;
    // The host string is heap memory owned by the client, so the default is freed before a strdup
    // copy replaces it.
    std::free(client->serverHost);
    client->serverHost = strdup("127.0.0.1");
    client->serverPort = port;
    prepare(*client);
    // rfbInitClient frees the client itself when it fails.
    if (!rfbInitClient(client, nullptr, nullptr)) return nullptr;
    return ViewerClient(client);
}

int awaitMessage(rfbClient& client, unsigned microseconds) {
    // Bytes already buffered no longer make the socket readable, so waiting on it could time out
    // with a message at hand.
    if (client.buffered > 0) return 1;
    int ready = WaitForMessage(&client, microseconds);
    return ready < 0 ? -1 : ready > 0 ? 1 : 0;
}

} // namespace EndToEndBench
