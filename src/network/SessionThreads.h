#pragma once

#include <condition_variable>
#include <mutex>

namespace quenmire::network {

// The threads of a server's connections that still stand for a slot of its
// slot table. A connection given up to a newcomer frees its slot at once, but
// its thread ends only once the system schedules it; under a storm of
// connections such threads would pile up faster than they end. So the server
// starts a newcomer's thread only when fewer threads than the table has slots
// are counted, and its threads stay within its limits however busy the
// machine is. Any thread may call it; shared with the threads, which may
// outlive the server.
class SessionThreads {
  public:
    explicit SessionThreads(int slots) : slots_(slots) {}

    // Waits until a thread may start, and counts it; false once stopped.
    bool enter();
    void leave();
    // Lets every wait end, now and from now on.
    void stop();

  private:
    const int slots_;
    std::mutex lock_;
    std::condition_variable left_;
    int running_ = 0;
    bool stopped_ = false;
};

} // namespace quenmire::network
