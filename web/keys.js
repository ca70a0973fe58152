// keys.js -- the browser's keyboard as the machine's keys. No DOM: the page hands it its events.

// The keys the page keeps for itself, which no program sees: F8 (the stats), F9 (the look) and
// F11 (fullscreen).
const PAGE_KEYS = new Set(['F8', 'F9', 'F11']);

// The PC's key at each place of the browser's keyboard (KeyboardEvent.code), by the machine's
// names: the places of the PC's US keyboard, whatever the user's layout prints on them.
const PLACES = {
  Escape: 'esc', Minus: '-', Equal: '=', Backspace: 'backspace', Tab: 'tab', BracketLeft: '[',
  BracketRight: ']', Enter: 'enter', NumpadEnter: 'enter', ControlLeft: 'ctrl', ControlRight: 'ctrl',
  Semicolon: ';', Quote: "'", Backquote: '`', ShiftLeft: 'shift', Backslash: '\\', Comma: ',',
  Period: '.', Slash: '/', ShiftRight: 'rshift', AltLeft: 'alt', AltRight: 'alt', Space: 'space',
  Home: 'home', ArrowUp: 'up', PageUp: 'pgup', ArrowLeft: 'left', ArrowRight: 'right', End: 'end',
  ArrowDown: 'down', PageDown: 'pgdn', Insert: 'insert', Delete: 'delete',
};

// The tape's codes for a key going down and up (host/browser/attach.cpp's vga_push_key).
export const PRESSED = 0x10000, RELEASED = 0x20000;

// The machine's name for the key of an event, or null for one of the page's own or a key the PC
// had not.
export function keyName(event) {
  if (PAGE_KEYS.has(event.code) || PAGE_KEYS.has(event.key)) return null;
  const code = event.code ?? '';
  if (/^Key[A-Z]$/.test(code)) return code.slice(3).toLowerCase();
  if (/^Digit[0-9]$/.test(code)) return code.slice(5);
  if (/^F([1-9]|1[0-2])$/.test(code)) return code.toLowerCase();
  return Object.hasOwn(PLACES, code) ? PLACES[code] : null;
}

// The machine's code for what a keydown event types, or null for nothing: a character as the
// user's layout types it; else the PC's keystroke for its key with Shift, Ctrl or Alt, as
// named(name) gives it (-1 for none). Meta is the browser's.
export function keyCode(event, named) {
  if (event.metaKey || PAGE_KEYS.has(event.code) || PAGE_KEYS.has(event.key)) return null;
  // A character of another alphabet than the PC's is not the PC's to type.
  if (!event.ctrlKey && !event.altKey && event.key.length === 1)
    return event.key.charCodeAt(0) < 256 ? event.key.charCodeAt(0) : null;
  const name = keyName(event);
  if (name === null || name === 'shift' || name === 'rshift' || name === 'ctrl' || name === 'alt') return null;
  const modifiers = (event.shiftKey ? 'shift-' : '') + (event.ctrlKey ? 'ctrl-' : '') + (event.altKey ? 'alt-' : '');
  const code = named(modifiers + name);
  return code >= 0 ? code : null;
}
