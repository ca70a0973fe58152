// browser.h -- how the browser host's pieces share the page's turn.
#pragma once

namespace pc::browser {

// Gives the page its turn (drawing, input, timers) when the program has kept it for a few
// milliseconds without sleeping, so that a loop that never waits does not freeze the tab; a
// replay that the page does not show keeps it longer, so as not to lose its time to the
// browser's timers.
void yield_now_and_then();

// Whether the page shows the frames the program completes, or replays them unseen.
void frames_seen(bool seen);

// Whether the page has let this program go (it replays another copy of the run instead): it
// ends at its next turn, leaving the page's machine as it is.
bool abandoned();

}  // namespace pc::browser
