// keyboard.h -- the BIOS keyboard buffer: keystrokes waiting in the machine, oldest first; and the
// keyboard controller beside it: the last scan code and which keys are down.
#pragma once
#include <cstdint>

#include "pc/keys.h"
#include "pc/state.h"

namespace pc {

// How many keys wait to be read.
int keys_waiting(KeyboardBuffer& buffer);

// Empties a buffer whose counters no working machine could have left (more keys waiting than
// it holds), as a damaged machine file may; a sound buffer is left as it is.
void repair_keyboard(KeyboardBuffer& buffer);

// Adds a keystroke unless the buffer is full. Writers must take turns (MachineFile::queue_keys
// does).
bool push_key(KeyboardBuffer& buffer, Keystroke key);

// The oldest keystroke, or -1 when none waits; pop_key also takes it. Only the holder reads keys.
int peek_key(KeyboardBuffer& buffer);
int pop_key(KeyboardBuffer& buffer);

// Drops every waiting key, as the shell took the key a program left on a PC. Writers must take
// turns with it; the holder may be reading at the same time.
void clear_keys(KeyboardBuffer& buffer);

// A key goes down or up: port 0x60 gives its make or break code, and key_is_down follows it.
// Any process may, at any time; the buffer is not touched.
void press_key(KeyboardBuffer& buffer, uint8_t scan);
void release_key(KeyboardBuffer& buffer, uint8_t scan);

// Whether the key with this scan code is down; what port 0x60 reads.
bool key_is_down(KeyboardBuffer& buffer, uint8_t scan);
uint8_t last_scan(KeyboardBuffer& buffer);

// Wipes the slots of the keys read or dropped, so that what was typed does not linger in the
// machine (clear_keys wipes those it drops). Writers must take turns with it; the holder may be
// reading at the same time.
void wipe_taken_keys(KeyboardBuffer& buffer);

}  // namespace pc
