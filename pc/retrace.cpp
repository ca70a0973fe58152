// retrace.cpp -- the display's clock: where in its refresh a moment of host time falls.
#include "pc/retrace.h"

namespace pc::retrace {

bool in_retrace(int64_t t) { return t % kPeriodNs < kRetraceNs; }

int64_t next_edge(int64_t t) {
  int64_t start = t - t % kPeriodNs;
  return in_retrace(t) ? start + kRetraceNs : start + kPeriodNs;
}

int64_t next_retrace(int64_t t) { return t - t % kPeriodNs + kPeriodNs; }

}  // namespace pc::retrace
