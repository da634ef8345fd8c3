#include "rfb/FrameGeneration.h"

#include "rfb/FramePoller.h"

#include <vector>

namespace quenmire::rfb {

std::uint64_t FrameGeneration::current() const {
    std::lock_guard lock(mutex_);
    return count_;
}

void FrameGeneration::advance() {
    std::vector<Watcher> toCall;
    {
        std::lock_guard lock(mutex_);
        ++count_; // unsigned: wraps to 0
        toCall.reserve(watchers_.size());
        for (const auto& [token, watcher] : watchers_)
            toCall.push_back(watcher);
    }
    for (const auto& watcher : toCall) {
        if (watcher) watcher();
    }
}

FrameGeneration::Token FrameGeneration::addWatcher(Watcher watcher) {
    Token token;
    std::shared_ptr<FramePoller> poller;
    {
        std::lock_guard lock(mutex_);
        token = ++lastToken_;
        watchers_.emplace(token, std::move(watcher));
        poller = poller_;
    }
    // The poller's lock is taken after ours is released: its tick holds its
    // own lock while it asks how many watchers there are.
    if (poller) poller->kick();
    return token;
}

void FrameGeneration::removeWatcher(Token token) {
    Watcher removed;
    {
        std::lock_guard lock(mutex_);
        auto found = watchers_.find(token);
        if (found == watchers_.end()) return;
        removed = std::move(found->second);
        watchers_.erase(found);
    }
    // `removed` is destroyed here, without the lock, in case it held the last
    // reference to something whose destructor calls back into us.
}

std::size_t FrameGeneration::watcherCount() const {
    std::lock_guard lock(mutex_);
    return watchers_.size();
}

void FrameGeneration::setPoller(std::shared_ptr<FramePoller> poller) {
    std::lock_guard lock(mutex_);
    poller_ = std::move(poller);
}

} // namespace quenmire::rfb
