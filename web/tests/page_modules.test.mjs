// The page's modules with no DOM, under node's test runner: the screenshot's PNG, clips over a
// replay engine of the tests' own, and keys.
//   node --test web/tests/
import assert from 'node:assert/strict';
import { test } from 'node:test';
import zlib from 'node:zlib';

import { createClipper } from '../clips.js';
import { keyCode, keyName } from '../keys.js';
import { unpackFiles } from '../load.js';
import { png } from '../png.js';

function chunks(bytes) {
  const found = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at), type = bytes.toString('latin1', at + 4, at + 8);
    assert.equal(bytes.readUInt32BE(at + 8 + length), zlib.crc32(bytes.subarray(at + 4, at + 8 + length)), `${type}'s CRC`);
    found.push([type, bytes.subarray(at + 8, at + 8 + length)]);
    at += 12 + length;
  }
  return found;
}

test('the PNG is the indexed picture compressed at zlib\'s default level, in IDAT chunks of 8 KiB as libpng writes', async () => {
  // Noise, that does not compress: several chunks.
  let seed = 1;
  const width = 320, height = 200, pixels = Uint8Array.from({ length: width * height }, () => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 24);
  const palette = Uint8Array.from({ length: 768 }, (_, i) => i % 256);
  const blob = await png({ width, height, pixels, palette, perUnitAcross: 6, perUnitDown: 5 });
  assert.equal(blob.type, 'image/png');
  const bytes = Buffer.from(await blob.arrayBuffer());
  assert.deepEqual([...bytes.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10]);
  const found = chunks(bytes);
  assert.deepEqual(found.map(([type]) => type).filter((t) => t !== 'IDAT'), ['IHDR', 'PLTE', 'pHYs', 'IEND']);
  const [, header] = found[0];
  assert.deepEqual([header.readUInt32BE(0), header.readUInt32BE(4), ...header.subarray(8)], [320, 200, 8, 3, 0, 0, 0]);
  assert.deepEqual(found[1][1], Buffer.from(palette));
  assert.deepEqual([...found[2][1]], [0, 0, 0, 6, 0, 0, 0, 5, 0]);
  const idat = found.filter(([type]) => type === 'IDAT').map(([, data]) => data);
  assert.ok(idat.length > 2, `${idat.length} IDAT chunks`);
  assert.ok(idat.slice(0, -1).every((d) => d.length === 8192) && idat.at(-1).length <= 8192);
  const raw = Buffer.alloc((width + 1) * height);
  for (let y = 0; y < height; y++) raw.set(pixels.subarray(y * width, (y + 1) * width), y * (width + 1) + 1);
  assert.deepEqual(Buffer.concat(idat), zlib.deflateSync(raw));
});

// A replay engine of the tests' own: a tape of `frames` frames, each frame's screen its number.
function engine({ name = 'p', frames = 100, frame = 50 } = {}) {
  const e = {
    asked: [], screen: null, timeline: { name, frame, end: frames },
    needTape() {},
    replay(from, to, consume, { signal }) {
      e.asked.push([from, to, name]);
      return (async () => {
        let f = 0;
        for (f = from; f <= Math.min(to, frames); f++) {
          await null;
          if (signal.aborted) throw signal.reason;
          e.screen = new Uint8Array([f]);
          const held = consume(f);
          e.screen = null;  // the view holds only during the call
          if (held) await Promise.race([held, new Promise((_, reject) => signal.addEventListener('abort', () => reject(signal.reason)))]);
        }
        return f - 1;
      })();
    },
  };
  return e;
}

// Clip makers of the tests' own: each frame's screen as it was handed, every other one with half.
function makers(options = {}) {
  const made = [];
  const makeMaker = async ({ type, rate, from }) => {
    await null;
    if (options.broken) throw new Error('the clip encoder could not start: no module');
    const maker = { type, rate, from, frames: [], closed: false, finishing: null };
    made.push(maker);
    return {
      add(screen, frame) { maker.frames.push([frame, screen[0]]); return rate === 'exact' || frame % 2 === from % 2; },
      framesOf: (n) => (rate === 'exact' ? n : Math.ceil(n / 2)),
      backlog: () => null,
      finish: () => options.onFinish?.() ?? Promise.resolve(new Blob([`${maker.frames.length}`])),
      close() { maker.closed = true; },
    };
  };
  return { made, makeMaker };
}

function clipper(e, m) {
  return createClipper({ replay: e, screen: () => e.screen, makeMaker: m.makeMaker,
                         displayRate: { frames: 35043, seconds: 500 }, mostFrames: 1_000_000_000 });
}

test('a clip replays the tape at once, holds its first frame for the maker, and gives the frames it holds', async () => {
  const e = engine(), m = makers(), c = clipper(e, m);
  const progress = [];
  const made = c.clip({ from: 91, to: 120, type: 'webm', rate: 60, onprogress: (d, t) => progress.push([d, t]) });
  assert.deepEqual(e.asked, [[91, 120, 'p']], 'the replay is asked for before anything else can run');
  const blob = await made;
  assert.deepEqual([blob.from, blob.to], [91, 100]);
  assert.deepEqual(m.made[0].frames, Array.from({ length: 10 }, (_, i) => [91 + i, 91 + i]));
  assert.deepEqual(progress, [[1, 15], [2, 15], [3, 15], [4, 15], [5, 15], [5, 5]], 'cut at the end, the total is what was made');
  assert.equal(m.made[0].closed, true);
  // Unless told, the ten seconds up to the frame shown.
  assert.deepEqual(c.stretch(), { from: 1, to: 50 });
  assert.deepEqual(e.asked.at(-1), [91, 120, 'p']);
  e.timeline.frame = 800;
  e.timeline.end = null;
  assert.deepEqual(c.stretch(), { from: 100, to: 800 });
  await c.clip();
  assert.deepEqual(e.asked.at(-1), [100, 800, 'p']);
});

test('bad options are refused saying why, and each failure leaves the next clip free to be made', async () => {
  const e = engine(), m = makers(), c = clipper(e, m);
  for (const [options, why] of [
    [null, /takes its options in an object/],
    [{ from: 1, to: 2, signal: {} }, /signal is an AbortSignal/],
    [{ from: 1, to: 2, onprogress: 3 }, /onprogress is a function/],
    [{ from: 1, to: 2, type: 'avi' }, /no clip type "avi"/],
    [{ from: 1, to: 2, type: 'webm', rate: 30 }, /no clip rate 30: 'exact' \(70\.086 a second\) or 60/],
    [{ from: 0, to: 2 }, /from 0: frames are whole numbers from 1 to 1,000,000,000/],
    [{ from: 101, to: 120 }, /p ends at frame 100, before frame 101/],
  ]) await assert.rejects(c.clip(options), why, JSON.stringify(options));
  await assert.rejects(clipper(e, makers({ broken: true })).clip({ from: 1, to: 2 }), /the clip encoder could not start/);
  const first = c.clip({ from: 1, to: 2 });
  await assert.rejects(c.clip({ from: 1, to: 2 }), /a clip is on its way already/);
  await first;
  assert.equal((await c.clip({ from: 1, to: 2 })).to, 2);
});

test('a cancel is honoured to the end: while the maker finishes, the clip is rejected and the maker let go', async () => {
  const e = engine(), stop = new AbortController();
  const m = makers({ onFinish: () => { stop.abort(); return new Promise((resolve) => setTimeout(() => resolve(new Blob()), 50)); } });
  const c = clipper(e, m);
  await assert.rejects(c.clip({ from: 1, to: 5, signal: stop.signal }), /the clip was cancelled/);
  assert.equal(m.made[0].closed, true);
  assert.equal((await c.clip({ from: 1, to: 5 })).to, 5);
});

test('keys: a character as the layout types it, any other key the PC\'s keystroke by its place and modifiers, the page\'s own none', () => {
  const named = (name) => ({ esc: 0x011B, enter: 0x1C0D, up: 0x48E0, f1: 0x3B00, 'shift-f1': 0x5400, 'ctrl-c': 0x2E03,
    'alt-x': 0x2D00, 'ctrl-up': 0x8DE0, 'shift-ctrl-alt-pgdn': 0xA100 })[name] ?? -1;
  for (const [event, code] of [
    [{ key: 'a', code: 'KeyA' }, 97], [{ key: 'é', code: 'Digit2' }, 233], [{ key: 'Ā', code: 'KeyA' }, null],
    [{ key: 'Escape', code: 'Escape' }, 0x011B], [{ key: 'Enter', code: 'NumpadEnter' }, 0x1C0D],
    [{ key: 'ArrowUp', code: 'ArrowUp' }, 0x48E0], [{ key: 'ArrowUp', code: 'ArrowUp', ctrlKey: true }, 0x8DE0],
    [{ key: 'F1', code: 'F1' }, 0x3B00], [{ key: 'F1', code: 'F1', shiftKey: true }, 0x5400],
    [{ key: 'c', code: 'KeyC', ctrlKey: true }, 0x2E03], [{ key: '≈', code: 'KeyX', altKey: true }, 0x2D00],
    [{ key: 'PageDown', code: 'PageDown', shiftKey: true, ctrlKey: true, altKey: true }, 0xA100],
    [{ key: '1', code: 'Digit1', ctrlKey: true }, null], [{ key: 'x', code: 'KeyX', metaKey: true }, null],
    [{ key: 'F8', code: 'F8' }, null], [{ key: 'F9', code: 'F9' }, null], [{ key: 'F11', code: 'F11' }, null],
    [{ key: 'Shift', code: 'ShiftLeft', shiftKey: true }, null], [{ key: '*', code: 'NumpadMultiply', ctrlKey: true }, null],
  ]) assert.equal(keyCode(event, named), code, JSON.stringify(event));
  for (const [code, name] of [['ArrowUp', 'up'], ['ShiftRight', 'rshift'], ['KeyQ', 'q'], ['Digit0', '0'], ['F12', 'f12'],
    ['PageUp', 'pgup'], ['F9', null], ['F11', null], ['NumpadMultiply', null], ['', null]])
    assert.equal(keyName({ code, key: '' }), name, code);
});

test('a program\'s packed files come out whole and in their order; a pack that does not hold them is refused', () => {
  const pack = (text, ...bodies) => Uint8Array.from([...Buffer.from(`${text}\n`), ...bodies.flat()]);
  const files = unpackFiles(pack('[3,0,2]', [1, 2, 10], [], [13, 255]), ['a.tga', 'empty', 'b.fnt'], 'p.files');
  assert.deepEqual(files.map(([name, bytes]) => [name, [...bytes]]), [['a.tga', [1, 2, 10]], ['empty', []], ['b.fnt', [13, 255]]]);
  for (const [bytes, why] of [
    [pack('[3,2]', [1, 2, 3], [4]), 'a byte short'],
    [pack('[3,2]', [1, 2, 3], [4, 5, 6]), 'a byte over'],
    [pack('[3]', [1, 2, 3]), 'a file fewer'],
    [pack('[2,-1]', [1]), 'a size below 0'],
    [pack('{"a":2}', [1, 2]), 'no list'],
    [pack('[1,', [1]), 'no JSON'],
    [Uint8Array.from([1, 2, 3]), 'no line'],
  ]) assert.throws(() => unpackFiles(bytes, ['a', 'b'], 'p.files'), /p\.files does not hold the files a, b/, why);
});
