// The retrace wait on the tests' own host: exactly when a paced wait returns.
#include "pc/retrace.h"

#include <gtest/gtest.h>

#include "host/testing/testing.h"
#include "pc/host.h"
#include "vga/256vga.h"

namespace {

using pc::retrace::kPeriodNs;
using pc::retrace::kRetraceNs;

TEST(Retrace, PacedWaitReturnsAtTheStartOfTheNextRetraceEvenWhenCalledDuringOne) {
  pc::testing::power_on(true);
  waitretrace();
  int64_t first = pc::host::now_ns();
  EXPECT_EQ(first % kPeriodNs, 0);
  // Called again inside the retrace the first call found, it waits for the next one's start.
  ASSERT_LT(pc::host::now_ns() - first, kRetraceNs);
  waitretrace();
  EXPECT_EQ(pc::host::now_ns(), first + kPeriodNs);
  // And from the middle of a period, the start of the next.
  pc::host::sleep_until(first + kPeriodNs + kPeriodNs / 2);
  waitretrace();
  EXPECT_EQ(pc::host::now_ns(), first + 2 * kPeriodNs);
}

}  // namespace
