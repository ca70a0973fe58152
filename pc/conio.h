// conio.h -- the console services the DOS run-time library gave the programs.
#pragma once

// Whether a keystroke is waiting, in the machine's buffer or at the user's terminal; it stays
// waiting. After getch gave the 0 of a key with no character, its scan code waits.
int kbhit();

// Takes one character, waiting for it; nothing is echoed. Esc reads as 27, Enter as 13. A key
// with no character (arrows, F1 ...) reads as 0, or 0xE0 for a grey key (arrows, Home, End,
// PgUp, PgDn, Insert, Delete), and its scan code at the next call (pc/keys.h).
int getch();

// Writes text through the BIOS teletype at the text cursor: into video memory in mode 13h
// (8 by 8 cells, colour 7), into the text buffer in mode 03h. It is in video memory when this
// returns; viewers see it with the next frame, or when the program ends.
void cputs(const char* text);
