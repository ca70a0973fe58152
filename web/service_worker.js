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

// The whole site at once: a program first played offline is there too.
self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

// The files of an older build go with it.
self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith(PREFIX) && n !== CACHE).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

// The network first, asked whether a file changed, so that a new build is never shown stale;
// what was kept only when the network cannot answer.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== location.origin) return;
  event.respondWith(fetch(request, { cache: 'no-cache' }).catch(async () => {
    const cache = await caches.open(CACHE);
    const kept = await cache.match(request, { ignoreSearch: true })
      ?? (request.mode === 'navigate' ? await cache.match('./') : undefined);
    if (kept) return kept;
    throw new TypeError(`${request.url}: no network, and not kept`);
  }));
});
