// browser.h -- how the browser host's pieces share the page's turn.
#pragma once

namespace pc::browser {

// Gives the page its turn (drawing, input, timers) when the program has kept it for a few
// milliseconds without sleeping, so that a loop that never waits does not freeze the tab.
void yield_now_and_then();

}  // namespace pc::browser
