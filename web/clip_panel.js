// clip_panel.js -- the timeline's Clip: a stretch of the run as a GIF, WebM or MP4 file, made by
// window.vga.clip with its progress shown, cancellable, and downloaded as PROGRAM-FROM-TO.EXT.
'use strict';

(() => {
  const button = document.getElementById('clip');
  const panel = document.getElementById('clip-panel');
  const { from, to, type, rate, make, cancel, status } = panel.elements;
  const bar = panel.querySelector('progress');

  let making = null;  // the AbortController of the clip on its way

  // A video codec is not in every browser's encoder (H.264 least of all); said before anyone asks
  // for it, as vga.clip would refuse it.
  async function markUnsupported() {
    for (const [kind, name] of [['webm', 'WebM (VP9)'], ['mp4', 'MP4 (H.264)']]) {
      const option = type.querySelector(`option[value="${kind}"]`);
      const supported = !(await vga.clipUnsupported(kind).catch(() => 'unknown'));
      option.disabled = !supported;
      option.textContent = supported ? name : `${name}: not encoded by this browser`;
      if (!supported && type.value === kind) type.value = 'gif';
    }
  }

  function open() {
    if (!vga.timeline) return;
    const stretch = vga.clipStretch();
    to.value = String(stretch.to);
    from.value = String(stretch.from);
    panel.hidden = false;
    button.setAttribute('aria-expanded', 'true');
    rate.disabled = type.value === 'gif';
    markUnsupported();
    from.focus({ preventScroll: true });
  }

  function close() {
    panel.hidden = true;
    button.setAttribute('aria-expanded', 'false');
  }

  const seconds = (s) => (s < 60 ? `${Math.ceil(s)} s` : `${Math.floor(s / 60)} min ${Math.ceil(s % 60)} s`);
  const megabytes = (bytes) => `${(bytes / 1e6).toFixed(bytes < 1e7 ? 2 : 1)} MB`;

  function download(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  async function makeClip() {
    const t = vga.timeline;
    if (!t || making) return;
    const first = Number(from.value), last = Number(to.value), kind = type.value;
    making = new AbortController();
    make.disabled = true;
    cancel.disabled = false;
    bar.hidden = false;
    bar.value = 0;
    status.value = `replaying ${t.name} from frame ${first}…`;
    const started = performance.now();
    try {
      const blob = await vga.clip({
        from: first, to: last, type: kind, rate: kind === 'gif' || rate.value === 'exact' ? 'exact' : 60,
        signal: making.signal,
        onprogress(done, total) {
          bar.value = done / total;
          const left = (performance.now() - started) / 1000 / done * (total - done);
          status.value = `${done} of ${total} frames, about ${seconds(left)} left`;
        },
      });
      const name = `${t.name}-${blob.from}-${blob.to}.${kind}`;
      download(blob, name);
      status.value = `${name}, ${megabytes(blob.size)}` +
        (blob.to < last ? `: ${t.name} ends at frame ${blob.to}, so the clip is cut there` : '');
    } catch (error) {
      status.value = `No clip: ${error.message}.`;
    } finally {
      making = null;
      make.disabled = false;
      cancel.disabled = true;
      bar.hidden = true;
    }
  }

  button.addEventListener('click', () => (panel.hidden ? open() : close()));
  type.addEventListener('change', () => { rate.disabled = type.value === 'gif'; });
  panel.addEventListener('submit', (event) => {
    event.preventDefault();
    makeClip();
  });
  cancel.addEventListener('click', () => making?.abort());
  // Keys typed here are the panel's, not the program's; Esc closes it (a clip goes on).
  panel.addEventListener('keydown', (event) => {
    event.stopPropagation();
    if (event.key === 'Escape') {
      close();
      button.focus({ preventScroll: true });
    }
  });
})();
