#include "network/LiveConnections.h"

#include <vector>

namespace quenmire::network {

std::optional<LiveConnections::Token> LiveConnections::add(EndAction end) {
    std::lock_guard guard(lock_);
    if (stopped_) return std::nullopt;
    Token token = ++nextToken_;
    ends_.emplace(token, std::move(end));
    return token;
}

void LiveConnections::remove(Token token) {
    EndAction dropped;
    {
        std::lock_guard guard(lock_);
        auto found = ends_.find(token);
        if (found == ends_.end()) return;
        dropped = std::move(found->second);
        ends_.erase(found);
    }
    // `dropped` is destroyed here, outside the lock: what it captured may
    // take locks of its own when it goes.
}

void LiveConnections::endAll() {
    std::vector<EndAction> ends;
    {
        std::lock_guard guard(lock_);
        stopped_ = true;
        ends.reserve(ends_.size());
        for (auto& [token, end] : ends_)
            ends.push_back(std::move(end));
        ends_.clear();
    }
    for (auto& end : ends)
        if (end) end();
}

void LiveConnections::reopen() {
    std::lock_guard guard(lock_);
    stopped_ = false;
}

} // namespace quenmire::network
