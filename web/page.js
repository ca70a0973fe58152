// page.js -- the page's scripts, which the build bundles with what they import into one classic
// script (bundle.mjs), so that the page asks for them in one request. The order is theirs: the
// display first, then the page, then what works through window.vga.
import './display.js';
import './vga.js';
import './timeline.js';
import './clip_panel.js';
