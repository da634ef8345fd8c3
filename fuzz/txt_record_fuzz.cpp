// The TXT record a viewer reads from a server's DNS-SD advertisement: a
// whole record of length-prefixed entries, then the same bytes split as
// key=value pairs would come from a DNS-SD library.

#include "viewer/ServerPlatform.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace quenmire::viewer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using quenmire::viewer::ServerPlatform;
    const std::vector<std::uint8_t> record(data, data + size);
    std::optional<ServerPlatform> platform = ServerPlatform::fromTxtRecord(record);
    if (platform) {
        // A record that names a platform names one of ours, which reads back.
        if (ServerPlatform::fromTxtRecord(platform->txtRecord()) != platform) std::abort();
    }

    std::vector<ServerPlatform::TxtPair> pairs;
    std::size_t at = 0;
    while (at < size) {
        std::size_t length = data[at++];
        std::string entry(reinterpret_cast<const char*>(data + at), std::min(length, size - at));
        at += entry.size();
        if (auto equals = entry.find('='); equals != std::string::npos)
            pairs.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
        else
            pairs.emplace_back(entry, std::nullopt);
    }
    ServerPlatform::fromTxtPairs(pairs);
    return 0;
}
