#include "support/SerialQueue.h"

#include "support/ThreadName.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace quenmire::support {

namespace {
using SteadyTime = std::chrono::steady_clock::time_point;
}

// Shared between the queue object and its thread, so that a queue destroyed
// by one of its own jobs leaves the thread something valid to finish with.
struct SerialQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> ready;
    // Delayed jobs by due time; the id breaks ties in order of queueing.
    std::map<std::pair<SteadyTime, JobId>, Job> delayed;
    std::map<JobId, SteadyTime> dueOf;
    JobId nextId = 1;
    bool stopping = false;
    std::thread::id threadId;
};

SerialQueue::SerialQueue(std::string label, Failed failed)
    : label_(std::move(label)), state_(std::make_shared<State>()) {
    std::thread thread(
        [state = state_, label = label_, failed = std::move(failed)] { runLoop(state, label, failed); });
    {
        std::lock_guard lock(state_->mutex);
        state_->threadId = thread.get_id();
    }
    thread.detach();
}

SerialQueue::~SerialQueue() {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->ready.clear();
    state_->delayed.clear();
    state_->dueOf.clear();
    state_->wake.notify_all();
    if (std::this_thread::get_id() == state_->threadId) return;
    // The loop clears threadId as its last act under the lock.
    state_->wake.wait(lock, [&] { return state_->threadId == std::thread::id(); });
}

void SerialQueue::async(Job job) {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
    state_->ready.push_back(std::move(job));
    state_->wake.notify_all();
}

JobQueue::JobId SerialQueue::asyncAfter(double seconds, Job job) {
    auto delay = std::chrono::duration<double>(seconds > 0 ? seconds : 0);
    SteadyTime due = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay);
    std::lock_guard lock(state_->mutex);
    JobId id = state_->nextId++;
    if (state_->stopping) return id;
    state_->delayed.emplace(std::make_pair(due, id), std::move(job));
    state_->dueOf.emplace(id, due);
    state_->wake.notify_all();
    return id;
}

bool SerialQueue::cancel(JobId id) {
    std::lock_guard lock(state_->mutex);
    auto found = state_->dueOf.find(id);
    if (found == state_->dueOf.end()) return false;
    state_->delayed.erase({found->second, id});
    state_->dueOf.erase(found);
    return true;
}

void SerialQueue::sync(const Job& job) {
    if (isCurrent()) throw std::logic_error("SerialQueue::sync called on its own queue: " + label_);
    std::promise<void> done;
    auto finished = done.get_future();
    async([&] {
        try {
            job();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

bool SerialQueue::isCurrent() const {
    std::lock_guard lock(state_->mutex);
    return std::this_thread::get_id() == state_->threadId;
}

void SerialQueue::runOne(const Job& job, const std::string& label, const Failed& failed) {
    std::string line;
    try {
        job();
        return;
    } catch (const std::exception& error) {
        line = label + ": a job failed: " + error.what();
    } catch (...) {
        line = label + ": a job failed with an unknown error";
    }
    if (!failed) return;
    try {
        failed(line);
    } catch (...) {
        // A report that cannot be made must not end the queue either.
    }
}

void SerialQueue::runLoop(const std::shared_ptr<State>& state, const std::string& label,
                          const Failed& failed) {
    setCurrentThreadName(label);
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (state->stopping) break;
        auto now = std::chrono::steady_clock::now();
        // Delayed jobs whose time has come join the ready ones in due order.
        while (!state->delayed.empty() && state->delayed.begin()->first.first <= now) {
            auto first = state->delayed.begin();
            state->dueOf.erase(first->first.second);
            state->ready.push_back(std::move(first->second));
            state->delayed.erase(first);
        }
        if (!state->ready.empty()) {
            Job job = std::move(state->ready.front());
            state->ready.pop_front();
            lock.unlock();
            runOne(job, label, failed);
            job = nullptr; // release what it captured before taking the lock
            lock.lock();
            continue;
        }
        if (state->delayed.empty()) {
            state->wake.wait(lock);
        } else {
            SteadyTime due = state->delayed.begin()->first.first; // a copy: cancel may erase the entry
            state->wake.wait_until(lock, due);
        }
    }
    state->threadId = std::thread::id();
    state->wake.notify_all();
}

} // namespace quenmire::support
