// timeline.js -- the timeline under the screen: play and pause, a frame back and on, a scrubber
// over the frames reached so far, the frame and its time, and a link to it. It works through
// window.vga alone; its keys are its own only while it has the focus.
'use strict';

(() => {
  const bar = document.getElementById('timeline');
  const play = document.getElementById('play');
  const back = document.getElementById('back');
  const on = document.getElementById('on');
  const scrubber = document.getElementById('scrubber');
  const position = document.getElementById('position');
  const link = document.getElementById('link');
  const linkText = document.getElementById('link-text');
  const AHEAD_SECONDS = 2;  // how far past the frames reached the scrubber reaches, to run ahead

  let wanted = null;     // the frame the scrubber asks for, while a seek is on its way to another
  let sought = null;     // the frame the seek on its way goes to
  let seeking = false;
  let dragging = false;
  let playAfterDrag = false;

  const quietly = (promise) => promise.catch(() => {});

  // m:ss.cc of frame n: its end, at the display's rate.
  function time(n, frameMs) {
    const cs = Math.floor(n * frameMs / 10);
    const seconds = Math.floor(cs / 100) % 60;
    return `${Math.floor(cs / 6000)}:${String(seconds).padStart(2, '0')}.${String(cs % 100).padStart(2, '0')}`;
  }

  // The scrubber seeks to the latest frame asked for; those passed over meanwhile are skipped.
  async function seekTo(n) {
    wanted = n;
    if (seeking) return;
    seeking = true;
    while (wanted !== null) {
      sought = wanted;
      wanted = null;
      await quietly(vga.seek(sought));
    }
    sought = null;
    seeking = false;
  }

  function lastFrame(t) {
    return t.end ?? Math.max(t.reached, t.frame) + Math.round(AHEAD_SECONDS * 1000 / t.frameMs);
  }

  // Play and Pause; while a seek is on its way, Stop: it lands where it got to.
  function togglePlay() {
    const t = vga.timeline;
    if (!t) return;
    if (t.target !== null) {
      wanted = null;
      vga.cancel();
    } else if (!t.running) quietly(vga.seek(1).then(() => vga.resume()));  // ended: from the start again
    else quietly(t.paused ? vga.resume() : vga.pause());
  }

  // From the frame the page is on its way to, if it is on its way to one.
  function stepBy(frames) {
    const t = vga.timeline;
    if (t) seekTo(Math.max(1, (wanted ?? sought ?? t.target ?? t.frame) + frames));
  }

  function linkHere() {
    const t = vga.timeline;
    const url = new URL(location.href);
    url.searchParams.set('run', t.name);
    url.searchParams.set('frame', String(Math.max(1, t.frame)));
    url.searchParams.delete('play');
    return url.href;
  }

  // Copied where the browser allows it; else in a field, selected, to copy by hand.
  async function copyLink() {
    if (!vga.timeline) return;
    const href = linkHere();
    linkText.value = href;
    try {
      await navigator.clipboard.writeText(href);
      linkText.hidden = true;
      link.textContent = 'Copied';
      setTimeout(() => { link.textContent = 'Link'; }, 1500);
    } catch {
      linkText.hidden = false;
      linkText.focus();
      linkText.select();
    }
  }

  play.addEventListener('click', togglePlay);
  back.addEventListener('click', () => stepBy(-1));
  on.addEventListener('click', () => stepBy(1));
  link.addEventListener('click', copyLink);
  scrubber.addEventListener('pointerdown', () => {
    dragging = true;
    const t = vga.timeline;
    playAfterDrag = Boolean(t && t.running && !t.paused);
  });
  scrubber.addEventListener('input', () => seekTo(Number(scrubber.value)));
  scrubber.addEventListener('change', async () => {
    dragging = false;
    await seekTo(Number(scrubber.value));
    while (seeking) await new Promise(requestAnimationFrame);
    if (playAfterDrag) quietly(vga.resume());
    playAfterDrag = false;
  });

  // Space plays and pauses, the arrows step (a second with Shift), Home and End go to the first
  // and the last frame reached, Esc gives the keys back to the program. Other keys reach it.
  bar.addEventListener('keydown', (event) => {
    const t = vga.timeline;
    if (event.ctrlKey || event.metaKey || event.altKey || !t) return;
    const second = Math.round(1000 / t.frameMs);
    const actions = {
      ' ': togglePlay,
      ArrowLeft: () => stepBy(event.shiftKey ? -second : -1),
      ArrowRight: () => stepBy(event.shiftKey ? second : 1),
      Home: () => seekTo(1),
      End: () => seekTo(Math.max(1, t.end ?? t.reached)),
      Escape: () => {
        wanted = null;
        if (!vga.cancel()) document.activeElement?.blur?.();  // a seek on its way is stopped first
      },
    };
    if (Object.hasOwn(actions, event.key)) {
      event.preventDefault();
      event.stopPropagation();
      actions[event.key]();
    } else if (event.key === 'Enter' || event.key === 'Tab') {
      event.stopPropagation();  // a button's own, and the way out
    }
  });

  let shown = '';
  function update() {
    requestAnimationFrame(update);
    const t = window.vga?.timeline ?? null;
    const state = t && JSON.stringify(t);
    if (state === shown) return;
    shown = state;
    bar.hidden = !t;
    if (!t) return;
    play.textContent = t.target !== null ? 'Stop' : t.running && !t.paused ? 'Pause' : 'Play';
    // A button that goes out of use leaves the focus in the timeline, for its keys.
    const focused = document.activeElement;
    back.disabled = t.frame <= 1;
    on.disabled = t.end !== null && t.frame >= t.end;
    link.disabled = t.frame < 1;
    if (focused?.disabled && bar.contains(focused)) bar.focus({ preventScroll: true });
    scrubber.max = String(lastFrame(t));
    if (!dragging) scrubber.value = String(Math.max(1, t.frame));
    position.textContent = `${t.frame} ${time(t.frame, t.frameMs)}`;
  }
  requestAnimationFrame(update);
})();
