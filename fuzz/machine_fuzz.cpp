// machine_fuzz.cpp -- any bytes as a machine file: refused, replaced or used, never a fault. What
// the checks let through (any state behind a good header) is then run by a program and a viewer.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "host/posix/machine_file.h"
#include "pc/conio.h"
#include "pc/dos.h"
#include "pc/frame.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/pause.h"
#include "slow_guard.h"
#include "vga/256vga.h"

namespace {

const std::string& scratch_path() {
  static std::string path = [] {
    // In memory where the host has it: the target writes a file for every input.
    std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    pattern += "/vga-fuzz-XXXXXX";
    return std::string(mkdtemp(pattern.data())) + "/machine";
  }();
  return path;
}

void open_as_file(const uint8_t* data, size_t size) {
  const std::string& path = scratch_path();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  chmod(path.c_str(), 0600);
  try {
    pc::MachineFile machine(path, pc::MachineFile::Use::make);
    if (std::memcmp(machine.state().magic, pc::kMachineMagic, sizeof pc::kMachineMagic) != 0)
      __builtin_trap();  // opened, so it must be a machine by now
  } catch (const pc::MachineError&) {
  }
}

void run_on_state(const uint8_t* data, size_t size) {
  pc::use_private_machine();
  pc::MachineState& state = pc::machine();
  // The input laid over the state as the file lays it, past the header the checks have read.
  constexpr size_t kHeader = offsetof(pc::MachineState, holder_pid);
  if (size > kHeader)
    std::memcpy(reinterpret_cast<uint8_t*>(&state) + kHeader, data + kHeader,
                std::min(size, sizeof state) - kHeader);
  // As a program taking the machine file does: a pause or a keyboard a holder died in is undone.
  pc::repair_keyboard(state.keyboard);
  pc::resume(state);
  cputs("Greetings\r\n\b\a from the fuzzer, long enough to wrap the line at least once or twice");
  outportb(0x3C9, 1);
  pal(200, 63, 0, 0);
  for (int i = 0; i < 4 && kbhit(); ++i) getch();
  putpix(319, 199, 5);
  pc::end_frame();
  static pc::Screen screen;
  pc::read_published_screen(state, screen);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SlowGuard guard;
  open_as_file(data, size);
  run_on_state(data, size);
  return 0;
}
