// keys.js -- the browser's keyboard as the machine's keys. No DOM: the page hands it its events.

// The keys of the browser's keyboard events that are not one character, by the machine's names.
const EVENT_KEYS = { Escape: 'esc', Enter: 'enter', Backspace: 'backspace', Tab: 'tab' };

// The machine's code for a keydown event, or null for a key the program is not given (one with
// Ctrl, Alt or Meta held, and one with no code of the machine's); named(name) is the machine's
// code for a key name.
export function keyCode(event, named) {
  if (event.ctrlKey || event.metaKey || event.altKey) return null;
  if (Object.hasOwn(EVENT_KEYS, event.key)) return named(EVENT_KEYS[event.key]);
  if (event.key.length === 1 && event.key.charCodeAt(0) < 256) return event.key.charCodeAt(0);
  return null;
}
