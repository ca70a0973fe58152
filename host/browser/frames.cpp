// frames.cpp -- completed frames handed to the page: its counter, its onframe, its canvas.
#include <emscripten.h>

#include "host/browser/browser.h"
#include "pc/host.h"

namespace pc {

namespace {

// The page shows the published screen at its next refresh; onframe gets these bytes at once.
// False for a frame the page replays to reach another, and does not show.
EM_JS(bool, page_frame_completed, (const uint8_t* pixels, const uint8_t* palette),
      { return Module.vgaHost.frame(pixels, palette); });

}  // namespace

void host::frame_completed(const MachineState& state) {
  browser::frames_seen(page_frame_completed(state.live.vram, &state.live.dac[0][0]));
  // Unpaced, nothing else would give the page a turn.
  if (!session().paced) browser::yield_now_and_then();
}

}  // namespace pc
