// clips.js -- clips of the last program run: a stretch of its tape replayed unseen by the replay
// engine (replay.js), each frame handed to a clip maker (clip.js, which makes the file), the run
// on the screen left as it was. No DOM: the page gives it the engine, the screen of the frame
// being replayed and the makers; the tests give it fakes.
//
// createClipper({replay, screen, makeMaker, displayRate, mostFrames}) -> {clip, stretch}
//   replay       the replay engine.
//   screen()     the whole published screen of the copy whose frame the engine hands now.
//   makeMaker({type, rate, from})  a Promise of a clip maker (clip.js's clipMaker), rejected with
//                why there is none.
//   displayRate  {frames, seconds}: the machine's refresh rate, a clip's exact one.
//   mostFrames   the last frame asked for by number.
//
// clip({from, to, type, rate, onprogress, signal}) -> Promise of the file's Blob, with blob.from
// and blob.to the frames it holds: frames from..to (from 1; by default the ten seconds up to the
// frame shown) as a GIF, WebM or MP4, at the exact rate or at 60 a second (videos); to the
// program's last when it ended before. onprogress(done, total) as frames are encoded; signal
// (an AbortSignal) cancels, up to the moment the Blob is made. The stretch is of the tape of the
// program run when the clip is asked for: its replay starts at once, whatever runs after it, and
// waits at its first frame for the maker. One clip at a time.
// stretch() -> {from, to}   the frames a clip takes unless told.

const MOST_CLIP_FRAMES = 100000;
const TYPES = ['gif', 'webm', 'mp4'];

export function createClipper({ replay, screen, makeMaker, displayRate, mostFrames }) {
  let clipping = false;
  const perSecond = (displayRate.frames / displayRate.seconds).toFixed(3);
  const tenSeconds = Math.round(10 * displayRate.frames / displayRate.seconds);
  const before = (to) => Math.max(1, to - tenSeconds + 1);

  // The stretch a clip takes unless told: the ten seconds up to the frame shown.
  function stretch() {
    replay.needTape();
    const to = Math.max(1, replay.timeline.frame);
    return { from: before(to), to };
  }

  async function clip(options = {}) {
    if (typeof options !== 'object' || options === null)
      throw new Error('vga.clip takes its options in an object: {from, to, type, rate, onprogress, signal}');
    const { type = 'gif', rate = 'exact', onprogress = null, signal = null } = options;
    if (onprogress !== null && typeof onprogress !== 'function') throw new Error('onprogress is a function(done, total), or null');
    if (signal !== null && !(signal instanceof AbortSignal)) throw new Error('signal is an AbortSignal (an AbortController\'s), or null');
    replay.needTape();
    const t = replay.timeline;
    const to = options.to ?? Math.max(1, t.frame);
    const from = options.from ?? before(to);
    if (!TYPES.includes(type)) throw new Error(`no clip type ${JSON.stringify(type)}: gif, webm or mp4`);
    if (rate !== 'exact' && rate !== 60) throw new Error(`no clip rate ${JSON.stringify(rate)}: 'exact' (${perSecond} a second) or 60`);
    if (type === 'gif' && rate !== 'exact') throw new Error('a GIF clip has every frame for as long as it lasted: its rate is the exact one');
    for (const [what, n] of [['from', from], ['to', to]])
      if (!Number.isInteger(n) || n < 1 || n > mostFrames) throw new Error(`${what} ${n}: frames are whole numbers from 1 to ${mostFrames.toLocaleString('en')}`);
    if (to < from) throw new Error(`frames ${from} to ${to}: the clip's last frame is before its first`);
    if (to - from + 1 > MOST_CLIP_FRAMES) throw new Error(`frames ${from} to ${to}: a clip has at most ${MOST_CLIP_FRAMES.toLocaleString('en')} frames`);
    if (t.end !== null && from > t.end) throw new Error(`${t.name} ends at frame ${t.end}, before frame ${from}`);
    if (clipping) throw new Error('a clip is on its way already');
    const cancelledError = () => new Error('the clip was cancelled');
    if (signal?.aborted) throw cancelledError();
    clipping = true;
    const cancel = new AbortController();
    const cancelled = () => cancel.abort(cancelledError());
    signal?.addEventListener('abort', cancelled);
    const making = makeMaker({ type, rate, from });
    making.catch((error) => cancel.abort(error));  // the replay ends with the reason
    let maker = null, done = 0, total = 0;
    const add = (pixels, frame) => {
      if (maker.add(pixels, frame)) onprogress?.(++done, total);
      return maker.backlog();
    };
    try {
      const last = await replay.replay(from, to, (frame) => {
        if (maker) return add(screen(), frame);
        const first = screen().slice();  // the view holds only during the call
        return making.then((made) => {
          maker = made;
          total = maker.framesOf(to - from + 1);
          return add(first, frame);
        });
      }, { signal: cancel.signal });
      if (last < from) throw new Error(`${t.name} ended at frame ${last}, before frame ${from}`);
      if (last < to) {
        total = done;
        onprogress?.(done, total);
      }
      const blob = await untilAborted(maker.finish(), cancel.signal);
      blob.from = from;
      blob.to = last;
      return blob;
    } finally {
      signal?.removeEventListener('abort', cancelled);
      making.then((made) => made.close(), () => {});
      clipping = false;
    }
  }

  return { clip, stretch };
}

// The promise, or the signal's reason once it is aborted, whichever comes first.
function untilAborted(promise, signal) {
  return Promise.race([promise, new Promise((_, reject) => {
    if (signal.aborted) reject(signal.reason);
    signal.addEventListener('abort', () => reject(signal.reason), { once: true });
  })]);
}
