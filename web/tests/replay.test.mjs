// The replay engine on a machine of the tests' own, under node's test runner:
//   node --test web/tests/
// Each copy is a program that completes a frame a turn, takes every key waiting at the start of
// a frame, and draws "frame/keys taken"; it ends after its last frame, or after the frame that
// took its end key. Programs count their steps in 32 bits, as the machine does.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { createReplay, createTape, keyReader, replayStretch, seekWay } from '../replay.js';

const MOST_FRAMES = 1_000_000_000;  // the machine's last frame asked for by number

const turn = () => new Promise(setImmediate);

class Program {
  constructor(machine, copy) {
    Object.assign(this, { machine, copy, frame: 0, buffer: [], taken: [], held: false, steps: 0, gone: false, waker: null });
  }

  load(state) { this.buffer = [...state.keys]; }
  pushKey(code) { return this.buffer.length < 16 && this.buffer.push(code) > 0; }
  keysRoom() { return 16 - this.buffer.length; }
  paused() { return this.held; }
  pause() { this.held = true; this.steps = 0; }
  resume() { this.held = false; this.wake(); }
  step(n) { this.held = true; this.steps += n % 2 ** 32; this.wake(); }
  setPaced(on) { this.pacedNow = on; }
  abandon() { this.gone = true; this.wake(); }
  wake() { const w = this.waker; this.waker = null; w?.(); }

  async run() {
    if (this.machine.broken) return this.copy.fail(new Error('no such module'));
    this.pacedNow = this.copy.attach(this);
    if (this.machine.last === 0) return this.copy.exit(0);  // a program that draws no frame
    for (;;) {
      if (this.gone) return;
      if (this.held && this.steps === 0) {
        await new Promise((wake) => { this.waker = wake; });
        continue;
      }
      if (this.held) this.steps--;
      this.frame++;
      this.taken.push(...this.buffer.splice(0));
      this.copy.frame(`${this.frame}/${this.taken.join(',')}`, null);
      if (this.gone) return;
      if (this.frame >= this.machine.last || this.taken.includes(this.machine.endKey)) return this.copy.exit(0);
      await turn();
    }
  }
}

class Machine {
  constructor({ last = Infinity, endKey = -1 } = {}) {
    Object.assign(this, { last, endKey, home: [], programs: [], broken: false });
  }

  launch(name, copy) {
    const program = new Program(this, copy);
    program.name = name;
    if (copy.onScreen) this.programs.push(program);
    setImmediate(() => program.run());
  }

  save() { return { keys: [...this.home] }; }
  pushKey(code) { this.home.push(code); return true; }
  // How many frames the copies on the screen completed in all: a replay from the start shows here.
  get framesRun() { return this.programs.reduce((n, p) => n + p.frame, 0); }
}

function engine(options = {}) {
  const machine = new Machine(options);
  const shown = [];
  const events = [];
  const replay = createReplay({
    machine, paced: true, refreshMs: 14, mostFrames: MOST_FRAMES,
    hooks: { shown: (frame, picture) => shown.push(picture), failed: (name, error) => events.push(error.message) },
  });
  return { machine, shown, events, replay };
}

async function until(condition, what) {
  for (let i = 0; i < 100000; i++) {
    if (condition()) return;
    await turn();
  }
  assert.fail(`never: ${what}`);
}

// A run of an endless program given a key at frame 30, paused at frame 80: its pictures.
async function keyedRun() {
  const e = engine();
  e.replay.run('p');
  await until(() => e.replay.frame >= 30, 'frame 30');
  await e.replay.pause();
  e.replay.key(7);  // given at the next frame shown, 31, taken at 32
  await e.replay.step(1);
  await e.replay.step(49);
  assert.equal(e.replay.frame, 80);
  return { ...e, pictures: [...e.shown] };
}

test('seeks land on the frames the run showed, forward and back, each key at its frame', async () => {
  const e = await keyedRun();
  const picture = (n) => e.pictures.find((p) => p.startsWith(`${n}/`));
  assert.match(picture(80), /^80\/7$/);
  for (const n of [10, 31, 30, 79, 2, 80, 1, 200]) {
    e.shown.length = 0;
    assert.equal(await e.replay.seek(n), n);
    assert.deepEqual(e.shown, [picture(n) ?? `${n}/7`], `only frame ${n} is shown`);
    assert.equal(e.replay.paused, true);
  }
  assert.equal(await e.replay.step(3), 203);
  assert.deepEqual(e.shown, ['200/7', '203/7']);
});

test('frames past what the machine counts are refused, and the controls go on after', async () => {
  const e = engine();
  e.replay.run('p');
  await until(() => e.replay.frame >= 5, 'frame 5');
  await e.replay.pause();
  const at = e.replay.frame;
  const refusals = [
    ['seek', 2 ** 32 + 5, /no frame 4294967301: frames are whole numbers from 1 to 1000000000/],
    ['seek', MOST_FRAMES + 1, /from 1 to 1000000000/],
    ['seek', 0, /from 1/],
    ['seek', 2.5, /from 1/],
    ['step', 2 ** 32, /cannot step 4294967296 frames/],
    ['step', MOST_FRAMES, /no frame 100000000\d/],
  ];
  for (const [control, n, why] of refusals) await assert.rejects(e.replay[control](n), why, `${control}(${n})`);
  assert.equal(e.replay.frame, at);
  assert.equal(await e.replay.seek(at + 2), at + 2);
  await assert.rejects(e.replay.open('p', 2 ** 32 + 5), /from 1 to 1000000000/);
  assert.equal(e.replay.running, 'p', 'a refused link leaves the run as it was');
});

test('a seek into a program that never ends is cancelled where it got to, and the next control goes on from there', async () => {
  const e = engine();
  e.replay.run('p');
  await until(() => e.replay.frame >= 3, 'frame 3');
  assert.equal(e.replay.cancel(), false, 'no seek to cancel');
  const far = e.replay.seek(MOST_FRAMES);
  const after = e.replay.step(1);
  await until(() => e.machine.programs[0].frame > 40, 'the seek under way');
  assert.equal(e.replay.timeline.target, MOST_FRAMES);
  assert.equal(e.replay.cancel(), true);
  await assert.rejects(far, /the seek to frame 1000000000 was cancelled at frame (\d+)/);
  const stopped = e.replay.frame;
  assert.ok(stopped > 40 && stopped < 1000, stopped);
  assert.equal(e.replay.paused, true);
  assert.equal(await after, stopped + 1);
  assert.equal(e.shown.at(-1), `${stopped + 1}/`);
});

test('a step while a seek is in flight steps from the frame sought, with no second replay', async () => {
  const e = engine();
  e.replay.run('p');
  await until(() => e.replay.frame >= 100, 'frame 100');
  await e.replay.pause();
  await e.replay.seek(100);
  const before = e.machine.framesRun;
  const sought = e.replay.seek(1900);
  await turn();
  assert.equal(e.replay.timeline.target, 1900, 'the timeline knows where the seek goes');
  const stepped = e.replay.step(1);
  assert.equal(await sought, 1900);
  assert.equal(await stepped, 1901);
  assert.equal(e.machine.programs.length, 1, 'the program stepped on, not replayed');
  assert.equal(e.machine.framesRun - before, 1801);
});

test('a program brought back after it ended, or opened at a frame, is a replay that running another leaves', async () => {
  const e = engine({ last: 50 });
  const status = e.replay.run('p');
  await assert.rejects(e.replay.run('q'), /p is running/);
  assert.equal(await status, 0);
  assert.deepEqual([e.replay.running, e.replay.timeline.end], [null, 50]);
  assert.equal(await e.replay.seek(10), 10);
  assert.deepEqual([e.replay.running, e.replay.replaying, e.replay.paused], ['p', true, true]);
  const held = e.replay.seek(40);  // on its way when another program runs
  await turn();
  const queued = e.replay.step(1);
  const next = e.replay.run('q');
  await assert.rejects(held, /the replay of p was left for q/);
  await assert.rejects(queued, /p was left for q/);
  assert.deepEqual([e.replay.running, e.replay.replaying, e.replay.timeline.name], ['q', false, 'q']);
  assert.ok(e.machine.programs[1].gone, 'the replay is let go');
  await until(() => e.replay.frame === 50, 'q to its end');
  assert.equal(await next, 0);
  // A link: a replay from the start; played on to the end, the program has ended.
  assert.equal(await e.replay.open('p', 20), 20);
  assert.deepEqual([e.replay.running, e.replay.replaying, e.replay.paused, e.shown.at(-1)], ['p', true, true, '20/']);
  await e.replay.resume();
  await until(() => e.replay.running === null, 'the replay to its end');
  assert.deepEqual([e.replay.frame, e.replay.timeline.end], [50, 50]);
  // A seek back into a program that runs keeps it the program running.
  e.replay.run('q');
  await until(() => e.replay.frame >= 30, 'frame 30');
  assert.equal(await e.replay.seek(5), 5);
  assert.deepEqual([e.replay.running, e.replay.replaying], ['q', false]);
  await assert.rejects(e.replay.run('p'), /q is running/);
});

test('a stretch replayed for a consumer is the run frame for frame, held while the consumer works, and leaves the screen alone', async () => {
  const e = await keyedRun();
  const shownBefore = e.shown.length;
  const got = [];
  const last = await e.replay.replay(25, 35, (frame, picture) => { got.push(picture); });
  assert.equal(last, 35);
  assert.deepEqual(got, Array.from({ length: 11 }, (_, i) => (25 + i <= 31 ? `${25 + i}/` : `${25 + i}/7`)));
  assert.deepEqual([e.replay.frame, e.replay.paused, e.machine.programs.length], [80, true, 1]);
  // A consumer that takes its time: the copy completes no frame meanwhile.
  const slow = [];
  let busy = false;
  await e.replay.replay(1, 4, async (frame) => {
    assert.equal(busy, false, `frame ${frame} came while the one before was being handled`);
    busy = true;
    for (let i = 0; i < 20; i++) await turn();
    slow.push(frame);
    busy = false;
  });
  assert.deepEqual(slow, [1, 2, 3, 4]);
  // One that fails, and one that is aborted, end it with their reasons.
  await assert.rejects(e.replay.replay(3, 9, (frame) => { if (frame === 5) throw new Error('encoder broke'); }), /encoder broke/);
  const abort = new AbortController();
  const endless = e.replay.replay(1, MOST_FRAMES, (frame) => { if (frame === 60) abort.abort(new Error('enough')); }, { signal: abort.signal });
  await assert.rejects(endless, /enough/);
  await assert.rejects(e.replay.replay(5, 4, () => {}), /no frames from 5 to 4/);
  assert.equal(e.shown.length, shownBefore, 'nothing of those was shown');
});

test('a run that cannot start is said, and its tape dropped', async () => {
  const e = engine();
  e.machine.broken = true;
  await assert.rejects(e.replay.run('p'), /no such module/);
  assert.deepEqual([e.events, e.replay.timeline, e.replay.running], [['no such module'], null, null]);
  await assert.rejects(e.replay.seek(3), /no program has run yet/);
});

test('a program that completed no frame has no timeline, and the controls are refused saying why', async () => {
  const e = engine({ last: 0 });
  assert.equal(await e.replay.run('t'), 0);
  assert.equal(e.replay.timeline, null);
  for (const control of [() => e.replay.seek(1), () => e.replay.step(1), () => e.replay.pause(), () => e.replay.resume(),
    () => e.replay.replay(1, 1, () => {})])
    await assert.rejects(control(), /t completed no frame: it has no timeline/);
  assert.throws(() => e.replay.needTape(), /t completed no frame/);
});

// ---- the engine's pieces, each alone

test('a key reader gives each key once, at the first frame asked up to it, in order', () => {
  const keys = [[0, 1], [3, 2], [3, 3], [7, 4]];
  const reader = keyReader(keys), given = [];
  const give = (frame) => { reader.giveUpTo(frame, (code) => given.push([frame, code])); };
  for (const frame of [0, 1, 2, 3, 3, 9]) give(frame);
  assert.deepEqual(given, [[0, 1], [3, 2], [3, 3], [9, 4]]);
  assert.equal(reader.at, 4);
  keys.push([12, 5]);  // the tape grew behind it
  give(11);
  give(12);
  assert.deepEqual(given.at(-1), [12, 5]);
});

test('keys typed on a tape forget what followed, keep those taken, and make its end unknown', () => {
  const tape = createTape('p');
  tape.keys.push([2, 10], [5, 11], [9, 12]);
  tape.reach(40);
  tape.reach(30);
  tape.end = 40;
  assert.equal(tape.reached, 40, 'the most reached');
  // Typed at frame 6, where the copy had read two of its keys; the buffer takes only the first.
  const at = tape.retype(2, 6, [20, 21], (code) => code === 20);
  assert.equal(at, 3);
  assert.deepEqual([tape.keys, tape.reached, tape.end], [[[2, 10], [5, 11], [6, 20]], 6, null]);
  tape.end = 0;
  assert.throws(() => tape.check(), /p completed no frame: it has no timeline/);
});

test('a seek takes the shortest way to its frame that keeps the run what it was', () => {
  const cases = [
    // n, copy on the screen, frame shown, end -> frame, way
    [50, { started: false, completed: 0 }, 0, null, 50, 'unstarted'],
    [50, null, 50, 80, 50, 'here'],
    [90, null, 80, 80, 80, 'here'],   // past the end: its last, shown already
    [10, null, 80, 80, 10, 'again'],
    [30, { started: true, completed: 30 }, 30, null, 30, 'hold'],
    [31, { started: true, completed: 30 }, 30, null, 31, 'on'],
    [29, { started: true, completed: 30 }, 30, null, 29, 'again'],
    [2000, { started: true, completed: 30 }, 30, 100, 100, 'on'],
  ];
  for (const [n, copy, shown, end, frame, way] of cases)
    assert.deepEqual(seekWay(n, { copy, shown, end }), { frame, way }, JSON.stringify({ n, copy, shown, end }));
});

test('a stretch replay starts from the start of its tape, gives its keys at their frames and ends at its last frame', async () => {
  const machine = new Machine({ last: 12, endKey: 9 });
  const got = [];
  const last = await replayStretch(machine, { name: 'p', start: { keys: [4] }, keys: [[2, 5], [6, 9]] }, 3, 100,
    (frame, picture) => { got.push(picture); });
  // The start's key is taken at frame 1, the key given at frame 2 at 3; the end key given at 6
  // is taken at 7, which ends the program before its last frame.
  assert.deepEqual(got, ['3/4,5', '4/4,5', '5/4,5', '6/4,5', '7/4,5,9']);
  assert.equal(last, 7);
  const aborted = new AbortController();
  aborted.abort(new Error('not wanted'));
  await assert.rejects(replayStretch(machine, { name: 'p', start: { keys: [] }, keys: [] }, 1, 5, () => {}, aborted.signal),
    /not wanted/);
});
