/*
 * Checks that port check results compare by what they carry: a taken port with a known owner
 * differs from one without, and two unknown results differ when their reasons do.
 */
#include "editions/windows/PortCheck.h"

#include <gtest/gtest.h>

using quenmire::network::PortInUseError;
using quenmire::network::PortOwner;
using quenmire::windows::PortCheck;

TEST(PortCheck, ComparesByCaseAndPayload) {
    PortCheck taken{PortCheck::Taken{PortInUseError(5900, PortOwner{1, "x", {}})}};
    EXPECT_EQ(taken, (PortCheck{PortCheck::Taken{PortInUseError(5900, PortOwner{1, "x", {}})}}));
    EXPECT_NE(taken, (PortCheck{PortCheck::Taken{PortInUseError(5900)}}));
    EXPECT_NE((PortCheck{PortCheck::Unknown{"no netstat"}}), (PortCheck{PortCheck::Unknown{"denied"}}));
    EXPECT_EQ((PortCheck{PortCheck::Free{}}), (PortCheck{PortCheck::Free{}}));
}
