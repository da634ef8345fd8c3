#include "rfb/VerticalScroll.h"

#include "rfb/RowHashes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quenmire::rfb {

namespace {

// For each hash of the old frame, the lowest row that has it.
class LowestRows {
  public:
    explicit LowestRows(const std::vector<std::uint64_t>& hashes) {
        entries_.reserve(hashes.size());
        for (std::size_t y = 0; y < hashes.size(); ++y)
            entries_.push_back({hashes[y], static_cast<int>(y)});
        std::sort(entries_.begin(), entries_.end());
    }

    // The lowest row with `hash`, or -1.
    int find(std::uint64_t hash) const {
        const auto it = std::lower_bound(entries_.begin(), entries_.end(), Entry{hash, -1});
        return it != entries_.end() && it->hash == hash ? it->row : -1;
    }

  private:
    struct Entry {
        std::uint64_t hash;
        int row;
        auto operator<=>(const Entry&) const = default;
    };
    std::vector<Entry> entries_;
};

// The distance with the most votes, of equals the one first voted for; with
// its vote count. None without votes.
std::optional<std::pair<int, int>> mostVotedDistance(const std::vector<std::uint64_t>& oldHashes,
                                                     const std::vector<std::uint64_t>& newHashes) {
    const LowestRows lowest(oldHashes);
    const int height = static_cast<int>(newHashes.size());
    // votes[d + height] counts distance d; firstVoted keeps the order in which
    // distances received their first vote, so ties are settled repeatably.
    std::vector<int> votes(2 * static_cast<std::size_t>(height) + 1, 0);
    std::vector<int> firstVoted;
    for (int y = 0; y < height; ++y) {
        const int y0 = lowest.find(newHashes[static_cast<std::size_t>(y)]);
        if (y0 < 0 || y0 == y) continue;
        if (votes[static_cast<std::size_t>(y - y0 + height)]++ == 0) firstVoted.push_back(y - y0);
    }
    if (firstVoted.empty()) return std::nullopt;
    auto count = [&](int d) { return votes[static_cast<std::size_t>(d + height)]; };
    int best = firstVoted.front();
    for (int d : firstVoted) {
        if (count(d) > count(best)) best = d;
    }
    return std::pair{best, count(best)};
}

// The first (at most) eight bytes of each row in `columns`, as numbers.
std::vector<std::uint64_t> rowStarts(const FrameBuffer& frame, ColumnRange columns) {
    const std::size_t stride = static_cast<std::size_t>(frame.width()) * 4;
    const std::size_t bytes = std::min<std::size_t>(8, static_cast<std::size_t>(columns.width()) * 4);
    const std::uint8_t* first = frame.bytes().data() + static_cast<std::size_t>(columns.lowerBound) * 4;
    std::vector<std::uint64_t> starts(static_cast<std::size_t>(frame.height()));
    for (std::size_t y = 0; y < starts.size(); ++y) {
        std::uint64_t start = 0;
        std::memcpy(&start, first + y * stride, bytes);
        starts[y] = start;
    }
    return starts;
}

// How many rows of `to` start (in `columns`) as some other row of `from`
// does: a bound on the votes any distance can get (a row that equals its
// own old row votes only for an earlier twin of it), found without hashing
// whole rows.
int rowsStartingAlike(const FrameBuffer& from, const FrameBuffer& to, ColumnRange columns) {
    const std::vector<std::uint64_t> oldStarts = rowStarts(from, columns);
    std::vector<std::pair<std::uint64_t, int>> old;
    old.reserve(oldStarts.size());
    for (std::size_t y = 0; y < oldStarts.size(); ++y)
        old.emplace_back(oldStarts[y], static_cast<int>(y));
    std::sort(old.begin(), old.end());
    const std::vector<std::uint64_t> newStarts = rowStarts(to, columns);
    int alike = 0;
    for (std::size_t y = 0; y < newStarts.size(); ++y) {
        const auto first = std::lower_bound(old.begin(), old.end(), std::pair{newStarts[y], -1});
        if (first == old.end() || first->first != newStarts[y]) continue;
        const bool onlyItself = first->second == static_cast<int>(y) &&
                                (first + 1 == old.end() || (first + 1)->first != newStarts[y]);
        alike += onlyItself ? 0 : 1;
    }
    return alike;
}

} // namespace

std::optional<VerticalScroll> detectVerticalScroll(const FrameBuffer& from, const FrameBuffer& to,
                                                   ColumnRange columns) {
    const int width = to.width();
    const int height = to.height();
    if (from.width() != width || from.height() != height || width <= 0 || height < 16) return std::nullopt;
    if (columns.lowerBound < 0 || columns.upperBound > width || columns.upperBound <= columns.lowerBound) {
        return std::nullopt;
    }

    const int threshold = height < 32 ? 8 : height / 4;
    // Pictures that did not scroll, such as a whole new picture, are mostly
    // turned away here, before every row is hashed.
    if (rowsStartingAlike(from, to, columns) < threshold) return std::nullopt;
    const std::vector<std::uint64_t> oldHashes = RowHashes::of(from, columns);
    const std::vector<std::uint64_t> newHashes = RowHashes::of(to, columns);
    const auto voted = mostVotedDistance(oldHashes, newHashes);
    if (!voted || voted->second < threshold) return std::nullopt;
    const int dy = voted->first;

    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    const std::size_t offset = static_cast<std::size_t>(columns.lowerBound) * 4;
    const std::size_t bytes = static_cast<std::size_t>(columns.width()) * 4;
    auto matches = [&](int y) {
        const int y0 = y - dy;
        if (y0 < 0 || y0 >= height) return false;
        const auto newRow = static_cast<std::size_t>(y);
        const auto oldRow = static_cast<std::size_t>(y0);
        return newHashes[newRow] == oldHashes[oldRow] &&
               std::memcmp(to.bytes().data() + newRow * stride + offset,
                           from.bytes().data() + oldRow * stride + offset, bytes) == 0;
    };

    // The longest run of matching rows; of equals, the topmost.
    int bestTop = 0;
    int bestLength = 0;
    for (int y = 0; y < height;) {
        if (!matches(y)) {
            ++y;
            continue;
        }
        int end = y + 1;
        while (end < height && matches(end))
            ++end;
        if (end - y > bestLength) {
            bestTop = y;
            bestLength = end - y;
        }
        y = end;
    }
    if (bestLength < threshold) return std::nullopt;
    return VerticalScroll{dy, bestTop, bestLength};
}

} // namespace quenmire::rfb
