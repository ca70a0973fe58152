// clip.js -- a clip's file made from the frames of a replay: a GIF by the encoder vga record
// writes with (clip_encoder.wasm), a WebM (VP9) or MP4 (H.264) by the browser's VideoEncoder and
// the muxers served beside the page. The page loads this module when a clip is first made.

import { fetchBytes, loadScript } from './load.js';

const KEYFRAME_SECONDS = 1;
const MOST_QUEUED = 8;  // pictures waiting in the video encoder before the replay holds for it
const VIDEO = {
  webm: { codec: 'vp09.00.31.08', muxer: './webm-muxer.mjs', track: 'V_VP9', mime: 'video/webm' },
  mp4: { codec: 'avc1.64001f', muxer: './mp4-muxer.mjs', track: 'avc', mime: 'video/mp4' },
};

let encoderModule = null;  // Promise of the compiled clip_encoder module and its factory

async function compiled() {
  encoderModule ??= Promise.all([
    loadScript('clip_encoder.js').then(() => window.vga_clip_encoder),
    fetchBytes('clip_encoder.wasm').then((bytes) => WebAssembly.compile(bytes)),
  ]);
  encoderModule.catch(() => { encoderModule = null; });
  return encoderModule;
}

// A fresh instance of the encoder module for one clip; rejected when it cannot be instantiated.
async function encoder() {
  const [factory, wasm] = await compiled();
  return new Promise((resolve, reject) => {
    const failed = (error) => reject(new Error(`the clip encoder could not start: ${error.message}`));
    factory({
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm), failed);
        return {};
      },
    }).then(resolve, failed);
  });
}

// Whether this browser encodes the type's video at the display's rate; the message that says why
// not, or null.
export async function unsupported(type, displayRate) {
  const video = VIDEO[type];
  if (!video) return null;
  if (typeof VideoEncoder === 'undefined') return `this browser has no VideoEncoder: no ${type.toUpperCase()} clips`;
  const { supported } = await VideoEncoder.isConfigSupported(videoConfig(type, displayRate, 640, 480))
    .catch(() => ({ supported: false }));
  return supported ? null : `this browser cannot encode ${type === 'mp4' ? 'H.264' : 'VP9'} video: no ${type.toUpperCase()} clips (GIF and ${type === 'mp4' ? 'WebM' : 'MP4'} may be)`;
}

function videoConfig(type, rate, width, height) {
  const config = {
    codec: VIDEO[type].codec, width, height, framerate: rate.frames / rate.seconds,
    bitrate: 4_000_000, latencyMode: type === 'webm' ? 'realtime' : 'quality',
  };
  if (type === 'mp4') config.avc = { format: 'avc' };
  return config;
}

// The muxer writes a WebM's Duration as its last frame's start; the file lasts until that frame's
// end, as vga record's does: its Segment Info's Duration (an 8-byte float, in milliseconds) set so.
function setWebmDuration(buffer, ms) {
  const bytes = new Uint8Array(buffer), view = new DataView(buffer);
  const find = (id, from, to) => {
    for (let at = from; at + id.length <= to; at++) if (id.every((b, i) => bytes[at + i] === b)) return at;
    return -1;
  };
  const info = find([0x15, 0x49, 0xA9, 0x66], 0, bytes.length);
  let duration = -1;
  if (info >= 0) {  // the element's size, an EBML variable-length number after its ID
    const length = Math.clz32(bytes[info + 4]) - 23;
    let size = bytes[info + 4] & (0xFF >> length);
    for (let i = 1; i < length; i++) size = size * 256 + bytes[info + 4 + i];
    const body = info + 4 + length;
    duration = find([0x44, 0x89, 0x88], body, Math.min(bytes.length, body + size));
  }
  if (duration < 0) throw new Error('the WebM muxer wrote no duration where it is looked for');
  view.setFloat64(duration + 3, ms);
}

// Makes a clip of frames from `from` on, at the display's rate or at 60 a second (rate 'exact' or
// 60): add(screen, frame) for each of the replay's frames in
// turn (frame from 1, the screen a published pc::Screen's bytes), whether it went into the file;
// framesOf(n), how many of a stretch of n frames go into it; backlog(), a Promise to wait for
// while the encoder is behind (else null); then finish(), a Promise of the Blob. close() lets go
// of the encoder, finished or not.
export async function clipMaker({ type, rate, from, displayRate }) {
  const module = await encoder();
  const screenAt = module._clip_screen();
  const check = (ok) => { if (!ok) throw new Error(`the clip could not be encoded: ${module.UTF8ToString(module._clip_error())}`); };
  const put = (screen, frame) => {
    if (screen.length !== module._clip_screen_size()) throw new Error('the clip encoder and the program disagree on a screen\'s size');
    module.HEAPU8.set(screen, screenAt);
    return frame - 1;  // the run's frame from 0, as vga record counts for the cursor's blink
  };
  if (type === 'gif') {
    const parts = [];
    const takeBytes = () => {
      const size = module._clip_bytes_size();
      if (size) parts.push(module.HEAPU8.slice(module._clip_bytes(), module._clip_bytes() + size));
      module._clip_taken();
    };
    check(module._clip_gif_begin());
    return {
      add(screen, frame) {
        check(module._clip_gif_add(put(screen, frame)));
        takeBytes();
        return true;
      },
      framesOf: (n) => n,
      backlog: () => null,
      async finish() {
        check(module._clip_gif_finish());
        takeBytes();
        return new Blob(parts, { type: 'image/gif' });
      },
      close() {},
    };
  }

  const video = VIDEO[type];
  const exact = rate === 60 ? { frames: 60, seconds: 1 } : displayRate;
  const width = module._clip_picture_width(), height = module._clip_picture_height();
  const { Muxer, ArrayBufferTarget } = await import(video.muxer);
  const target = new ArrayBufferTarget();
  // MP4 counts in ticks of the rate's own (the display's 35,043 a second: 500 a frame); WebM in milliseconds,
  // with each frame's exact length in nanoseconds.
  const muxer = type === 'mp4'
    ? new Muxer({ target, video: { codec: 'avc', width, height, frameRate: exact.frames }, fastStart: 'in-memory' })
    : new Muxer({ target, video: { codec: video.track, width, height, frameRate: 1e9 / Math.round(1e9 * exact.seconds / exact.frames) } });
  let failure = null;
  const videoEncoder = new VideoEncoder({
    output: (chunk, meta) => muxer.addVideoChunk(chunk, meta),
    error: (error) => { failure ??= error; },
  });
  videoEncoder.configure(videoConfig(type, exact, width, height));
  module._clip_pick_at(exact.frames, exact.seconds);  // vga record's picker
  const keyframeEvery = Math.round(KEYFRAME_SECONDS * exact.frames / exact.seconds);
  const microseconds = (k) => Math.round(k * 1e6 * exact.seconds / exact.frames);
  let written = 0;
  return {
    add(screen, frame) {
      if (failure) throw new Error(`the video encoder failed: ${failure.message}`);
      if (!module._clip_pick(frame - from)) return false;
      const refresh = put(screen, frame);
      const at = module._clip_picture(refresh);
      const pixels = module.HEAPU8.subarray(at, at + width * height * 4);
      const picture = new VideoFrame(pixels, {
        format: 'RGBX', codedWidth: width, codedHeight: height,
        timestamp: microseconds(written), duration: microseconds(written + 1) - microseconds(written),
      });
      videoEncoder.encode(picture, { keyFrame: written % keyframeEvery === 0 });
      picture.close();
      written++;
      return true;
    },
    framesOf: (n) => module._clip_picked_of(n),
    // A Promise that settles once the encoder has caught up, when it is behind; else null.
    backlog() {
      if (videoEncoder.encodeQueueSize <= MOST_QUEUED) return null;
      return new Promise((resolve) => {
        const drained = () => {
          if (videoEncoder.encodeQueueSize > MOST_QUEUED / 2) return;
          videoEncoder.removeEventListener('dequeue', drained);
          resolve();
        };
        videoEncoder.addEventListener('dequeue', drained);
      });
    },
    async finish() {
      await videoEncoder.flush();
      if (failure) throw new Error(`the video encoder failed: ${failure.message}`);
      videoEncoder.close();
      muxer.finalize();
      if (type === 'webm') setWebmDuration(target.buffer, microseconds(written) / 1000);
      return new Blob([target.buffer], { type: video.mime });
    },
    close() {
      if (videoEncoder.state !== 'closed') videoEncoder.close();
    },
  };
}
