#include "support/HostName.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

using namespace quenmire::support;

namespace {

// The name is the kernel's, read whole: uname's node name is the same
// value by another route, and a name cut short or padded would differ.
TEST(HostName, IsTheKernelsNodeName) {
    utsname system{};
    ASSERT_EQ(uname(&system), 0);
    ASSERT_NE(system.nodename[0], '\0');
    EXPECT_EQ(quenmire::support::hostName(), std::optional<std::string>(system.nodename));
}

} // namespace
