#pragma once

#include "support/FileDescriptor.h"

namespace quenmire::support {

// An eventfd that one thread rings to wake another out of its poll: the
// descriptor turns readable at the first ring and stays so. Made for a
// watching thread that waits on its own descriptors and this one, and stops
// when this one is readable.
//
// The constructor throws std::system_error when no eventfd can be made.
// ring() may be called from any thread, any number of times.
class WakeEvent {
  public:
    WakeEvent();

    int fd() const { return event_.get(); }
    void ring() const;

  private:
    FileDescriptor event_;
};

} // namespace quenmire::support
