/*
 * Decides whether a file fits on the volume and keeps count of the bytes that admitted transfers
 * have yet to write. claim() enters a size under a new number, wrote() lowers it as data lands on
 * the disk, and release() must follow in the end, or the remainder counts against later files.
 */
#include "network/DropSpace.h"

#include <algorithm>
#include <exception>
#include <limits>

namespace quenmire::network {

std::uint64_t DropSpace::reserve(std::uint64_t total) {
    // A volume of 10 GiB keeps 512 MiB free; from 20 GiB upwards the cap of 1 GiB applies.
    return std::min(total / 20, maxReserve);
}

DropSpace::Claim DropSpace::claim(std::uint64_t size, const Reader& read) {
    std::lock_guard guard(lock_);
    std::uint64_t stillToCome = 0;
    for (const auto& [number, bytes] : toCome_) {
        if (__builtin_add_overflow(stillToCome, bytes, &stillToCome))
            stillToCome = std::numeric_limits<std::uint64_t>::max();
    }

    std::optional<std::string> unread;
    try {
        FreeSpace free = read();
        if (free.total == 0) {
            unread = "the volume reports no size";
        } else {
            std::uint64_t needed = 0;
            std::uint64_t neededWithOthers = 0;
            auto refused = [&](Verdict verdict) {
                return Refused{.verdict = verdict,
                               .free = free,
                               .stillToCome = stillToCome,
                               .others = static_cast<std::int64_t>(toCome_.size())};
            };
            if (__builtin_add_overflow(reserve(free.total), size, &needed) || free.available < needed)
                return refused(Verdict::tooLittle);
            // With a reserve of 50, a size of 100 and 200 still to come, 300 available covers 150
            // but not 350, so the other transfers are the reason given. A sum that overflows
            // counts as too little.
            if (__builtin_add_overflow(needed, stillToCome, &neededWithOthers) ||
                free.available < neededWithOthers)
                return refused(Verdict::tooLittleWithOthers);
        }
    } catch (const FreeSpace::Unread& error) {
        unread = error.description();
    } catch (const std::exception& error) {
        unread = error.what();
    }

    ++nextClaim_;
    toCome_[nextClaim_] = size;
    return Room{.claim = nextClaim_, .unread = std::move(unread)};
}

void DropSpace::wrote(std::int64_t count, std::int64_t claim) {
    std::lock_guard guard(lock_);
    auto entry = toCome_.find(claim);
    if (entry == toCome_.end()) return;
    std::uint64_t written = count < 0 ? 0 : static_cast<std::uint64_t>(count);
    // Stops at 0, because a file that outgrows its claimed size would otherwise wrap to a huge
    // count.
    entry->second = written >= entry->second ? 0 : entry->second - written;
}

void DropSpace::release(std::int64_t claim) {
    std::lock_guard guard(lock_);
    toCome_.erase(claim);
}

} // namespace quenmire::network
