// replay.js -- the timeline's replay engine. The last program run is kept as a tape: the machine
// as it was when it started, each key it was given with the frame it was given at, the frames
// reached and, once it ended, its last. Any of its frames is reached again by running a copy of
// it with the same keys at the same frames, unpaced and unseen, up to that frame; a stretch of it
// is replayed the same way on a copy of its own for a consumer (a clip), leaving the run on the
// screen as it is. No DOM: the page gives the engine a machine to run copies on and hooks to show
// what happens, and asks it everything the timeline and window.vga say; the tests give it fakes.
//
// Frames are counted from 1. No frame past mostFrames is asked for, as the native tools refuse
// them (the machine counts its steps in 32 bits).
//
// createReplay({machine, paced, refreshMs, mostFrames, hooks, now}) -> the engine
//   machine   where copies run (the page's modules, or a test's fake):
//     launch(name, copy)   starts a fresh copy of program name, which reports to copy (below) as it
//                          runs; one that cannot load or start reports copy.fail.
//     save()               the page's machine as it is now: the start of a run, for program.load.
//     pushKey(code)        a key into the page's machine when no copy holds it; false when full.
//   paced     whether programs run paced (the page's ?pace=off: false); seeks run unpaced anyway.
//   refreshMs the display's refresh period: a program that looks for a key between frames for
//             longer is given the keys typed at once.
//   mostFrames the last frame asked for by number: the machine module's.
//   hooks     the page's, each optional:
//     shown(frame, pixels, palette)  a frame of the copy on the screen is shown (not one a seek
//                                    replays to reach its frame); the views hold only during the call.
//     seeking()       a seek runs unseen from now: keep showing the screen as it is.
//     landed()        the frame asked for is the machine's screen: show it now (called before the
//                     Promises settle).
//     ended()         the copy on the screen is let go, ended or failed: it waits for nothing more.
//     failed(name, error)  a run could not go on; its tape is dropped.
//     changed()       whether a program runs, or a replay is on the screen, changed.
//   now       the clock, in milliseconds (performance.now).
//
// A copy, as the engine hands it to machine.launch:
//   onScreen               true for the run on the screen; false for a replay for a consumer,
//                          whose machine is never kept and which shows nothing and needs no refresh.
//   attach(program) -> paced    the copy holds its machine: program (below) works from now on.
//   frame(pixels, palette) -> shown   it completed a frame; the views hold only during the call.
//   keysWanted() -> given  it looks for a key between frames: whether keys were given to it.
//   exit(status), fail(error)   it ended (its machine given back, when on the screen), or stopped.
// A program, as the machine hands it to copy.attach: load(state), pushKey(code) -> taken,
//   keysRoom(), paused(), pause() (held at its next retrace wait, steps to go dropped), resume()
//   (paced from now), step(frames) (that many more frames, then held), setPaced(on), abandon()
//   (it ends at its next turn and gives nothing back).
//
// The engine:
//   run(name) -> Promise of the exit status   runs the program afresh on the page's machine, as a
//       new tape. Rejected while another program runs; a replay on the screen is left instead.
//   open(name, n) -> Promise of the frame     a new tape of the program, replayed to frame n and
//       held there, as a link opens it: a replay, not a program run.
//   seek(n), step(n = 1), pause(), resume() -> Promise of the frame shown, settled once it is the
//       machine's screen, each in turn once the one before settled. seek shows frame n (past the
//       end, the last), held: the copy on the screen stepped on to it, or a copy replayed to it
//       from the start. step shows the frame n on from the one the controls before it land on.
//       Rejected before any program ran, after one that completed no frame, and for a frame
//       that is not a whole number from 1 to mostFrames.
//   cancel() -> whether there was a seek to cancel   stops the seek (or step) in flight: the copy
//       is held at the next frame it completes, which is shown, and the seek's Promise is rejected
//       with the frame it reached; the controls after it go on from there.
//   key(code) -> taken   a key for the copy on the screen, given at its next frame (so that a
//       replay gives it at the same one); with none, into the page's machine. A key the tape did
//       not have makes another run from that frame: what followed on it is forgotten.
//   replay(from, to, consume, {signal}) -> Promise of the last frame handed   replays frames from
//       to `to` (past the end, to the last) on a copy of its own, unseen and unpaced, and calls
//       consume(frame, pixels, palette) for each, the views holding only during the call. When
//       consume returns a Promise, the copy is held until it settles; one that throws or rejects
//       ends the replay with its error, as does the signal's abort. The run on the screen, its
//       tape and the page's machine are not touched. Rejected before any program started.
//   typed        keys given by key() that wait for the copy's next frame.
//   frame        the tape's frame on the screen (0 before its first).
//   running      the tape's program while a copy of it holds the machine (held too), or null.
//   replaying    whether that copy is a replay (a link's, or one brought back after the program
//                ended) rather than a program run: running another leaves it.
//   paused       whether the copy is held (or a seek is on its way to a frame where it will be).
//   timeline     {name, frame, paused, running, replay, reached, end, target}: end null while
//                not known, target the frame a seek is on its way to, else null; null before any
//                program ran, and once the last ended with no frame completed.
//   needTape()   throws what the controls are refused with when there is no timeline.
'use strict';

// The pieces, each without the others (the tests take them one by one): a tape's keys read at
// their frames (keyReader), a tape and what it knows of its frames (createTape), the way a seek
// takes to its frame (seekWay), a stretch replayed for a consumer (replayStretch), and turns.

// Reads a tape's keys ([frame, code], by frame) in order: giveUpTo(frame, push) pushes those
// given up to that frame, not yet read; at is how many are read.
export function keyReader(keys) {
  let at = 0;
  return {
    giveUpTo(frame, push) {
      while (at < keys.length && keys[at][0] <= frame) push(keys[at++][1]);
    },
    get at() { return at; },
    set at(n) { at = n; },
  };
}

// A run kept as a tape: its program, the machine as it started (null until it has), its keys at
// their frames, the frames reached, its last (null while not known) and the Promise of its exit
// status (null once settled).
export function createTape(name) {
  return {
    name, start: null, keys: [], reached: 0, end: null, finished: null,
    reach(frame) { this.reached = Math.max(this.reached, frame); },
    // Keys typed at a frame where a copy had read `at` of the tape's own: what followed on it is
    // forgotten, and the run goes on as another. The codes push takes are kept; returns how many
    // keys the tape has now.
    retype(at, frame, codes, push) {
      this.keys.length = at;
      this.reached = frame;
      this.end = null;
      for (const code of codes) if (push(code)) this.keys.push([frame, code]);
      return this.keys.length;
    },
    // A program that ended with no frame completed has no timeline: nothing to seek or replay.
    check() {
      if (this.end === 0) throw new Error(`${this.name} completed no frame: it has no timeline`);
    },
  };
}

// How a seek reaches frame n (past a known end, the last): {frame, way}, way one of
//   'unstarted'  the copy on the screen has not started: it starts held there;
//   'here'       no copy runs and the frame is the one shown;
//   'hold'       the copy on the screen is at it: held where it is;
//   'on'         the copy on the screen is before it: stepped on to it;
//   'again'      a copy from the start, replayed to it.
// copy: null, or {started, completed} of the copy on the screen.
export function seekWay(n, { copy, shown, end }) {
  const frame = end !== null ? Math.min(n, end) : n;
  if (copy && !copy.started) return { frame, way: 'unstarted' };
  if (!copy) return { frame, way: frame === shown ? 'here' : 'again' };
  if (frame === copy.completed) return { frame, way: 'hold' };
  return { frame, way: frame > copy.completed ? 'on' : 'again' };
}

// The first of the codes for a key going down or up (keys.js), the rest being keystrokes.
const KEY_MOVES = 0x10000;

// A stretch of a tape (its program's name, start and keys) replayed on a copy of its own, unseen
// and unpaced, for a consumer: the engine's replay(), which checks what it is asked.
export function replayStretch(machine, { name, start, keys }, from, to, consume, signal) {
  return new Promise((resolve, reject) => {
    let program = null, done = false, frame = 0, waiting = null;
    const reader = keyReader(keys);
    const give = (upTo) => reader.giveUpTo(upTo, (code) => program.pushKey(code));
    const finish = (error) => {
      if (done) return;
      done = true;
      signal?.removeEventListener('abort', abort);
      program?.abandon();
      error ? reject(error) : resolve(frame);
    };
    const abort = () => finish(signal.reason ?? new Error('the replay was cancelled'));
    if (signal?.aborted) return abort();
    signal?.addEventListener('abort', abort);
    machine.launch(name, {
      onScreen: false,
      attach(p) {
        program = p;
        if (done) {
          p.abandon();
          return false;
        }
        p.load(start);
        give(0);
        return false;
      },
      frame(pixels, palette) {
        // Short turns: the page goes on showing its own run meanwhile.
        if (done) return true;
        frame++;
        if (frame >= from) {
          try {
            const result = consume(frame, pixels, palette);
            if (typeof result?.then === 'function') {
              waiting = result;
              program.pause();
              result.then(() => {
                waiting = null;
                if (frame >= to) finish();
                else if (!done) program.resume();
              }, finish);
            }
          } catch (error) {
            finish(error);
            return true;
          }
        }
        if (frame >= to && !waiting) finish();
        else give(frame);
        return true;
      },
      keysWanted: () => false,
      exit: () => { if (!waiting) finish(); else waiting.then(() => finish(), () => {}); },
      fail: finish,
    });
  });
}

// Each action once those asked before it settled.
function turnTaker() {
  let turns = Promise.resolve();
  return (action) => {
    const result = turns.then(action);
    turns = result.catch(() => {});
    return result;
  };
}

export function createReplay({ machine, paced = true, refreshMs = 0, mostFrames, hooks = {}, now = () => performance.now() }) {
  const hook = (name, ...args) => hooks[name]?.(...args);
  const whole = (n) => Number.isInteger(n) && n >= 1 && n <= mostFrames;
  const checkFrame = (n) => {
    if (!whole(n)) throw new Error(`no frame ${n}: frames are whole numbers from 1 to ${mostFrames}`);
  };
  let tape = null;      // createTape's
  let live = null;      // the copy on the screen
  let typed = [];       // keys for its next frame
  // Those of them for the buffer: codes from KEY_MOVES are keys going down and up, which take no
  // room there.
  const buffered = () => typed.filter((code) => code < KEY_MOVES).length;
  let landings = [];    // [resolve, reject] of the controls waiting for the frame they asked for
  let shownFrame = 0;
  let lastShownAt = 0;
  const inTurn = turnTaker();

  function needTape() {
    if (!tape) throw new Error('no program has run yet');
    tape.check();
  }

  function landed(error) {
    hook('landed');
    const waiting = landings;
    landings = [];
    for (const [resolve, reject] of waiting) error ? reject(error) : resolve(shownFrame);
  }

  const settled = () => new Promise((resolve, reject) => { landings.push([resolve, reject]); landed(); });

  // The tape's keys for a copy, up to this frame.
  function giveRecorded(copy, frame) {
    copy.keys.giveUpTo(frame, (code) => copy.program.pushKey(code));
  }

  // The keys typed since the last frame: a key the tape did not have makes the run another from
  // here on, and what followed on the tape is forgotten.
  function giveTyped() {
    if (!typed.length) return false;
    live.keys.at = tape.retype(live.keys.at, live.completed, typed, (code) => live.program.pushKey(code));
    typed = [];
    return true;
  }

  const cancelled = (copy) => new Error(`the seek to frame ${copy.cancelled} was cancelled at frame ${copy.completed}`);

  // Runs a copy of the tape's program from its start, with its keys at their frames; with a
  // target, unpaced and unseen until that frame, where it is held.
  function launch(target, replay) {
    const copy = {
      onScreen: true, program: null, completed: 0, target, replay, keys: keyReader(tape.keys),
      pausedAtStart: false, cancelled: null,
      attach(program) {
        copy.program = program;
        if (live !== copy) {  // let go before it started
          program.abandon();
          return false;
        }
        tape.start ??= machine.save();
        program.load(tape.start);
        if (copy.target !== null) program.step(copy.target);
        else if (copy.pausedAtStart) program.pause();
        giveRecorded(copy, 0);
        lastShownAt = now();
        return copy.target === null && paced;
      },
      frame(pixels, palette) {
        if (live !== copy) return false;
        copy.completed++;
        tape.reach(copy.completed);
        const seen = copy.target === null || copy.completed >= copy.target;
        if (seen) {
          shownFrame = copy.completed;
          lastShownAt = now();
          hook('shown', copy.completed, pixels, palette);
        }
        giveRecorded(copy, copy.completed);
        if (seen) giveTyped();
        if (copy.completed === copy.target) {
          copy.target = null;
          copy.program.setPaced(paced);
          landed(copy.cancelled && cancelled(copy));
          copy.cancelled = null;
        }
        return seen;
      },
      // A program that looks for a key when no frame has come for a refresh waits for one: it is
      // given the keys typed at once, unless it is held.
      keysWanted() {
        if (live !== copy || copy.target !== null || !typed.length || copy.program.paused()) return false;
        if (now() - lastShownAt < refreshMs) return false;
        return giveTyped();
      },
      // The tape's last frame is known, and keys typed for it that it never had wait in the
      // page's machine for whoever reads next.
      exit(status) {
        if (live !== copy) return;
        live = null;
        tape.end = copy.completed;
        shownFrame = copy.completed;
        for (const code of typed) machine.pushKey(code);
        typed = [];
        hook('ended');
        landed(copy.cancelled && cancelled(copy));
        tape.finished?.resolve(status);
        tape.finished = null;
        hook('changed');
      },
      fail(error) {
        if (live !== copy) return;
        live = null;
        typed = [];
        hook('ended');
        landed(error);
        tape.finished?.reject(error);
        const name = tape.name;
        tape = null;
        hook('failed', name, error);
        hook('changed');
      },
    };
    live = copy;
    hook('changed');
    machine.launch(tape.name, copy);
  }

  // Lets the copy on the screen go, with the controls waiting for it.
  function letGo(why) {
    const copy = live;
    if (!copy) return;
    live = null;
    typed = [];
    copy.program?.abandon();  // not started yet: it is when it starts
    hook('ended');
    landed(new Error(why));
  }

  function newTape(name) {
    if (live && !live.replay) throw new Error(`${tape.name} is running`);
    if (live) letGo(`the replay of ${tape.name} was left for ${name}`);
    tape = createTape(name);
    shownFrame = 0;
  }

  function run(name) {
    try {
      newTape(name);
    } catch (error) {
      return Promise.reject(error);
    }
    const finished = new Promise((resolve, reject) => { tape.finished = { resolve, reject }; });
    launch(null, false);
    return finished;
  }

  function open(name, n) {
    return inTurn(() => {
      checkFrame(n);
      newTape(name);
      return new Promise((resolve, reject) => {
        landings.push([resolve, reject]);
        hook('seeking');
        launch(n, true);
      });
    });
  }

  // Shows frame n of the tape, held there: the copy on the screen stepped on to it unpaced, or a
  // copy replayed to it from the start. Past the program's end, its last frame.
  function toFrame(n) {
    needTape();
    checkFrame(n);
    const copy = live;
    const { frame, way } = seekWay(n, {
      copy: copy && { started: copy.program !== null, completed: copy.completed }, shown: shownFrame, end: tape.end });
    return new Promise((resolve, reject) => {
      landings.push([resolve, reject]);
      if (way === 'unstarted') {
        copy.target = frame;
        return;
      }
      if (way === 'here') return landed();
      if (way === 'hold') {
        copy.program.pause();
        return landed();
      }
      hook('seeking');
      if (way === 'on') {
        copy.target = frame;
        copy.program.setPaced(false);
        copy.program.pause();
        copy.program.step(frame - copy.completed);
        return;
      }
      // Back, or into a program that ended: a copy from the start. Brought back after the end,
      // it is a replay; a program running stays the program running.
      const replay = copy ? copy.replay : true;
      if (copy) {
        copy.program.abandon();
        hook('ended');
      }
      launch(frame, replay);
    });
  }

  function cancel() {
    const copy = live;
    if (!copy || copy.target === null) return false;
    copy.cancelled ??= copy.target;
    if (!copy.program) {
      copy.target = 1;  // it starts held at its first frame
      return true;
    }
    copy.target = copy.completed + 1;
    copy.program.pause();
    copy.program.step(1);
    return true;
  }

  function pause() {
    needTape();
    if (live?.program) live.program.pause();
    else if (live) live.pausedAtStart = true;
    return settled();
  }

  function resume() {
    needTape();
    if (live?.program) {
      live.program.setPaced(paced);
      live.program.resume();
    } else if (live) live.pausedAtStart = false;
    return settled();
  }

  function step(n) {
    needTape();
    if (!whole(n)) throw new Error(`cannot step ${n} frames: a whole number from 1 to ${mostFrames}`);
    return toFrame(shownFrame + n);
  }

  function key(code) {
    if (!live?.program) return machine.pushKey(code);
    if (code < KEY_MOVES && buffered() >= live.program.keysRoom()) return false;
    typed.push(code);
    return true;
  }

  function replay(from, to, consume, { signal } = {}) {
    try {
      needTape();
      checkFrame(from);
      checkFrame(to);
      if (to < from) throw new Error(`no frames from ${from} to ${to}`);
      if (!tape.start) throw new Error(`${tape.name} has not started yet`);
      if (tape.end !== null && from > tape.end) throw new Error(`${tape.name} ended at frame ${tape.end}`);
    } catch (error) {
      return Promise.reject(error);
    }
    return replayStretch(machine, { name: tape.name, start: tape.start, keys: tape.keys.slice() }, from, to, consume, signal);
  }

  // A control waits for those before it; one asked of a run that another has replaced since is
  // refused.
  function control(action) {
    const of = tape;
    return inTurn(() => {
      if (of && tape !== of) throw new Error(`${of.name} was left for ${tape?.name ?? 'nothing'}`);
      return action();
    });
  }

  return {
    run,
    open,
    seek: (n) => control(() => toFrame(n)),
    step: (n = 1) => control(() => step(n)),
    pause: () => control(pause),
    resume: () => control(resume),
    cancel,
    key,
    replay,
    needTape,
    get typed() { return buffered(); },
    get frame() { return shownFrame; },
    get running() { return live ? tape.name : null; },
    get replaying() { return live !== null && live.replay; },
    get paused() {
      return live !== null && (live.target !== null || (live.program ? Boolean(live.program.paused()) : live.pausedAtStart));
    },
    get timeline() {
      if (!tape || tape.end === 0) return null;
      return { name: tape.name, frame: shownFrame, paused: this.paused, running: live !== null,
               replay: this.replaying, reached: tape.reached, end: tape.end, target: live?.target ?? null };
    },
  };
}
