/*
 * Gives a throttle source its log text and its hash, both chosen by which alternative the variant
 * holds. A new alternative needs its own case in description() to compile, whereas hash() would
 * accept it silently and tell its values apart by nothing.
 */
#include "rfb/ThrottleSource.h"

#include "rfb/PeerAddress.h"
#include "support/Overloaded.h"

#include <array>

namespace quenmire::rfb {

namespace {

// Mixes in shifted copies of the seed, so the order of the calls matters.
std::size_t combine(std::size_t seed, std::uint64_t value) {
    return seed ^ (std::hash<std::uint64_t>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

} // namespace

std::string ThrottleSource::description() const {
    return std::visit(support::Overloaded{
                          [](const IPv4& source) {
                              std::string text;
                              // Top byte first: 0x0A000001 gives 10, 0, 0, 1.
                              for (int shift = 24; shift >= 0; shift -= 8) {
                                  if (!text.empty()) text += '.';
                                  text += std::to_string((source.address >> shift) & 0xFF);
                              }
                              return text;
                          },
                          [](const IPv6& source) {
                              // Groups 4 to 7 stay zero, as the source keeps only the upper 64
                              // bits.
                              std::array<std::uint16_t, 8> groups{};
                              for (int i = 0; i < 4; ++i) {
                                  groups[static_cast<std::size_t>(i)] =
                                      static_cast<std::uint16_t>(source.prefix >> (48 - 16 * i));
                              }
                              std::string text = PeerAddress::ipv6Text(groups) + "/64";
                              if (source.zone != 0) text += '%' + std::to_string(source.zone);
                              return text;
                          },
                          [](const IPv4Loopback&) { return std::string("127.0.0.0/8"); },
                          [](const Unknown&) { return std::string("an unknown address"); },
                      },
                      value);
}

std::size_t ThrottleSource::hash() const {
    // The index keeps alternatives apart and is all that the two without fields contribute.
    std::size_t seed = combine(0, value.index());
    if (const auto* source = std::get_if<IPv4>(&value)) return combine(seed, source->address);
    if (const auto* source = std::get_if<IPv6>(&value))
        return combine(combine(seed, source->prefix), source->zone);
    return seed;
}

} // namespace quenmire::rfb
