"use strict";
// The sysop's console page: the node list, a node's 80x25 screen drawn from the door's own
// console frames, the keys, and the page alert. Everything from a door or a caller is set as
// text (textContent), never as markup.

const COLUMNS = 80, ROWS = 25, CELLS = COLUMNS * ROWS;
const FRAME = { CELLS: 0x83, CURSOR: 0x84, BELL: 0x85, CHILD_START: 0x87, CHILD_OUTPUT: 0x88,
                CHILD_END: 0x89 };
const $ = (id) => document.getElementById(id);

const state = {
  ws: null, opened: false, retry: 1000, allowShell: false, closedWhy: "",
  nodes: [], paging: new Set(), showing: "", inShell: false,
  chars: new Uint8Array(CELLS), attrs: new Uint8Array(CELLS),
  cursor: -1, audio: null, worker: null,
};

// --- the screen ---
//
// The cells are drawn on a canvas whose size is a whole number of device pixels. Each cell's
// edges are rounded to whole pixels and its background filled there; a box-drawing or block
// character is drawn as whole-pixel rectangles, so that it meets its neighbours' with no
// half-covered pixel between them (no seams, whatever the window's size), and any other
// character is the font's glyph scaled to the cell (its advance across, its ascent and descent
// down). The rows' text is kept beside the canvas, for reading aloud and for copying.

const PALETTE = ["#000", "#00a", "#0a0", "#0aa", "#a00", "#a0a", "#a50", "#aaa",
                 "#555", "#55f", "#5f5", "#5ff", "#f55", "#f5f", "#ff5", "#fff"];
const FONT_PX = 64;
const FONT = FONT_PX + 'px "DejaVu Sans Mono", "Liberation Mono", "Courier New", monospace';
// The block elements are filled rectangles: their edges land on the cell's own pixels.
// [left, top, right, bottom] as parts of the cell.
const BLOCKS = { 0xDB: [0, 0, 1, 1], 0xDC: [0, 0.5, 1, 1], 0xDF: [0, 0, 1, 0.5],
                 0xDD: [0, 0, 0.5, 1], 0xDE: [0.5, 0, 1, 1] };
// The box-drawing characters are drawn as whole-pixel strokes from their arms: [up, right,
// down, left], each 0 (none), 1 (a single line) or 2 (a double one).
const LINES = {
  0xB3: [1, 0, 1, 0], 0xB4: [1, 0, 1, 1], 0xB5: [1, 0, 1, 2], 0xB6: [2, 0, 2, 1],
  0xB7: [0, 0, 2, 1], 0xB8: [0, 0, 1, 2], 0xB9: [2, 0, 2, 2], 0xBA: [2, 0, 2, 0],
  0xBB: [0, 0, 2, 2], 0xBC: [2, 0, 0, 2], 0xBD: [2, 0, 0, 1], 0xBE: [1, 0, 0, 2],
  0xBF: [0, 0, 1, 1], 0xC0: [1, 1, 0, 0], 0xC1: [1, 1, 0, 1], 0xC2: [0, 1, 1, 1],
  0xC3: [1, 1, 1, 0], 0xC4: [0, 1, 0, 1], 0xC5: [1, 1, 1, 1], 0xC6: [1, 2, 1, 0],
  0xC7: [2, 1, 2, 0], 0xC8: [2, 2, 0, 0], 0xC9: [0, 2, 2, 0], 0xCA: [2, 2, 0, 2],
  0xCB: [0, 2, 2, 2], 0xCC: [2, 2, 2, 0], 0xCD: [0, 2, 0, 2], 0xCE: [2, 2, 2, 2],
  0xCF: [1, 2, 0, 2], 0xD0: [2, 1, 0, 1], 0xD1: [0, 2, 1, 2], 0xD2: [0, 1, 2, 1],
  0xD3: [2, 1, 0, 0], 0xD4: [1, 2, 0, 0], 0xD5: [0, 2, 1, 0], 0xD6: [0, 1, 2, 0],
  0xD7: [2, 1, 2, 1], 0xD8: [1, 2, 1, 2], 0xD9: [1, 0, 0, 1], 0xDA: [0, 1, 1, 0],
};
const UP = 0, RIGHT = 1, DOWN = 2, LEFT = 3;

// One cell's box-drawing character. Each arm runs from the cell's edge to where it meets the
// others: a single line to the middle (or to the near or far one of a double line across it),
// each line of a double one to the line across it on its side, so that corners and crossings
// close as the code page draws them.
function drawLines(context, arms, x, y, w, h) {
  const t = Math.max(1, Math.round(w / 8));  // a stroke's thickness
  const d = Math.max(Math.ceil((t + 1) / 2), Math.round(w / 6));  // a double line's offset
  const midX = x + Math.floor((w - t) / 2), midY = y + Math.floor((h - t) / 2);
  for (let arm = 0; arm < 4; ++arm) {
    const weight = arms[arm];
    if (!weight) continue;
    const vertical = arm === UP || arm === DOWN;
    const sides = vertical ? [LEFT, RIGHT] : [UP, DOWN];
    const mid = vertical ? midY : midX;
    const across = vertical ? midX : midY;
    const toEdge = arm === UP || arm === LEFT ? -1 : 1;  // where the arm's edge lies
    const near = mid + toEdge * d, far = mid - toEdge * d;
    const opposite = arms[(arm + 2) % 4];
    const lines = [];
    if (weight === 1) {
      const [a, b] = [arms[sides[0]], arms[sides[1]]];
      let end = mid;
      if (opposite !== 1 && a === 2 && b === 2) end = near;
      else if (opposite !== 1 && (a === 2 || b === 2)) end = far;
      lines.push([across, end]);
    } else {
      for (const [side, at] of [[sides[0], across - d], [sides[1], across + d]]) {
        const other = side === sides[0] ? sides[1] : sides[0];
        let end = mid;
        if (arms[side] === 2) end = near;
        else if (arms[side] === 0 && opposite !== 2 && arms[other] === 2) end = far;
        lines.push([at, end]);
      }
    }
    for (const [at, end] of lines) {
      if (arm === UP) context.fillRect(at, y, t, end + t - y);
      else if (arm === DOWN) context.fillRect(at, end, t, y + h - end);
      else if (arm === LEFT) context.fillRect(x, at, end + t - x, t);
      else context.fillRect(end, at, x + w - end, t);
    }
  }
}

const grid = {
  canvas: null, context: null, rows: [], width: 0, height: 0, xs: [], ys: [],
  advance: 0.602 * FONT_PX, ascent: 0.928 * FONT_PX, descent: 0.236 * FONT_PX,
  dirty: new Set(), frame: 0, blinkOn: true, timer: 0,
};

function buildScreen() {
  grid.canvas = $("cells");
  grid.context = grid.canvas.getContext("2d", { alpha: false });
  const rows = $("rows");
  for (let row = 0; row < ROWS; ++row) {
    const line = document.createElement("div");
    line.className = "row";
    line.textContent = " ".repeat(COLUMNS);
    rows.appendChild(line);
    grid.rows.push(line);
  }
  state.attrs.fill(0x07);
  state.chars.fill(0x20);
  const context = grid.context;
  context.font = FONT;
  const metrics = context.measureText("\u2588");
  if (metrics.width > 0) grid.advance = metrics.width;
  if (metrics.fontBoundingBoxAscent > 0 && metrics.fontBoundingBoxDescent > 0) {
    grid.ascent = metrics.fontBoundingBoxAscent;
    grid.descent = metrics.fontBoundingBoxDescent;
  }
  new ResizeObserver(fitScreen).observe($("screenbox"));
}

// The largest screen of the font's own proportions that fits the room left for it.
function fitScreen() {
  if ($("node").hidden) return;
  const box = $("screenbox");
  const room = { width: box.clientWidth, height: box.clientHeight };
  if (room.width <= 0 || room.height <= 0) return;
  const ratio = (ROWS * (grid.ascent + grid.descent)) / (COLUMNS * grid.advance);
  const scale = window.devicePixelRatio || 1;
  const width = Math.min(room.width, room.height / ratio);
  const pixels = Math.max(COLUMNS, Math.floor(width * scale));
  const high = Math.max(ROWS, Math.floor(Math.min(pixels * ratio, room.height * scale)));
  if (pixels === grid.width && high === grid.height) return;
  grid.width = pixels;
  grid.height = high;
  grid.canvas.width = pixels;
  grid.canvas.height = high;
  grid.canvas.style.width = pixels / scale + "px";
  grid.canvas.style.height = high / scale + "px";
  const screenBox = $("screen");
  screenBox.style.width = pixels / scale + "px";
  screenBox.style.height = high / scale + "px";
  screenBox.style.left = Math.floor((room.width - pixels / scale) / 2) + "px";
  grid.xs = Array.from({ length: COLUMNS + 1 }, (_, i) => Math.round((i * pixels) / COLUMNS));
  grid.ys = Array.from({ length: ROWS + 1 }, (_, i) => Math.round((i * high) / ROWS));
  for (let row = 0; row < ROWS; ++row) grid.dirty.add(row);
  drawDirty();
}

function drawCell(index) {
  const context = grid.context;
  const column = index % COLUMNS, row = (index - column) / COLUMNS;
  const x = grid.xs[column], y = grid.ys[row];
  const w = grid.xs[column + 1] - x, h = grid.ys[row + 1] - y;
  const attr = state.attrs[index], ch = state.chars[index];
  context.setTransform(1, 0, 0, 1, 0, 0);
  context.fillStyle = PALETTE[(attr >> 4) & 7];
  context.fillRect(x, y, w, h);
  const hidden = (attr & 0x80) !== 0 && !grid.blinkOn;
  context.fillStyle = PALETTE[attr & 15];
  if (!hidden && BLOCKS[ch]) {
    const [left, top, right, bottom] = BLOCKS[ch];
    const x0 = x + Math.round(left * w), y0 = y + Math.round(top * h);
    context.fillRect(x0, y0, x + Math.round(right * w) - x0, y + Math.round(bottom * h) - y0);
  } else if (!hidden && LINES[ch]) {
    drawLines(context, LINES[ch], x, y, w, h);
  } else if (!hidden && ch !== 0x20 && ch !== 0 && ch !== 0xFF) {
    context.setTransform(w / grid.advance, 0, 0, h / (grid.ascent + grid.descent), x, y);
    context.fillText(String.fromCodePoint(CP437[ch]), 0, grid.ascent);
    context.setTransform(1, 0, 0, 1, 0, 0);
  }
  if (index === state.cursor && grid.blinkOn) {
    context.fillStyle = "#ccc";
    const thick = Math.max(1, Math.round(h / 6));
    context.fillRect(x, y + h - thick, w, thick);
  }
}

function drawDirty() {
  grid.frame = 0;
  if (grid.width === 0) return;
  const context = grid.context;
  context.font = FONT;
  context.textBaseline = "alphabetic";
  for (const row of grid.dirty) {
    // A glyph's edge may reach past its row; the row's own box keeps it there.
    context.save();
    context.beginPath();
    context.rect(0, grid.ys[row], grid.width, grid.ys[row + 1] - grid.ys[row]);
    context.clip();
    let text = "";
    for (let column = 0; column < COLUMNS; ++column) {
      const index = row * COLUMNS + column;
      drawCell(index);
      text += String.fromCodePoint(CP437[state.chars[index]]);
    }
    context.restore();
    if (grid.rows[row].textContent !== text) grid.rows[row].textContent = text;
  }
  grid.dirty.clear();
  keepBlinking();
}

function touch(index) {
  grid.dirty.add(Math.floor(index / COLUMNS));
  if (!grid.frame) grid.frame = requestAnimationFrame(drawDirty);
}

// The cursor and the blinking cells blink while the page is in sight, and only then.
function keepBlinking() {
  const needed = !document.hidden && (state.cursor >= 0 || state.attrs.some((a) => a & 0x80));
  if (needed && !grid.timer) {
    grid.timer = setInterval(() => {
      grid.blinkOn = !grid.blinkOn;
      for (let i = 0; i < CELLS; ++i) {
        if (state.attrs[i] & 0x80 || i === state.cursor) touch(i);
      }
    }, 500);
  } else if (!needed && grid.timer) {
    clearInterval(grid.timer);
    grid.timer = 0;
    grid.blinkOn = true;
  }
}

function setCell(index, ch, attr) {
  if (state.chars[index] === ch && state.attrs[index] === attr) return;
  state.chars[index] = ch;
  state.attrs[index] = attr;
  touch(index);
}

function applyCells(bytes, at, end) {
  while (at + 4 <= end) {
    const start = (bytes[at] << 8) | bytes[at + 1];
    const count = (bytes[at + 2] << 8) | bytes[at + 3];
    at += 4;
    if (start + count > CELLS || at + count * 2 > end) return;
    for (let i = 0; i < count; ++i) setCell(start + i, bytes[at + 2 * i], bytes[at + 2 * i + 1]);
    at += count * 2;
  }
}

function setCursor(column, row, first, last) {
  const hidden = (first & 0x20) !== 0 || first > last || column >= COLUMNS || row >= ROWS;
  const index = hidden ? -1 : row * COLUMNS + column;
  if (index === state.cursor) return;
  if (state.cursor >= 0) touch(state.cursor);
  state.cursor = index;
  if (index >= 0) touch(index);
}

function clearScreen() {
  for (let i = 0; i < CELLS; ++i) setCell(i, 0x20, 0x07);
  setCursor(0, 0, 0x20, 0);
}

// --- the shell (Alt-D): shown as plain text ---

function shellText(bytes) {
  const text = new TextDecoder().decode(bytes);
  // Terminal controls are dropped: the shell is shown as its text.
  return text.replace(/\x1b\[[0-9;?]*[ -\/]*[@-~]/g, "").replace(/\x1b\][^\x07\x1b]*(\x07|\x1b\\)/g, "")
             .replace(/\x1b./g, "").replace(/\r\n/g, "\n").replace(/[\x00-\x08\x0b-\x1f\x7f]/g, "");
}

function showShell(on) {
  state.inShell = on;
  $("shell").hidden = !on;
  $("screen").hidden = on;
  if (on) $("shell").textContent = "";
  fitScreen();
}

// --- frames from the door ---

function takeFrames(buffer) {
  const bytes = new Uint8Array(buffer);
  let at = 0;
  while (at + 3 <= bytes.length) {
    const type = bytes[at], length = (bytes[at + 1] << 8) | bytes[at + 2];
    const start = at + 3, end = start + length;
    if (end > bytes.length) return;
    if (type === FRAME.CELLS) applyCells(bytes, start, end);
    else if (type === FRAME.CURSOR && length === 4) {
      setCursor(bytes[start], bytes[start + 1], bytes[start + 2], bytes[start + 3]);
    } else if (type === FRAME.BELL) beep(1);
    else if (type === FRAME.CHILD_START) showShell(true);
    else if (type === FRAME.CHILD_END) showShell(false);
    else if (type === FRAME.CHILD_OUTPUT) {
      const shell = $("shell");
      shell.textContent += shellText(bytes.subarray(start, end));
      if (shell.textContent.length > 100000) shell.textContent = shell.textContent.slice(-50000);
      shell.scrollTop = shell.scrollHeight;
    }
    at = end;
  }
}

// --- the node list and the page alert ---

function callerOf(node) {
  return String(node.caller || "").trim() || "a caller";
}

// The node's number, when the list gives one ("3" or "node 3").
function numberOf(node) {
  if (node.node === undefined || node.node === null || node.node === "") return "";
  const text = String(node.node);
  return /^\d+$/.test(text) ? "node " + text : text;
}

function renderNodes() {
  const list = $("nodes");
  list.replaceChildren();
  for (const node of state.nodes) {
    const item = document.createElement("li");
    if (node.paging) item.className = "paging";
    const button = document.createElement("button");
    button.type = "button";
    button.dataset.node = node.name;
    const number = numberOf(node);
    const parts = [["mark", node.paging ? "\u2605 PAGING" : ""], ["name", node.name],
                   ["number", number !== node.name ? number : ""],
                   ["caller", String(node.caller || "").trim() || "-"],
                   ["from", node.from ? "from " + node.from : ""],
                   ["activity", node.activity || ""]];
    for (const [cls, text] of parts) {
      if (!text) continue;
      const span = document.createElement("span");
      span.className = cls;
      span.textContent = text;
      button.appendChild(span);
    }
    button.addEventListener("click", () => openNode(node.name));
    item.appendChild(button);
    list.appendChild(item);
  }
  $("empty").hidden = state.nodes.length > 0;
}

function takeNodes(nodes) {
  state.nodes = nodes.filter((n) => n && typeof n.name === "string");
  renderNodes();
  const paging = new Set(state.nodes.filter((n) => n.paging).map((n) => n.name));
  for (const node of state.nodes) {
    if (node.paging && !state.paging.has(node.name)) alertPage(node);
  }
  state.paging = paging;
  const first = state.nodes.find((n) => n.paging);
  document.title = first ? "Page: " + callerOf(first) + " \u2014 Tollbell" : "Tollbell";
  const banner = $("banner");
  banner.hidden = !first;
  if (first) {
    banner.textContent = callerOf(first) + " pages you on " + first.name +
                         (state.showing === first.name ? ": F10 answers" : ": tap to answer");
    banner.dataset.node = first.name;
  }
}

// A page makes a notification: from the page itself while it is in sight (a tap opens the
// node), from the service worker while it is not, or where the page may make none itself (a
// phone's browser), so that it shows while the page is in the background. The sound is the
// server's bell frame, which it paces for every page; a list that shows the page again rings
// nothing more.
function alertPage(node) {
  if (!("Notification" in window) || Notification.permission !== "granted") return;
  const title = "Tollbell: " + callerOf(node) + " pages you";
  const options = {
    body: "Node " + node.name + ": tap to open it, then F10 answers.",
    tag: "tollbell-page-" + node.name,
    requireInteraction: true,
    icon: "/icon.svg",
    data: { node: node.name },
  };
  if (!document.hidden || !state.worker) {
    try {
      const note = new Notification(title, options);
      note.onclick = () => {
        window.focus();
        openNode(node.name);
        note.close();
      };
      return;
    } catch (e) {
      // A browser that makes notifications only through a service worker.
    }
  }
  if (state.worker) state.worker.showNotification(title, options).catch(() => {});
}

function beep(times) {
  try {
    if (!state.audio) state.audio = new AudioContext();
    const audio = state.audio;
    for (let i = 0; i < times; ++i) {
      const tone = audio.createOscillator(), gain = audio.createGain();
      tone.frequency.value = 880;
      gain.gain.value = 0.15;
      tone.connect(gain).connect(audio.destination);
      const start = audio.currentTime + i * 0.25;
      tone.start(start);
      tone.stop(start + 0.15);
    }
  } catch (e) {
    // No sound where the browser allows none yet; the notification and the title still show.
  }
}

function askForNotifications() {
  if (!("Notification" in window) || Notification.permission !== "default") return;
  if (localStorage.getItem("tollbell-asked")) return;
  localStorage.setItem("tollbell-asked", "1");
  Notification.requestPermission().then(() => { $("notify").hidden = true; });
}

// --- views ---

function openNode(name) {
  if (!name || (state.showing === name && !$("node").hidden)) return;
  if (location.hash !== "#" + encodeURIComponent(name)) {
    history.pushState(null, "", "#" + encodeURIComponent(name));
  }
  show(name);
}

function show(name) {
  state.showing = name;
  $("nodename").textContent = name;
  $("nodenotice").textContent = "";
  clearScreen();
  showShell(false);
  $("list").hidden = true;
  $("node").hidden = false;
  send("open " + name);
  fitScreen();
  $("screen").focus();
}

function leave() {
  if (state.showing) send("leave");
  state.showing = "";
  $("node").hidden = true;
  $("list").hidden = false;
}

// "← Nodes" is always the list, however the node was opened (the list, the banner, a
// notification, a link): not a step back in the history, which may be another node.
function backToList() {
  if (location.hash) history.pushState(null, "", location.pathname);
  leave();
}

function fromHash() {
  const name = decodeURIComponent(location.hash.slice(1));
  if (name) show(name); else leave();
}

// --- keys ---

const NAMED = { F1: "F1", F2: "F2", F3: "F3", F4: "F4", F5: "F5", F6: "F6", F7: "F7", F8: "F8",
  F9: "F9", F10: "F10", F11: "F11", F12: "F12", Home: "Home", End: "End", PageUp: "PgUp",
  PageDown: "PgDn", ArrowUp: "Up", ArrowDown: "Down", ArrowLeft: "Left", ArrowRight: "Right",
  Insert: "Ins", Delete: "Del", Enter: "Enter", Escape: "Esc", Backspace: "Backspace",
  Tab: "Tab" };

function send(text) {
  if (state.ws && state.ws.readyState === WebSocket.OPEN) state.ws.send(text);
}

function typed(text) {
  if (!text) return;
  send((state.inShell ? "shell " : "text ") + text);
}

// Alt-D opens the sysop's shell on the door's host: only from a server started to allow it.
function sendAlt(letter) {
  if (letter === "d" && !state.allowShell) {
    $("nodenotice").textContent = "The shell (Alt-D) is off: tollbell-web runs without --allow-shell.";
    return;
  }
  send("alt " + letter);
}

function showShellAllowed(allowed) {
  state.allowShell = allowed;
  const button = $("altd");
  button.disabled = !allowed;
  button.textContent = allowed ? "Alt-D Shell" : "Alt-D Shell (off)";
  button.title = allowed ? "The sysop's shell on the door's host"
                         : "Off: tollbell-web runs without --allow-shell";
}

const SHELL_KEYS = { Enter: "\r", Backspace: "\x7f", Tab: "\t", Escape: "\x1b" };

function onKey(event) {
  if ($("node").hidden) return;
  const inField = event.target === $("type");
  if (event.altKey && event.key.length === 1 && /[a-z0-9]/i.test(event.key) && !state.inShell) {
    sendAlt(event.key.toLowerCase());
  } else if (event.ctrlKey && !event.altKey && event.key.length === 1 && /[a-z]/i.test(event.key)) {
    const control = String.fromCharCode(event.key.toUpperCase().charCodeAt(0) - 64);
    typed(control);
  } else if (NAMED[event.key] && !event.altKey) {
    if (state.inShell) {
      if (!SHELL_KEYS[event.key]) return;
      typed(SHELL_KEYS[event.key]);
    } else {
      const mods = (event.shiftKey ? "s" : "") + (event.ctrlKey ? "c" : "");
      send("key " + NAMED[event.key] + (mods ? " " + mods : ""));
    }
  } else if (!inField && event.key.length >= 1 && [...event.key].length === 1 &&
             !event.ctrlKey && !event.altKey && !event.metaKey) {
    typed(event.key);
  } else {
    return;
  }
  event.preventDefault();
}

function onButton(event) {
  const button = event.currentTarget;
  if (button.dataset.key) {
    const inShell = { Esc: "\x1b", Enter: "\r" }[button.dataset.key];
    if (state.inShell && inShell) typed(inShell); else send("key " + button.dataset.key);
  } else if (button.dataset.alt) {
    sendAlt(button.dataset.alt);
  }
}

// --- the connection ---

function takeMessage(message) {
  if (!message || typeof message !== "object") return;
  if (message.hello && typeof message.hello === "object") {
    showShellAllowed(message.hello.allow_shell === true);
  }
  if (Array.isArray(message.nodes)) takeNodes(message.nodes);
  if (message.view !== undefined) $("nodenotice").textContent = "";
  if (message.ended !== undefined && message.ended === state.showing) {
    $("nodenotice").textContent = "The door has ended: " + String(message.reason || "");
  }
  if (message.refused !== undefined) $("nodenotice").textContent = String(message.refused);
  if (message.closed !== undefined) {
    state.closedWhy = String(message.closed);
    $("link").textContent = "(the server closed this view: " + state.closedWhy + ")";
  }
}

// A socket that never opened: the session has ended (the server says so at /ws, and the page
// asks for the login again), or the server cannot be reached (the page stays, from the
// worker's copy, and tries again).
function whyNotOpened() {
  fetch("/ws", { cache: "no-store", credentials: "same-origin" }).then((answer) => {
    if (answer.status === 401) {
      location.reload();
      return;
    }
    retryLater("(no connection to the server; trying again)");
  }, () => retryLater("(the server cannot be reached; trying again)"));
}

function retryLater(why) {
  $("link").textContent = state.closedWhy
      ? "(the server closed this view: " + state.closedWhy + "; trying again)" : why;
  setTimeout(connect, state.retry);
  state.retry = Math.min(state.retry * 2, 30000);
}

function connect() {
  const ws = new WebSocket((location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/ws");
  ws.binaryType = "arraybuffer";
  state.ws = ws;
  ws.onopen = () => {
    state.opened = true;
    state.retry = 1000;
    $("link").textContent = state.closedWhy
        ? "(live again; the server had closed this view: " + state.closedWhy + ")" : "";
    state.closedWhy = "";
    if (state.showing) send("open " + state.showing);
  };
  ws.onmessage = (event) => {
    if (typeof event.data !== "string") {
      takeFrames(event.data);
      return;
    }
    let message = null;
    try {
      message = JSON.parse(event.data);
    } catch (e) {
      return;
    }
    takeMessage(message);
  };
  ws.onclose = () => {
    if (!state.opened) {
      whyNotOpened();
      return;
    }
    state.opened = false;
    retryLater("(connection lost; trying again)");
  };
}

// The service worker keeps the page's own files for a start without the network and makes the
// notifications of a page in the background; a tap on one of those opens its node here.
function startWorker() {
  if (!("serviceWorker" in navigator)) return;
  navigator.serviceWorker.register("/sw.js", { scope: "/" }).catch(() => {});
  navigator.serviceWorker.ready.then((registration) => { state.worker = registration; });
  navigator.serviceWorker.addEventListener("message", (event) => {
    if (event.data && typeof event.data.open === "string") openNode(event.data.open);
  });
}

function start() {
  buildScreen();
  showShellAllowed(false);
  document.addEventListener("keydown", onKey);
  document.addEventListener("visibilitychange", keepBlinking);
  for (const button of document.querySelectorAll("#keys button")) {
    button.addEventListener("click", onButton);
  }
  $("back").addEventListener("click", backToList);
  $("banner").addEventListener("click", () => openNode($("banner").dataset.node));
  const field = $("type");
  field.addEventListener("input", () => {
    typed(field.value);
    field.value = "";
  });
  window.addEventListener("popstate", fromHash);
  window.addEventListener("resize", fitScreen);
  if ("Notification" in window && Notification.permission === "default" &&
      !localStorage.getItem("tollbell-asked")) {
    $("notify").hidden = false;
    $("notify").addEventListener("click", askForNotifications);
    document.addEventListener("pointerdown", askForNotifications, { once: true });
  }
  startWorker();
  connect();
  if (location.hash.length > 1) fromHash();
}

start();
