"use strict";
// The sysop's console page: the node list, a node's 80x25 screen drawn from the door's own
// console frames, the keys, and the page alert. Everything from a door or a caller is set as
// text (textContent), never as markup.

const COLUMNS = 80, ROWS = 25, CELLS = COLUMNS * ROWS;
const FRAME = { CELLS: 0x83, CURSOR: 0x84, BELL: 0x85, CHILD_START: 0x87, CHILD_OUTPUT: 0x88,
                CHILD_END: 0x89 };
const $ = (id) => document.getElementById(id);

const state = {
  ws: null, opened: false, retry: 1000, pushed: false,
  nodes: [], paging: new Set(), showing: "", inShell: false,
  chars: new Uint8Array(CELLS), attrs: new Uint8Array(CELLS), spans: [],
  cursor: -1, audio: null,
};

// --- the screen ---

function buildScreen() {
  const screen = $("screen");
  for (let row = 0; row < ROWS; ++row) {
    const line = document.createElement("div");
    line.className = "row";
    for (let column = 0; column < COLUMNS; ++column) {
      const span = document.createElement("span");
      span.textContent = " ";
      span.className = "f7 b0";
      line.appendChild(span);
      state.spans.push(span);
    }
    screen.appendChild(line);
  }
  state.attrs.fill(0x07);
  state.chars.fill(0x20);
}

function cellClass(attr) {
  return "f" + (attr & 15) + " b" + ((attr >> 4) & 7) + ((attr & 0x80) ? " k" : "");
}

function setCell(index, ch, attr) {
  if (state.chars[index] === ch && state.attrs[index] === attr) return;
  state.chars[index] = ch;
  state.attrs[index] = attr;
  const span = state.spans[index];
  span.textContent = String.fromCodePoint(CP437[ch]);
  span.className = cellClass(attr) + (index === state.cursor ? " cur" : "");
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
  if (state.cursor >= 0) state.spans[state.cursor].classList.remove("cur");
  state.cursor = index;
  if (index >= 0) state.spans[index].classList.add("cur");
}

function clearScreen() {
  for (let i = 0; i < CELLS; ++i) setCell(i, 0x20, 0x07);
  setCursor(0, 0, 0x20, 0);
}

// Fits the 80 columns to the window's width (and the 25 rows to its height when that is less).
function fitScreen() {
  const screen = $("screen");
  if ($("node").hidden) return;
  screen.style.fontSize = "20px";
  const width = screen.getBoundingClientRect().width;
  const height = screen.getBoundingClientRect().height;
  const room = document.documentElement.clientWidth - 16;
  const tall = window.innerHeight - $("bar").getBoundingClientRect().height -
               $("keys").getBoundingClientRect().height - 60;
  let size = 20 * room / width;
  if (tall > 200) size = Math.min(size, 20 * tall / height);
  screen.style.fontSize = Math.max(4, size).toFixed(2) + "px";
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
  return node.caller.trim() || "a caller";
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
    const parts = [["mark", node.paging ? "\u2605 PAGING" : ""], ["name", node.name],
                   ["caller", node.caller.trim() || "-"], ["activity", node.activity],
                   ["node", node.node ? "node " + node.node : ""],
                   ["from", node.from ? "from " + node.from : ""]];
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
  state.nodes = nodes;
  renderNodes();
  const paging = new Set(nodes.filter((n) => n.paging).map((n) => n.name));
  for (const node of nodes) {
    if (node.paging && !state.paging.has(node.name)) alertPage(node);
  }
  state.paging = paging;
  const first = nodes.find((n) => n.paging);
  document.title = first ? "Page: " + callerOf(first) + " \u2014 Tollbell" : "Tollbell";
  const banner = $("banner");
  banner.hidden = !first;
  if (first) {
    banner.textContent = callerOf(first) + " pages you on " + first.name +
                         (state.showing === first.name ? ": F10 answers" : ": tap to answer");
    banner.dataset.node = first.name;
  }
}

function alertPage(node) {
  beep(3);
  if (!("Notification" in window) || Notification.permission !== "granted") return;
  const note = new Notification("Tollbell: " + callerOf(node) + " pages you", {
    body: "Node " + node.name + ": tap to open it, then F10 answers.",
    tag: "tollbell-page-" + node.name,
    requireInteraction: true,
  });
  note.onclick = () => {
    window.focus();
    openNode(node.name);
    note.close();
  };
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
  if (state.showing === name && !$("node").hidden) return;
  if (location.hash !== "#" + encodeURIComponent(name)) {
    history.pushState(null, "", "#" + encodeURIComponent(name));
    state.pushed = true;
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

const SHELL_KEYS = { Enter: "\r", Backspace: "\x7f", Tab: "\t", Escape: "\x1b" };

function onKey(event) {
  if ($("node").hidden) return;
  const inField = event.target === $("type");
  if (event.altKey && event.key.length === 1 && /[a-z0-9]/i.test(event.key) && !state.inShell) {
    send("alt " + event.key.toLowerCase());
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
    send("alt " + button.dataset.alt);
  }
}

// --- the connection ---

function connect() {
  const ws = new WebSocket((location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/ws");
  ws.binaryType = "arraybuffer";
  state.ws = ws;
  ws.onopen = () => {
    state.opened = true;
    state.retry = 1000;
    $("link").textContent = "";
    if (state.showing) send("open " + state.showing);
  };
  ws.onmessage = (event) => {
    if (typeof event.data !== "string") {
      takeFrames(event.data);
      return;
    }
    const message = JSON.parse(event.data);
    if (message.nodes) takeNodes(message.nodes);
    if (message.view !== undefined) $("nodenotice").textContent = "";
    if (message.ended !== undefined && message.ended === state.showing) {
      $("nodenotice").textContent = "The door has ended: " + message.reason;
    }
  };
  ws.onclose = () => {
    $("link").textContent = "(connection lost; trying again)";
    if (!state.opened) {
      // Never let in: most likely the session has ended, and the page asks for the login.
      setTimeout(() => location.reload(), 3000);
      return;
    }
    state.opened = false;
    setTimeout(connect, state.retry);
    state.retry = Math.min(state.retry * 2, 30000);
  };
}

function start() {
  buildScreen();
  document.addEventListener("keydown", onKey);
  for (const button of document.querySelectorAll("#keys button")) {
    button.addEventListener("click", onButton);
  }
  $("back").addEventListener("click", () => {
    if (state.pushed) {
      state.pushed = false;
      history.back();
    } else {
      history.replaceState(null, "", location.pathname);
      leave();
    }
  });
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
  connect();
  if (location.hash.length > 1) fromHash();
}

start();
