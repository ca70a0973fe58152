// keyboard.h -- the BIOS keyboard buffer: keystrokes waiting in the machine, oldest first.
#pragma once
#include <cstdint>

#include "pc/state.h"

namespace pc {

int keys_waiting(KeyboardBuffer& buffer);

// Adds a key unless the buffer is full. Writers must take turns (MachineFile::queue_keys does).
bool push_key(KeyboardBuffer& buffer, uint8_t key);

// The oldest key, or -1 when none waits; pop_key also takes it. Only the holder reads keys.
int peek_key(KeyboardBuffer& buffer);
int pop_key(KeyboardBuffer& buffer);

}  // namespace pc
