/*
 * Splits the absolute path into its pieces and asks statvfs about the whole, then drops the last
 * piece after each ENOENT until a folder answers or the root itself fails. Any other error ends
 * the search at once.
 */
#include "network/FreeSpace.h"

#include <cerrno>
#include <filesystem>
#include <limits>
#include <vector>

#include <sys/statvfs.h>

namespace quenmire::network {

namespace {

// A product beyond 64 bits becomes the largest value instead of wrapping, so an enormous volume
// cannot look nearly full.
std::uint64_t saturatingProduct(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) return std::numeric_limits<std::uint64_t>::max();
    return product;
}

} // namespace

FreeSpace FreeSpace::of(const std::string& path) {
    std::error_code error;
    std::string absolute = std::filesystem::absolute(path, error).string();
    if (error) absolute = path;

    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= absolute.size()) {
        std::size_t end = absolute.find('/', start);
        if (end == std::string::npos) end = absolute.size();
        // Empty pieces are skipped, so "/a//b/" yields "a" and "b".
        if (end > start) pieces.push_back(absolute.substr(start, end - start));
        start = end + 1;
    }

    while (true) {
        std::string tried = "/";
        for (std::size_t i = 0; i < pieces.size(); ++i)
            tried += (i == 0 ? "" : "/") + pieces[i];
        struct statvfs volume {};
        if (statvfs(tried.c_str(), &volume) == 0) {
            // f_frsize is the unit of the block counts; f_bsize only the preferred I/O size.
            return FreeSpace{.available = saturatingProduct(volume.f_frsize, volume.f_bavail),
                             .total = saturatingProduct(volume.f_frsize, volume.f_blocks)};
        }
        // Copied at once, because building the message may change errno. Only ENOENT moves up to
        // the parent.
        int number = errno;
        if (number != ENOENT) throw Unread("errno " + std::to_string(number));
        if (pieces.empty()) throw Unread("no folder of " + path + " is there");
        pieces.pop_back();
    }
}

} // namespace quenmire::network
