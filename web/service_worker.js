// service-worker.js -- keeps the whole site, so that a visit with no network plays every program
// as before. Written by the build: the files, and a cache named by their hash.
'use strict';

// Named by the worker's scope too: pages of their own on the same origin keep their files apart.
const PREFIX = `varnhold ${self.registration.scope} `;
const CACHE = `${PREFIX}@VERSION@`;
const FILES = [
  './',
  @FILES@
];

// The whole site at once, fetched afresh past the browser's HTTP cache, so that this build's
// cache holds this build's files only: a program first played offline is there too.
self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES.map((f) => new Request(f, { cache: 'reload' })))));
});

// A new build's worker takes over once no tab runs the build before it (it neither skips waiting
// nor claims them), and then the older build's files go.
self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith(PREFIX) && n !== CACHE).map((n) => caches.delete(n)))));
});

// Each tab is on the build that served its page: that build's files from its cache, whatever the
// server has now, so that a file loaded late (a program, the clips' encoder) is of the same build.
// What the build does not have goes to the network; a page of the scope with no network is its own.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    const kept = await cache.match(request, { ignoreSearch: true });
    if (kept) return kept;
    try {
      return await fetch(request);
    } catch (error) {
      const page = request.mode === 'navigate' ? await cache.match('./') : undefined;
      if (page) return page;
      throw new TypeError(`${request.url}: no network, and not kept (${error.message})`);
    }
  })());
});
