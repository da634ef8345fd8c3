/*
 * Plays a viewer's side of a connection from a byte queue and records what is written to it. One
 * mutex guards the queue, the flags, the counters and the record. One condition variable serves
 * both kinds of waiter, reads short of bytes and waitForWrites, so changes that could release one
 * notify all of them once the lock is dropped.
 */
#include "ScriptedByteStream.h"

#include "rfb/RFBError.h"

#include <chrono>

using namespace quenmire::rfb;

namespace TestSupport {

using quenmire::rfb::RFBError;

ScriptedByteStream::ScriptedByteStream(std::vector<std::uint8_t> script)
    : ScriptedByteStream(std::move(script), Options{}) {}

// Without `keepOpen` the input counts as ended from the start, so the wait in readExactly is
// already satisfied and a read never blocks.
ScriptedByteStream::ScriptedByteStream(std::vector<std::uint8_t> script, Options options)
    : options_(options), input_(script.begin(), script.end()), inputEnded_(!options.keepOpen) {}

void ScriptedByteStream::feed(std::span<const std::uint8_t> bytes) {
    {
        std::lock_guard lock(mutex_);
        input_.insert(input_.end(), bytes.begin(), bytes.end());
    }
    changed_.notify_all();
}

void ScriptedByteStream::endInput() {
    {
        std::lock_guard lock(mutex_);
        inputEnded_ = true;
    }
    changed_.notify_all();
}

// Nobody is notified, because neither wait condition looks at this flag.
void ScriptedByteStream::breakWrites() {
    std::lock_guard lock(mutex_);
    writesBroken_ = true;
}

std::vector<std::uint8_t> ScriptedByteStream::readExactly(std::size_t count) {
    std::unique_lock lock(mutex_);
    // With one byte queued and a count of 3, this sleeps until two more arrive, the input ends or
    // the stream is closed.
    changed_.wait(lock, [&] { return closed_ || inputEnded_ || input_.size() >= count; });
    // A close wins even when enough bytes are queued. Ended input still serves whole reads: with 5
    // bytes left, a read of 3 succeeds, and the next one throws and drops the last 2.
    if (closed_ || input_.size() < count) {
        // A viewer that closes mid-message: what it sent is gone with it.
        input_.clear();
        throw RFBError::connectionClosed();
    }
    std::vector<std::uint8_t> bytes(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(count));
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(count));
    handedOut_ += count;
    return bytes;
}

void ScriptedByteStream::write(std::span<const std::uint8_t> bytes) {
    {
        std::lock_guard lock(mutex_);
        // A refused write throws before it is recorded, so it never counts towards waitForWrites.
        if (closed_ || writesBroken_) throw RFBError::connectionClosed();
        writes_.emplace_back(bytes.begin(), bytes.end());
    }
    changed_.notify_all();
}

void ScriptedByteStream::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

void ScriptedByteStream::lingerBeforeClose() {
    std::lock_guard lock(mutex_);
    ++lingers_;
}

std::vector<std::uint8_t> ScriptedByteStream::written() const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> all;
    for (const auto& chunk : writes_)
        all.insert(all.end(), chunk.begin(), chunk.end());
    return all;
}

std::vector<std::vector<std::uint8_t>> ScriptedByteStream::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

bool ScriptedByteStream::waitForWrites(std::size_t count, double seconds) const {
    std::unique_lock lock(mutex_);
    // Writes made before the call count too. Closing the stream does not cut the wait short.
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                             [&] { return writes_.size() >= count; });
}

std::size_t ScriptedByteStream::unread() const {
    std::lock_guard lock(mutex_);
    return input_.size();
}

std::size_t ScriptedByteStream::handedOut() const {
    std::lock_guard lock(mutex_);
    return handedOut_;
}

bool ScriptedByteStream::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

int ScriptedByteStream::lingers() const {
    std::lock_guard lock(mutex_);
    return lingers_;
}

} // namespace TestSupport
