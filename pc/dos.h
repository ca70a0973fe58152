// dos.h -- the hardware access the DOS run-time library gave the programs: ports, far memory,
// random numbers.
#pragma once
#include <cstdint>

// I/O ports. 0x3C8: DAC write index. 0x3C9: DAC data, red, green, blue in turn (low six bits
// kept), after which the index advances. 0x3DA: input status, bit 3 set during the vertical
// retrace; reading it sleeps until the bit changes rather than spin. 0x60: the keyboard's last
// scan code, bit 7 set when the key went up (pc/keys.h). Other ports read 0xFF.
void outportb(uint16_t port, uint8_t value);
uint8_t inportb(uint16_t port);

// A byte of real-mode memory at segment:offset. The offset wraps at 64 KiB, as on the PC.
// Segment 0xA000 is video memory (mode 13h's pixels). Segment 0xB800 is the 80 by 25 text screen,
// two bytes a cell, row after row: the character at an even offset, its attribute at the odd one
// after (colours as on a VGA; the top bit blinks the character). Only the one page of 4000 bytes
// is there: past it writes change nothing and reads give 0. Elsewhere too writes change nothing
// and reads give 0. What a program writes here shows with its next frame, as video memory does.
void pokeb(uint16_t segment, uint16_t offset, uint8_t value);
uint8_t peekb(uint16_t segment, uint16_t offset);

// 0 to n - 1, from a generator that starts in the same state in every run on every machine.
int random(int n);
