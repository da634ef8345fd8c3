/*
 * Starts a detached thread for one job, handing over the job, its name and an optional count hold
 * in one heap block.
 */
#include "network/ShortLivedThread.h"

#include "support/ThreadName.h"

#include <memory>
#include <optional>

#include <pthread.h>

namespace quenmire::network::ShortLivedThread {

namespace {

// Dropped after the job has run: the job first, the hold last.
struct Work {
    // Members are destroyed in reverse order, so `hold` must stay declared first to outlast what
    // the job captured.
    std::optional<support::WorkCount::Hold> hold;
    std::string name;
    std::function<void()> job;
};

void* run(void* argument) {
    std::unique_ptr<Work> work(static_cast<Work*>(argument));
    support::setCurrentThreadName(work->name);
    work->job();
    return nullptr;
}

} // namespace

bool start(const std::string& name, std::size_t stackSize, std::function<void()> job,
           const std::shared_ptr<support::WorkCount>& count) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    bool ready = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
                 (stackSize == 0 || pthread_attr_setstacksize(&attributes, stackSize) == 0);
    auto work = std::make_unique<Work>();
    // Entered on the calling thread, so the count covers the work before the new thread runs.
    if (count) work->hold.emplace(count->enter());
    work->name = name;
    work->job = std::move(job);
    pthread_t thread;
    bool started = ready && pthread_create(&thread, &attributes, run, work.get()) == 0;
    pthread_attr_destroy(&attributes);
    if (started) work.release(); // the thread owns it now
    // After a failed start `work` still owns the block, so the job is dropped unrun and its hold
    // with it.
    return started;
}

} // namespace quenmire::network::ShortLivedThread
