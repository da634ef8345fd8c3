#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quenmire::support {

// The random source failed; nothing may be made from its output.
class RandomBytesError : public std::runtime_error {
  public:
    explicit RandomBytesError(const std::string& reason)
        : std::runtime_error("could not read random bytes: " + reason) {}
    std::string description() const { return what(); }
};

// Gives `count` cryptographically random bytes or throws RandomBytesError.
using RandomSource = std::function<std::vector<std::uint8_t>(std::size_t count)>;

// The kernel's random source (getrandom). Fails closed: a short or failed
// read throws instead of returning bytes that could be predicted.
std::vector<std::uint8_t> systemRandomBytes(std::size_t count);

} // namespace quenmire::support
