// 256vgax.h -- the extended drawing library: angle tables and the routines built on them.
#pragma once
#include <cstdint>

// Sine and cosine of whole degrees 0..359, rounded to six decimals. No routine here reads them;
// they are for callers that want floating-point values.
extern const float SIN[360];
extern const float COS[360];

// 100 x sin and 100 x cos of whole degrees 0..359, truncated toward zero (pi taken as 3.141), for
// integer-only code: multiply, then divide by 100. The index must lie in 0..359.
extern const int16_t ISIN[360];
extern const int16_t ICOS[360];
