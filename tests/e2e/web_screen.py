"""The console page as a phone, a phone on its side and a desktop show it, in headless Chromium,
against two real doors with telnet callers. At 412x915, 915x412 and 1366x900, with and without
the page banner: the 80x25 cells span a portrait phone's width with rows of about 10 px, rows
of at least 13 px on its side, and on every size the screen is as large as its room allows;
every key button lies inside the window and nothing scrolls; a box-drawing line is drawn
without seams (read off the canvas's pixels). "<- Nodes" from a node opened by the banner shows
the list, whatever was opened before. Alt-D is shown off and not sent from a server started
without --allow-shell. A page made while the page is in the background shows through the
service worker. The manifest, the icon and the service worker are served with their types and
the security headers, the page is installable, the worker keeps the page's own files only, a
logged-out "/" is the login, and with the server down a reload still shows the page's shell;
there the page's handler, given what a server may add (a node's number and address, the reason
it closed a view), shows it.

Screenshots go to $TOLLBELL_SCREENSHOTS when set, else to web_screen/ in the build directory.

Usage: web_screen.py BUILD_DIR SOURCE_DIR
"""

import json
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from telnet_caller import Failure, expect  # noqa: E402
from web_console import page_shows, start_node  # noqa: E402
from web_lib import PASSWORD, WebServer, chromium, main, wait_for  # noqa: E402

# (what it is, width, height, device pixels to a CSS pixel): a phone's screen has more than
# one, in a fraction.
SIZES = (("portrait", 412, 915, 1), ("landscape", 915, 412, 1), ("desktop", 1366, 900, 1),
         ("portrait", 412, 915, 2.625))
KEPT = {"/", "/app.css", "/app.js", "/cp437.js", "/manifest.webmanifest", "/icon.svg"}

# The boxes (left, top, right, bottom) of what the page shows, in CSS pixels.
GEOMETRY = """
const box = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
const $ = (id) => document.getElementById(id);
return {
  window: [innerWidth, innerHeight],
  scrolled: [document.scrollingElement.scrollWidth, document.scrollingElement.scrollHeight,
             scrollX, scrollY],
  screen: box($('cells')), room: box($('screenbox')), node: box($('node')),
  keys: Array.from(document.querySelectorAll('#bar button, #keys button, #keys input'),
                   (e) => [e.textContent || e.id].concat(box(e))),
  banner: !$('banner').hidden,
};
"""

# The weakest pixel along the middle of a box-drawing line of the screen (a vertical run of
# three or more cells of it, and a horizontal one), read off the canvas, against the middle
# pixel of its own cell (the cells of a run may differ in colour). A seam is a pixel where two
# cells meet that is darker than their middles.
SEAMS = """
const rows = Array.from(document.querySelectorAll('#rows .row'), (r) => r.textContent);
const canvas = document.getElementById('cells');
const image = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
const light = (x, y) => { const i = (y * canvas.width + x) * 4;
                          return image.data[i] + image.data[i + 1] + image.data[i + 2]; };
const xs = (i) => Math.round(i * canvas.width / 80), ys = (i) => Math.round(i * canvas.height / 25);
const middle = (edges, i) => Math.floor((edges(i) + edges(i + 1)) / 2);
// across: a run along row fixed from column first to last; else down column fixed.
const line = (across, first, last, fixed) => {
  const edges = across ? xs : ys, side = across ? ys : xs;
  const at = (q, p) => across ? light(q, p) : light(p, q);
  let best = -1, stroke = 0;
  for (let p = side(fixed); p < side(fixed + 1); ++p) {
    const v = at(middle(edges, first), p);
    if (v > best) { best = v; stroke = p; }
  }
  let worst = {ratio: Infinity};
  for (let cell = first; cell <= last; ++cell) {
    const own = at(middle(edges, cell), stroke);
    for (let q = edges(cell); q < edges(cell + 1); ++q) {
      const ratio = own > 0 ? at(q, stroke) / own : 0;
      if (ratio < worst.ratio) worst = {ratio: ratio, cell: cell, pixel: q, own: own};
    }
  }
  worst.run = [fixed, first, last];
  return worst;
};
const found = {};
for (let column = 0; column < 80 && !found.vertical; ++column) {
  for (let row = 0; row + 2 < 25; ++row) {
    let end = row;
    const ch = rows[row][column];
    if (!'\u2551\u2502'.includes(ch)) continue;
    while (end < 25 && rows[end][column] === ch) ++end;
    if (end - row >= 3) { found.vertical = line(false, row, end - 1, column); break; }
  }
}
for (let row = 0; row < 25 && !found.across; ++row) {
  const run = /\u2550{3,}|\u2500{3,}/.exec(rows[row]);
  if (run) found.across = line(true, run.index, run.index + run[0].length - 1, row);
}
return found;
"""


# The titles of the worker's notifications of node2, from any page of the console's origin.
WORKER_NOTES = """
const done = arguments[arguments.length - 1];
navigator.serviceWorker.getRegistration('/').then((r) => r ? r.getNotifications() : []).then(
  (notes) => done(notes.filter((n) => n.tag === 'tollbell-page-node2').map((n) => n.title)),
  () => done(null));
"""


class Shots:
    def __init__(self, build):
        self.folder = os.environ.get("TOLLBELL_SCREENSHOTS") or os.path.join(build, "web_screen")
        os.makedirs(self.folder, exist_ok=True)

    def take(self, driver, name):
        driver.save_screenshot(os.path.join(self.folder, name + ".png"))


def resize(driver, width, height, scale=1):
    # The window's own size, as a phone's or a desktop's browser gives it to the page (a
    # headless window's outer size is not its page's).
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": scale, "mobile": width < 1000})
    wait_for("a %dx%d window" % (width, height), lambda: driver.execute_script(
        "return innerWidth == %d && innerHeight == %d" % (width, height)), seconds=10)


def measured(driver, kind, width, height, scale, shots):
    """The screen's size at width x height, checked against what the window allows; a line
    of the measurements."""
    resize(driver, width, height, scale)
    # The screen is refitted when its room changes: the measurement waits for it to settle.
    previous = None
    for _ in range(40):
        geometry = driver.execute_script(GEOMETRY)
        if geometry == previous:
            break
        previous = geometry
        driver.execute_script("return new Promise((done) => requestAnimationFrame(() => "
                              "requestAnimationFrame(done)))")
    left, top, right, bottom = geometry["screen"]
    columns, rows = (right - left) / 80, (bottom - top) / 25
    banner = " with the banner" if geometry["banner"] else ""
    scaled = " at %gx" % scale if scale != 1 else ""
    where = "%s %dx%d%s%s" % (kind, width, height, scaled, banner)
    shots.take(driver, "%s%s%s" % (kind, "_banner" if banner else "",
                                   "_%gx" % scale if scale != 1 else ""))

    scroll_width, scroll_height, x, y = geometry["scrolled"]
    expect(scroll_width <= width and scroll_height <= height and x == 0 and y == 0,
           "%s: the page scrolls (%r)" % (where, geometry["scrolled"]))
    for name, key_left, key_top, key_right, key_bottom in geometry["keys"]:
        expect(key_left >= 0 and key_top >= 0 and key_right <= width + 0.5
               and key_bottom <= height + 0.5,
               "%s: the key %r is outside the window at %r" % (
                   where, name, (key_left, key_top, key_right, key_bottom)))
    expect(geometry["node"][3] >= height - 1, "%s: the node's view ends at %.1f, above the "
           "window's bottom" % (where, geometry["node"][3]))
    room_left, room_top, room_right, room_bottom = geometry["room"]
    expect(left >= room_left - 0.5 and right <= room_right + 0.5 and top >= room_top - 0.5
           and bottom <= room_bottom + 0.5, "%s: the screen %r leaves its room %r" % (
               where, geometry["screen"], geometry["room"]))
    expect(room_right - room_left - (right - left) < columns + 1
           or room_bottom - room_top - (bottom - top) < rows + 1,
           "%s: the screen %r could be larger in its room %r" % (
               where, geometry["screen"], geometry["room"]))
    if kind == "portrait":
        expect(right - left >= width - 1, "%s: the screen is %.1f px wide, not the window's "
               "width" % (where, right - left))
        expect(9.5 <= rows <= 10.5, "%s: rows of %.2f px, not about 10" % (where, rows))
    if kind == "landscape":
        expect(rows >= 13, "%s: rows of %.2f px, under 13" % (where, rows))

    seams = driver.execute_script(SEAMS)
    for way in ("vertical", "across"):
        expect(way in seams, "%s: no %s box-drawing line on the screen to look at" % (where, way))
        line = seams[way]
        expect(line["ratio"] >= 0.85, "%s: a seam in the %s line %r: %r" % (
            where, way, line["run"], line))
    return "   %s: screen %.0fx%.0f, cells %.2fx%.2f px" % (
        where, right - left, bottom - top, columns, rows)


def screen_sizes(build, source):
    from selenium.common.exceptions import WebDriverException
    try:
        walk(build, source)
    except WebDriverException as e:
        raise Failure("the browser: " + e.msg.splitlines()[0])


def walk(build, source):
    work = tempfile.mkdtemp()
    directory = os.path.join(work, "nodes")
    os.mkdir(directory, 0o700)
    started = []
    driver = None
    shots = Shots(build)
    try:
        door1, caller1 = start_node(build, source, directory, "node1")
        started.append(door1)
        door2, caller2 = start_node(build, source, directory, "node2")
        started.append(door2)
        server = WebServer(build, directory)
        started.append(server)
        driver = chromium(work, server.origin)
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.by import By
        from selenium.webdriver.common.keys import Keys

        driver.get(server.origin + "/")
        driver.find_element(By.ID, "password").send_keys(PASSWORD + Keys.ENTER)
        wait_for("both nodes in the list",
                 lambda: len(driver.find_elements(By.CSS_SELECTOR, "#nodes li")) == 2)
        driver.find_element(By.CSS_SELECTOR, "#nodes button[data-node='node1']").click()
        wait_for("the menu on the page", lambda: page_shows(driver, "P)age Sysop"))

        # Every size, first without the banner, then with it.
        for kind, width, height, scale in SIZES:
            print(measured(driver, kind, width, height, scale, shots))
        caller1.key("P")
        wait_for("the banner", lambda: driver.find_element(By.ID, "banner").is_displayed())
        wait_for("the page on the screen", lambda: page_shows(driver, "Press F10"))
        for kind, width, height, scale in SIZES:
            print(measured(driver, kind, width, height, scale, shots))
        print("ok: at each size the screen fits, its keys are in the window, lines have no seams")

        # "<- Nodes" is the list, even after the banner opened a node over another one.
        driver.find_element(By.ID, "back").click()
        wait_for("the list", lambda: driver.find_element(By.ID, "list").is_displayed())
        driver.find_element(By.CSS_SELECTOR, "#nodes button[data-node='node2']").click()
        wait_for("node2's view", lambda: driver.find_element(By.ID, "nodename").text == "node2")
        driver.find_element(By.ID, "banner").click()
        wait_for("node1's view from the banner",
                 lambda: driver.find_element(By.ID, "nodename").text == "node1"
                 and page_shows(driver, "Press F10"))
        driver.find_element(By.ID, "back").click()
        wait_for("the list after <- Nodes", lambda: driver.find_element(By.ID, "list").is_displayed()
                 and not driver.find_element(By.ID, "node").is_displayed())
        expect(driver.execute_script("return location.hash") == "",
               "the list's address still names a node")
        print("ok: <- Nodes from a node the banner opened shows the list")

        # The shell is off from a server started without --allow-shell: said, and not sent.
        driver.find_element(By.CSS_SELECTOR, "#nodes button[data-node='node2']").click()
        wait_for("node2's menu", lambda: driver.find_element(By.ID, "nodename").text == "node2"
                 and page_shows(driver, "P)age Sysop"))
        alt_d = driver.find_element(By.ID, "altd")
        expect(not alt_d.is_enabled() and "off" in alt_d.text,
               "Alt-D is not shown off: %r" % alt_d.text)
        driver.find_element(By.ID, "screen").click()
        ActionChains(driver).key_down(Keys.ALT).send_keys("d").key_up(Keys.ALT).perform()
        wait_for("the page to say the shell is off", lambda: "--allow-shell" in
                 driver.find_element(By.ID, "nodenotice").text)
        caller2.pump()
        expect(not driver.find_element(By.ID, "shell").is_displayed()
               and page_shows(driver, "P)age Sysop"), "Alt-D reached the door")
        print("ok: Alt-D is shown off and not sent")

        # The installable app: its files, their types and headers, and the worker's copy.
        for path, kind in (("/manifest.webmanifest", "application/manifest+json"),
                           ("/sw.js", "text/javascript"), ("/icon.svg", "image/svg+xml")):
            status, headers, body = server.request("GET", path)
            expect(status == 200 and headers.get("Content-Type", "").startswith(kind),
                   "%s: %d %r" % (path, status, headers.get("Content-Type")))
            policy = headers.get("Content-Security-Policy", "")
            expect("manifest-src 'self'" in policy and "worker-src 'self'" in policy
                   and headers.get("X-Content-Type-Options") == "nosniff",
                   "%s lacks the security headers: %r" % (path, headers))
        manifest = json.loads(server.request("GET", "/manifest.webmanifest")[2])
        expect(manifest["start_url"] == "/" and manifest["display"] == "standalone",
               "the manifest: %r" % manifest)
        shown = driver.execute_cdp_cmd("Page.getAppManifest", {})
        expect(shown.get("url", "").endswith("/manifest.webmanifest") and not shown.get("errors"),
               "the browser did not take the manifest: %r" % shown)
        driver.refresh()
        wait_for("the worker in charge of the page", lambda: driver.execute_script(
            "return !!navigator.serviceWorker.controller"))
        missing = driver.execute_cdp_cmd("Page.getInstallabilityErrors", {})
        expect(not missing.get("installabilityErrors"), "not installable: %r" % missing)
        copies = driver.execute_async_script("""
const done = arguments[arguments.length - 1];
(async () => {
  const paths = [];
  for (const name of await caches.keys()) {
    for (const request of await (await caches.open(name)).keys()) {
      paths.push(new URL(request.url).pathname);
    }
  }
  return paths;
})().then(done, (e) => done(['error: ' + e]));
""")
        expect(set(copies) == KEPT and len(copies) == len(KEPT),
               "the worker keeps %r, not the page's own files" % sorted(copies))
        print("ok: the manifest and the worker load, the page is installable, the worker keeps "
              "only %s" % " ".join(sorted(copies)))

        # A page while the console is in the background: the worker shows the notification.
        console = driver.current_window_handle
        driver.switch_to.new_window("tab")
        driver.get(server.origin + "/manifest.webmanifest")
        caller2.key("P")
        notes = wait_for("the worker's notification of node2's page, seen from another tab",
                         lambda: driver.execute_async_script(WORKER_NOTES))
        driver.switch_to.window(console)
        expect("Tess Caller" in notes[0], "the notification lacks the caller: %r" % notes)
        made = driver.execute_script("return window.__notes.map((n) => n.body)")
        expect(not any("node2" in body for body in made),
               "the page in the background made the notification itself: %r" % made)
        print("ok: a page while the console is in the background shows through the worker")

        # Logged out, "/" is the login; with the server down, the page's shell still shows.
        driver.find_element(By.ID, "logout").click()
        wait_for("the login page after logging out", lambda: "log in" in driver.title)
        server.close()
        started.remove(server)
        driver.get(server.origin + "/")
        wait_for("the page's shell with the server down", lambda: driver.execute_script(
            "return document.getElementById('brand') && getComputedStyle(document.body).display"
            " == 'flex' && document.getElementById('link').textContent"))
        said = driver.find_element(By.ID, "link").text
        expect("cannot be reached" in said, "the page without its server says %r" % said)
        shots.take(driver, "offline")
        print("ok: logged out the server's login shows; with the server down the page's shell "
              "shows from the worker's copy (%s)" % said)

        # What a server may add, handed to the page's own handler (no server answers now): a
        # node's number and its caller's address shown when given, a list entry with no more
        # than a name shown all the same, and the reason the server closed a view.
        driver.execute_script("""
takeMessage({nodes: [{name: 'node3', caller: 'Tess Caller', activity: 'menu', paging: false,
                      node: 3, from: '203.0.113.5:41234'}, {name: 'bare'}]});
takeMessage({closed: 'the page fell behind'});""")
        items = [item.text for item in driver.find_elements(By.CSS_SELECTOR, "#nodes li")]
        expect(len(items) == 2 and "node 3" in items[0] and "from 203.0.113.5:41234" in items[0]
               and "bare" in items[1], "the list with the added fields: %r" % items)
        said = driver.find_element(By.ID, "link").text
        expect("the page fell behind" in said, "the closed view's reason is not shown: %r" % said)
        print("ok: a node's number and address show when the list gives them, and the reason "
              "of a closed view")
    finally:
        if driver is not None:
            driver.quit()
        for thing in reversed(started):
            thing.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main(__doc__, [screen_sizes], "the console page on a phone and a desktop")
