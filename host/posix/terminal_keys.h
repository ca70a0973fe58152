// terminal_keys.h -- the bytes a terminal sends for the PC's keys, read back into its keystrokes.
#pragma once
#include <string_view>

#include "pc/keys.h"

namespace pc {

// How long the rest of a sequence may follow its Esc. An Esc with nothing after it for this long
// is the Esc key, as editors take it: a sequence sent whole arrives within it even over a slow
// link, and a lone Esc lags the user by no more.
constexpr int kEscapeWaitMs = 40;

// The keystroke of one byte typed alone: DEL is Backspace, as the PC's keyboard gave it.
Keystroke byte_keystroke(unsigned char byte);

// Whether `after`, the bytes that followed an Esc, may go on to a longer sequence.
bool sequence_continues(std::string_view after);

// The keystroke that Esc and then `after` stand for: the arrows, Home, End, PgUp, PgDn, Insert,
// Delete and F1 to F12 as xterm sends them (CSI and SS3, with its modifiers: CSI 1;5A is
// Ctrl-Up), as the VT220 and rxvt do (CSI 5~, CSI 11~, CSI 2$, shifted CSI a), and the Linux
// console (CSI [A); Shift-Tab (CSI Z); Alt and a key as Esc and that key. -1 for a sequence of
// no keystroke of the PC's.
int sequence_keystroke(std::string_view after);

}  // namespace pc
