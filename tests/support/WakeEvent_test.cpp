#include "support/WakeEvent.h"

#include <gtest/gtest.h>

#include <poll.h>

using namespace quenmire::support;

namespace {

using quenmire::support::WakeEvent;

bool readable(const WakeEvent& event) {
    pollfd wait{event.fd(), POLLIN, 0};
    return ::poll(&wait, 1, 0) == 1 && (wait.revents & POLLIN) != 0;
}

// Each step, and whether the descriptor is readable after it.
TEST(WakeEvent, StaysReadableFromARingUntilDrained) {
    enum class Step { ring, drain };
    struct Case {
        Step step;
        bool readable;
    };
    const Case steps[] = {
        {Step::drain, false}, // draining an event not rung neither blocks nor rings
        {Step::ring, true},   {Step::ring, true}, {Step::drain, false},
        {Step::drain, false}, {Step::ring, true},
    };
    WakeEvent event;
    ASSERT_TRUE(event.isOpen());
    EXPECT_FALSE(readable(event));
    int index = 0;
    for (const Case& c : steps) {
        if (c.step == Step::ring)
            event.ring();
        else
            event.drain();
        EXPECT_EQ(readable(event), c.readable) << "step " << index;
        ++index;
    }
}

} // namespace
