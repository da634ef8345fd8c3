#pragma once

#include "support/FileDescriptor.h"

#include <new>

namespace quenmire::support {

// An eventfd that one thread rings to wake another out of its poll: the
// descriptor turns readable at a ring and stays so, however many rings
// follow, until the waiting thread drains it. Made for a thread that waits
// on its own descriptors and this one: one that stops when this one is
// readable never drains it; one that goes on drains it before it looks at
// what it was woken for, so that no ring is missed.
//
// The plain constructor throws std::system_error when no eventfd can be
// made. The one with std::nothrow leaves the event unopened instead, for a
// caller that says its own error or has another way to see a wake: fd() is
// then -1, which poll passes over, and ring and drain do nothing.
//
// ring() and drain() may be called from any thread, any number of times.
class WakeEvent {
  public:
    WakeEvent();
    explicit WakeEvent(std::nothrow_t) noexcept;

    bool isOpen() const { return event_.isOpen(); }
    int fd() const { return event_.get(); }
    void ring() const;
    // Makes the descriptor unreadable until the next ring.
    void drain() const;

  private:
    FileDescriptor event_;
};

} // namespace quenmire::support
