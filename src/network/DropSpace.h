#pragma once

#include "network/FreeSpace.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace quenmire::network {

// The free-space account of one drop folder: a file comes in only when,
// after it and after everything still arriving, 5 per cent of the volume (at
// most 1 GiB) stays free. Each transfer that is let in holds a claim on the
// bytes it has yet to write until it ends, so that transfers running side by
// side cannot together fill the volume.
//
// Any thread may call it. One mutex guards the claims; `claim` holds it
// across the free-space read too, so that claims are decided one at a time
// and each sees the bytes the others have reserved.
class DropSpace {
  public:
    // Reads the free space of the drop folder's volume; throws when it cannot.
    using Reader = std::function<FreeSpace()>;

    enum class Verdict { fits, tooLittle, tooLittleWithOthers };

    // Room is reserved under `claim`. `unread` says why free space could not
    // be checked (the file is then taken without the check); absent when it was.
    struct Room {
        std::int64_t claim = 0;
        std::optional<std::string> unread;
        bool operator==(const Room&) const = default;
    };
    // Nothing is reserved.
    struct Refused {
        Verdict verdict = Verdict::tooLittle;
        FreeSpace free;
        // Bytes still to come for the transfers holding room, and how many there are.
        std::uint64_t stillToCome = 0;
        std::int64_t others = 0;
        bool operator==(const Refused&) const = default;
    };
    using Claim = std::variant<Room, Refused>;

    // The most bytes ever kept free for the rest of the computer.
    static constexpr std::uint64_t maxReserve = 1073741824;
    // What is kept free on a volume of `total` bytes: 5 per cent, at most 1 GiB.
    static std::uint64_t reserve(std::uint64_t total);

    // Asks for room for a file of `size` bytes. Never fails: a reader that
    // throws, or a volume that reports no size, gives room with `unread` set.
    Claim claim(std::uint64_t size, const Reader& read);
    // `count` bytes of the claim's file were written (a negative count is 0).
    // An unknown claim is ignored.
    void wrote(std::int64_t count, std::int64_t claim);
    // The claim's transfer has ended, saved or not. An unknown claim is ignored.
    void release(std::int64_t claim);

  private:
    std::mutex lock_;
    std::map<std::int64_t, std::uint64_t> toCome_;
    std::int64_t nextClaim_ = 0;
};

} // namespace quenmire::network
