// int16.h -- integer arithmetic as the 16-bit machine did it.
#pragma once
#include <cstdint>

// The low 16 bits of v, as a signed or unsigned 16-bit register would hold them.
constexpr int16_t wrap16(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }
constexpr uint16_t wrapu16(int32_t v) { return uint16_t(uint32_t(v)); }
