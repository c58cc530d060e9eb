"""The sysop's console in a browser, for real: two doors serve their consoles in one directory,
each with a telnet caller on loopback; tollbell-web serves them; headless Chromium logs in (a
wrong password first) and sees the nodes in the list (the second joins it when its door
starts, and leaves it when its caller quits; its caller's name, markup, shows as text). It
opens the first node and reads the menu's cells off the page (the caller's characters); the
screen fits a phone's width; the caller pages and the page makes a notification with the
caller's name and puts it in the title, the list puts the node first and marked, and tapping
the notification opens the node; F10 from the page's button opens the chat, text typed on the
page reaches the caller and the caller's text shows on the page, ESC ends it; Alt-D from its
button (with --allow-shell) shows the sysop's shell and takes a command; leaving the view
during a chat ends the chat. Screenshots of the node view are kept in the build directory
(web_console_node.png, web_console_phone.png). The server wakes at most about once a second
while idle with the browser attached (measured). Logging out ends the session.

Usage: web_console.py BUILD_DIR SOURCE_DIR
"""

import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_process import Door, door_sys, free_port  # noqa: E402
from telnet_caller import Caller, Failure, expect  # noqa: E402
from web_lib import PASSWORD, WebServer, chromium, main, wait_for  # noqa: E402

MENU = b"P)age Sysop"
HOSTILE_NAME = "<img src=x onerror=alert(1)>"
IDLE_SECONDS = 6

# The page's 25 rows as text, from the text the page keeps beside its canvas.
ROWS_SCRIPT = """
return Array.from(document.querySelectorAll('#screen .row'), (row) => row.textContent);
"""

# The colours (other than greys: the door's light grey on black) of one cell's pixels on the
# page's canvas.
CELL_COLOURS = """
const canvas = document.getElementById('cells'), column = arguments[0], row = arguments[1];
const x = Math.round(column * canvas.width / 80), y = Math.round(row * canvas.height / 25);
const w = Math.round((column + 1) * canvas.width / 80) - x;
const h = Math.round((row + 1) * canvas.height / 25) - y;
const data = canvas.getContext('2d').getImageData(x, y, w, h).data;
const colours = new Set();
for (let i = 0; i < data.length; i += 4) {
  if (data[i] !== data[i + 1] || data[i + 1] !== data[i + 2]) {
    colours.add(data[i] + ',' + data[i + 1] + ',' + data[i + 2]);
  }
}
return Array.from(colours);
"""


def start_node(build, source, directory, name, caller_name=None, **settings):
    door = Door(build, source)
    if caller_name:
        lines = door_sys("COM1:", 38400).split(b"\r\n")
        lines[9] = caller_name.encode("latin-1")
        with open(os.path.join(door.demo, "bbs", "DOOR.SYS"), "wb") as f:
            f.write(b"\r\n".join(lines))
    port = free_port()
    door.start(settings=door.settings("telnet:127.0.0.1:%d" % port,
                                      console="socket:" + os.path.join(directory, name),
                                      **settings))
    door.wait_stderr("waiting for a telnet caller")
    caller = Caller(port)
    caller.wait("the menu on " + name, lambda: caller.screen.text(16, 11, len(MENU)) == MENU)
    return door, caller


def page_rows(driver):
    return driver.execute_script(ROWS_SCRIPT)


def page_shows(driver, text):
    return any(text in row for row in page_rows(driver))


def caller_row(caller, row):
    """The caller's row as the page should show it: code page 437 in Unicode (control codes,
    which the door does not draw on this screen, left as they are)."""
    return bytes(caller.screen.rows[row - 1]).decode("cp437")


def pump_until(caller, what, condition, seconds=20):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        caller.pump()


def browser_console(build, source):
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
    try:
        shell = os.path.join(work, "shell.sh")
        with open(shell, "w") as f:
            f.write('#!/bin/sh\necho "shell ready on $(tty)"\nread -r line\nsh -c "$line"\n')
        os.chmod(shell, 0o755)
        door1, caller1 = start_node(build, source, directory, "node1", COMSPEC=shell)
        started.append(door1)
        server = WebServer(build, directory, ["--allow-shell"])
        started.append(server)
        driver = chromium(work, server.origin)
        from selenium.webdriver.common.by import By
        from selenium.webdriver.common.keys import Keys

        # The login: a wrong password is refused, the right one lets in.
        driver.get(server.origin + "/")
        expect("log in" in driver.title, "no login page: %r" % driver.title)
        driver.find_element(By.ID, "password").send_keys("not the password")
        driver.find_element(By.ID, "login").click()
        wait_for("the wrong password's notice",
                 lambda: "Wrong password." in driver.find_element(By.ID, "notice").text)
        expect(not driver.get_cookies(), "a wrong password got a cookie")
        driver.find_element(By.ID, "password").send_keys(PASSWORD)
        driver.find_element(By.ID, "login").click()
        wait_for("the node list", lambda: driver.find_elements(By.CSS_SELECTOR, "#nodes li"))
        cookie = next(c for c in driver.get_cookies() if c["name"] == "tollbell")
        expect(cookie["httpOnly"] and cookie["sameSite"] == "Strict",
               "the session cookie is not HttpOnly and SameSite=Strict: %r" % cookie)
        print("ok: a wrong password is refused, the right one logs in")

        # A node that starts now joins the list by itself; both show their callers and what
        # their doors do; the second caller's name is text.
        wait_for("node1 in the list", lambda: "Tess Caller" in driver.find_element(By.ID, "nodes").text)
        door2, caller2 = start_node(build, source, directory, "node2", HOSTILE_NAME)
        started.insert(0, door2)

        def listed():
            items = driver.find_elements(By.CSS_SELECTOR, "#nodes li")
            return [item.text for item in items] if len(items) == 2 else None
        items = wait_for("both nodes in the list, with their callers",
                         lambda: (lambda t: t if t and "Tess Caller" in t[0] and "menu" in t[1]
                                  else None)(listed()))
        expect("node1" in items[0] and "menu" in items[0], "node1 is not listed: %r" % items)
        expect("node2" in items[1] and HOSTILE_NAME in items[1],
               "node2's caller is not shown as text: %r" % items)
        expect(not driver.find_elements(By.CSS_SELECTOR, "img"), "the caller's name made markup")
        expect(driver.execute_script("return window.__alerts.length") == 0,
               "the caller's name ran a script")
        print("ok: the node list shows both nodes, a name of markup as text")

        # The first node's screen: the menu's cells, the caller's own characters.
        driver.find_element(By.CSS_SELECTOR, "#nodes button[data-node='node1']").click()
        wait_for("the menu on the page", lambda: page_shows(driver, "P)age Sysop"))
        caller1.pump()
        rows = page_rows(driver)
        expect(len(rows) == 25 and all(len(row) == 80 for row in rows),
               "the page does not show 80x25 cells")
        for row in range(1, 24):
            expect(rows[row - 1] == caller_row(caller1, row),
                   "row %d differs from the caller's:\n page:   %r\n caller: %r"
                   % (row, rows[row - 1], caller_row(caller1, row)))
        expect("\u2554" in "".join(rows) or "\u2552" in "".join(rows) or "\u250c" in rows[1],
               "no line drawing among the cells")
        expect("Tess Caller" in rows[23], "no status line on the page: %r" % rows[23])
        colour = driver.execute_script(CELL_COLOURS, 9, 1)
        expect(colour, "the frame has no colour on the page: only grey at row 2, column 10")
        driver.save_screenshot(os.path.join(build, "web_console_node.png"))
        print("ok: the node's menu on the page, the caller's cells and the status line")

        # Idle with the node open: the server sleeps.
        time.sleep(1)
        before, at = server.wakeups(), time.monotonic()
        time.sleep(IDLE_SECONDS)
        rate = (server.wakeups() - before) / (time.monotonic() - at)
        print("   idle server with a browser attached: %.2f wake-ups/s" % rate)
        expect(rate <= 1.0 + 1.0 / IDLE_SECONDS,
               "the idle server woke %.2f times a second" % rate)
        print("ok: the idle server wakes at most once a second")

        # On a phone's width the 80 columns fit the screen.
        driver.set_window_size(412, 860)
        fit = wait_for("the screen fitted to a phone's width", lambda: driver.execute_script(
            "const w = document.getElementById('screen').getBoundingClientRect().width;"
            "const room = document.documentElement.clientWidth;"
            "return w <= room && w >= 0.85 * room ? [w, room] : null;"))
        driver.save_screenshot(os.path.join(build, "web_console_phone.png"))
        driver.set_window_size(1000, 900)
        print("ok: on a phone's width the screen fits (%.0f of %d pixels)" % tuple(fit))

        # A page while the list shows: the node first and marked, a notification with the
        # caller's name, the name in the title; tapping the notification opens the node.
        driver.find_element(By.ID, "back").click()
        wait_for("the list", lambda: driver.find_element(By.ID, "list").is_displayed())
        caller1.key("P")
        notes = wait_for("a notification of the page", lambda: driver.execute_script(
            "return window.__notes.length ? window.__notes : null"))
        expect("Tess Caller" in notes[0]["title"], "the notification lacks the name: %r" % notes)
        expect("node1" in notes[0]["body"], "the notification lacks the node: %r" % notes)
        expect("Tess Caller" in driver.title, "the title lacks the name: %r" % driver.title)
        first = wait_for("the paging node first and marked", lambda: (lambda items: items[0].text
                         if items and "PAGING" in items[0].text else None)(
            driver.find_elements(By.CSS_SELECTOR, "#nodes li")))
        expect("node1" in first and "paging" in first, "the paging node is not first: %r" % first)
        driver.execute_script("window.__lastNote.onclick()")
        wait_for("the node's view after the tap", lambda: driver.find_element(By.ID, "node").is_displayed()
                 and driver.find_element(By.ID, "nodename").text == "node1")
        wait_for("the page's banner on the screen", lambda: page_shows(driver, "Press F10"))
        print("ok: the page raises a notification with the caller's name, the title shows it, "
              "the node is first and marked, and the tap opens it")

        # F10 from the button opens the chat; text both ways; ESC ends it.
        driver.find_element(By.CSS_SELECTOR, "#keys button[data-key='F10']").click()
        pump_until(caller1, "the chat at the caller", lambda: caller1.screen.contains(b"Chat Mode"))
        wait_for("the chat on the page", lambda: page_shows(driver, "Chat Mode"))
        driver.find_element(By.ID, "screen").send_keys("hello from the sysop")
        pump_until(caller1, "the sysop's text at the caller",
                   lambda: caller1.screen.contains(b"hello from the sysop"))
        caller1.key("hi from the caller")
        wait_for("the caller's text on the page", lambda: page_shows(driver, "hi from the caller"))
        driver.find_element(By.ID, "type").send_keys("and typed on a phone")
        pump_until(caller1, "the phone field's text at the caller",
                   lambda: caller1.screen.contains(b"and typed on a phone"))
        driver.find_element(By.ID, "screen").send_keys(Keys.ESCAPE)
        pump_until(caller1, "the menu at the caller after the chat",
                   lambda: caller1.screen.text(16, 11, len(MENU)) == MENU
                   and not caller1.screen.contains(b"Chat Mode"))
        wait_for("the menu on the page after the chat", lambda: page_shows(driver, "P)age Sysop"))
        print("ok: F10 from the page starts the chat, text goes both ways, ESC ends it")

        # Alt-D from its button: the sysop's shell shows as text and takes what is typed.
        marker = os.path.join(work, "marker")
        driver.find_element(By.CSS_SELECTOR, "#keys button[data-alt='d']").click()
        wait_for("the shell on the page", lambda: "shell ready on /dev/pts/"
                 in driver.find_element(By.ID, "shell").text)
        driver.find_element(By.ID, "type").send_keys("echo ran > '%s'" % marker + Keys.ENTER)
        wait_for("the shell's command to run", lambda: os.path.exists(marker))
        wait_for("the door's screen after the shell", lambda: driver.find_element(
            By.ID, "screen").is_displayed() and page_shows(driver, "P)age Sysop"))
        print("ok: Alt-D from the page runs the sysop's shell, shown and typed into")

        # Leaving the view mid-chat ends the chat, so that the caller is not left in it.
        caller1.key("P")
        wait_for("the second page's banner", lambda: page_shows(driver, "Press F10"))
        driver.find_element(By.CSS_SELECTOR, "#keys button[data-key='F10']").click()
        pump_until(caller1, "the second chat", lambda: caller1.screen.contains(b"Chat Mode"))
        driver.find_element(By.ID, "back").click()
        wait_for("the list again", lambda: driver.find_element(By.ID, "list").is_displayed())
        pump_until(caller1, "the menu at the caller once the page left the chat",
                   lambda: caller1.screen.text(16, 11, len(MENU)) == MENU
                   and not caller1.screen.contains(b"Chat Mode"))
        expect("the chat ends" in server.stderr(), "the server did not say why the chat ended")
        print("ok: leaving the view mid-chat ends the chat")

        # The list is live: a node whose door ends leaves it. Logging out ends the session.
        caller2.key("Q")
        wait_for("node2 to leave the list when its door ends",
                 lambda: len(driver.find_elements(By.CSS_SELECTOR, "#nodes li")) == 1)
        expect(door2.proc.wait(timeout=20) == 0, "the second door did not end well")
        session = "%s=%s" % (cookie["name"], cookie["value"])
        expect(server.websocket_status(session, server.origin) == 101,
               "the session's own WebSocket was refused")
        driver.find_element(By.ID, "logout").click()
        wait_for("the login page after logging out", lambda: "log in" in driver.title)
        expect(server.websocket_status(session, server.origin) == 401,
               "the session still opens a WebSocket after the logout")
        print("ok: leaving the view returns to the list; logging out ends the session")

        expect(PASSWORD not in server.stderr(), "the password is in the server's log")
        with open("/proc/%d/cmdline" % server.proc.pid, "rb") as f:
            expect(PASSWORD.encode() not in f.read(), "the password is on the command line")
        expect(door1.proc.poll() is None, "the first door ended")
    finally:
        if driver is not None:
            driver.quit()
        for thing in reversed(started):
            thing.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main(__doc__, [browser_console], "the sysop's console in a browser")
