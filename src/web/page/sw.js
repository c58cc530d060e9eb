"use strict";
// The console page's service worker. It keeps a copy of the page's own files, so that the page
// starts without the network (the console page from the copy, its files from the copy), and
// it makes the notifications of a page in the background and opens the node a tap asks for.
// The login, the logout and the node's WebSocket are never kept: they always go to the server.

const CACHE = "tollbell-page-@PAGE_VERSION@";  // a new copy for every build of the page
const FILES = ["/app.css", "/app.js", "/cp437.js", "/manifest.webmanifest", "/icon.svg"];
const PAGE = "/";
const PAGE_MARK = '<meta name="tollbell-page" content="console">';

// The console page itself, and not the login the server answers "/" with when not logged in.
async function isConsolePage(response) {
  return response.ok && response.type === "basic" && !response.redirected &&
         (await response.clone().text()).includes(PAGE_MARK);
}

async function keepPage(response) {
  if (await isConsolePage(response)) {
    await (await caches.open(CACHE)).put(PAGE, response.clone());
  }
}

self.addEventListener("install", (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    await cache.addAll(FILES);
    try {
      await keepPage(await fetch(PAGE, { cache: "no-store", credentials: "same-origin" }));
    } catch (e) {
      // The page is kept the next time it loads from the server.
    }
    await self.skipWaiting();
  })());
});

self.addEventListener("activate", (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith("tollbell-page-") && name !== CACHE) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

// The page from the server while it answers (a login that has ended shows the login), else
// from the copy.
async function pageFirstFromServer(request) {
  try {
    const response = await fetch(request);
    await keepPage(response);
    return response;
  } catch (e) {
    const kept = await caches.match(PAGE, { cacheName: CACHE });
    return kept || Response.error();
  }
}

// The page's files from the copy, which this build of the worker made.
async function fileFirstFromCopy(request, path) {
  const kept = await caches.match(path, { cacheName: CACHE });
  if (kept) return kept;
  const response = await fetch(request);
  if (response.ok) await (await caches.open(CACHE)).put(path, response.clone());
  return response;
}

self.addEventListener("fetch", (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== "GET" || url.origin !== self.location.origin || url.search) return;
  if (url.pathname === PAGE && request.mode === "navigate") {
    event.respondWith(pageFirstFromServer(request));
  } else if (FILES.includes(url.pathname)) {
    event.respondWith(fileFirstFromCopy(request, url.pathname));
  }
});

self.addEventListener("notificationclick", (event) => {
  event.notification.close();
  const node = event.notification.data && typeof event.notification.data.node === "string"
               ? event.notification.data.node : "";
  event.waitUntil((async () => {
    const pages = await self.clients.matchAll({ type: "window", includeUncontrolled: true });
    const page = pages.find((client) => new URL(client.url).origin === self.location.origin);
    if (page) {
      try {
        await page.focus();
      } catch (e) {
        // Focus is the browser's to give; the node opens all the same.
      }
      if (node) page.postMessage({ open: node });
      return;
    }
    await self.clients.openWindow(PAGE + (node ? "#" + encodeURIComponent(node) : ""));
  })());
});
