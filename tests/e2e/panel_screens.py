#!/usr/bin/env python3
"""The panel's screens end to end: a fresh dmsc (the simulated panel on UART 1), panelsim attached
in tmux, Debian's snmpget/snmpset as the central system.
- while the panel starts it shows the start-up screen (the legend of its lights, the version),
  then the status screen with the sign's description from the controller's objects;
- `:local` in panelsim gives the password line; the factory administrator PIN (0) on the keypad
  opens the main menu;
- a dead LED in the board's sign-faults file and a pixel test set over SNMP: the system errors
  list offers the failures;
- every list below the main menu is walked (digit keys in, Escape out): each entry opens a screen
  of that title, Escape returns to the list, pages follow with Down; choices that act (CONFIRM,
  CANCEL) are not pressed; the status and version pages read the controller's own counters and
  module table;
- Escape on the main menu logs out and gives control back to the central system; in local mode an
  snmpset of dmsControlMode to central shows "REMOTE MODE - LOGGED OUT";
- a user community name and its access mask set over SNMP log in from the keypad (one press of
  each letter's key) and the main menu lists only what the mask opens."""
import argparse
import contextlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dmsc_process import Controller, free_offset  # noqa: E402
from panel_link import Panel, Tmux  # noqa: E402

ADMIN = "quartermaster"
CONTROL_MODE = "1.3.6.1.4.1.1206.4.2.3.6.1.0"
SIGN_HEIGHT = "1.3.6.1.4.1.1206.4.2.3.2.3.0"  # vmsSignHeightPixels
SIGN_WIDTH = "1.3.6.1.4.1.1206.4.2.3.2.4.0"  # vmsSignWidthPixels
USER_NAME = "1.3.6.1.4.1.1206.4.2.6.5.3.1.2.1"
USER_MASK = "1.3.6.1.4.1.1206.4.2.6.5.3.1.3.1"
PIXEL_TEST = "1.3.6.1.4.1.1206.4.2.3.9.7.4.0"  # pixelTestActivation
TEST_ROWS = "1.3.6.1.4.1.1206.4.2.3.9.7.19.0"  # dmsPixelFailureTestRows
# Choices that act (run or clear a pixel test, or leave): the walk does not press them.
ACTIONS = ("CONFIRM", "CANCEL")
# The status screens of "*** SYSTEM ERRORS ***", each offered only while its error is set.
ERROR_SCREENS = ("OTHER ERROR STATUS", "COMM ERROR STATUS", "POWER SUPPLY ERROR STATUS",
                 "ATTACHED DEVICE ERROR STATUS", "PHOTOCELL ERROR STATUS", "MESSAGE ERROR STATUS",
                 "CONTROLLER ERROR STATUS", "TEMPERATURE WARNING STATUS", "CLIMATE ERROR STATUS",
                 "DOOR OPEN STATUS", "HUMIDITY WARNING STATUS")
LOCAL, CENTRAL, OVERRIDE = "2", "4", "5"
# Screens whose numbered rows are pages of figures or choices that change the controller's
# settings, not lists of screens: the walk opens them and leaves them as they are.
SETTINGS = {"VERSION INFO", "STATUS INFO", "BAUD RATE", "PROTOCOL", "HANDSHAKING", "TRAPS",
            "STATUS", "MODULE TYPE", "DISPLAY TYPE", "DISPLAY ACCESS", "BEACON TYPE",
            "BREN SPECIAL FEATURES", "FAILED PIXEL THRESHOLD"}

# Screens whose numbered rows are not sub-screens: information pages, the message lists (message
# numbers), confirmations and choices that act on their key.
NOT_LISTS = ("VERSION INFO", "STATUS INFO", "RUN SAVED MESSAGE", "PREVIEW A MESSAGE",
             "DELETE MESSAGE", "BLANK DISPLAY", "DEFAULT FONT", "TEST PATTERNS", "RESET OPTIONS",
             "TRAP CONFIGURATION", "SET DATE AND TIME")
# Screens left otherwise than with Escape: the editor's Escape opens the save screen, whose
# "3) DO NOT SAVE" returns to message control.
LEAVE = {"CREATE MESSAGE": ("esc", "3")}
# The lists of the menu tree: the walk goes into these only (the other screens' numbered rows
# are choices that store something, or live rows).
LISTS = {"MESSAGE CONTROL", "QUICK SCHEDULE", "CONFIGURATION", "SPECIAL FEATURES", "LINE LENGTHS",
         "PERIPHERAL CONFIGURATION", "ADD PERIPHERALS", "SYSTEM CONFIGURATION",
         "CONFIGURE DISPLAY", "CONFIGURE OPTIONS", "DIAGNOSTICS", "PIXEL TEST RESULTS",
         "*** SYSTEM ERRORS ***", "COMMUNICATION CONFIGURATION", "CENTRAL CONTROL PORT",
         "RDI OPTIONS", "ETHERNET CONTROL PORT", "IP SETTINGS"}

failures = []


def check(ok, what, detail=""):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what + (f": {detail}" if detail else ""))


class Snmp:
    def __init__(self, bindir, port):
        self.bindir, self.port = bindir, port

    def run(self, tool, *args, transport="udp", timing=("-t", "2", "-r", "2")):
        done = subprocess.run([os.path.join(self.bindir, tool), "-v1", "-m", "", "-On", "-Oqv",
                               "-c", ADMIN, *timing, f"{transport}:127.0.0.1:{self.port}", *args],
                              capture_output=True, text=True)
        return done.returncode, (done.stdout + done.stderr).strip()

    def get(self, oid):
        rc, out = self.run("snmpget", oid)
        return out.strip('"') if rc == 0 else None

    def get_once(self, oid, transport):
        """One request over udp or tcp, never repeated: the agent sees exactly one message."""
        rc, out = self.run("snmpget", oid, transport=transport, timing=("-t", "10", "-r", "0"))
        return out.strip('"') if rc == 0 else None

    def set(self, *args):
        rc, out = self.run("snmpset", *args)
        check(rc == 0, "snmpset " + " ".join(args), out)


class Screen:
    """The panel's text rows through its control socket."""

    def __init__(self, panel):
        self.panel = panel

    def rows(self):
        ok, data = self.panel.ask("screen")
        return [line.strip() for line in data] if ok else []

    def row(self, n):
        rows = self.rows()
        return rows[n - 1] if len(rows) >= n else ""

    def until(self, condition, timeout=30.0):
        """The rows once they meet the condition and have stopped changing (the panel's link
        carries a screen in a fifth of a second, a third of that at the time scale)."""
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            rows = self.rows()
            if len(rows) == 8 and condition(rows):
                if rows == last:
                    return rows
                last = rows
                time.sleep(0.15)
                continue
            last = None
            time.sleep(0.1)
        return None

    def press(self, *labels):
        for i, label in enumerate(labels):
            if i > 0:
                time.sleep(0.25)  # a service pass each, as a user presses them
            ok, data = self.panel.ask("press " + label)
            assert ok, data


def entries(rows):
    """The numbered entries of a list page: [(number, title)], without the setting a screen
    shows at its row's end."""
    found = []
    for row in rows[1:7]:
        head, sep, title = row.partition(") ")
        if sep and head.isdigit():
            found.append((int(head), re.split(r"\s{2,}", title.strip())[0]))
        elif row.endswith(")") and row[:-1].isdigit():
            found.append((int(row[:-1]), ""))
    return found


# Wizards show their first item's title.
FIRST_ROWS = {"SET DATE AND TIME": "TIMEZONE"}


class Walk:
    def __init__(self, screen):
        self.screen = screen
        self.visited = 0
        self.titles = []

    def title_is(self, title, timeout=30.0):
        return self.screen.until(lambda rows: rows[0] == title, timeout)

    def walk(self, title, path):
        """Every entry of the list now shown (titled title), page by page."""
        page = 0
        while True:
            rows = self.title_is(title)
            if rows is None:
                check(False, f"{path}: back on {title}", self.screen.rows())
                return
            listed = entries(rows)
            for number, child in listed:
                if child in ACTIONS:
                    continue
                # A screen may show its value after its title in the list (blanks between).
                child = child.split("   ")[0]
                where = f"{path} > {child}"
                self.screen.press(str(number))
                child_rows = self.title_is(FIRST_ROWS.get(child, child), 5.0)
                if child_rows is None:
                    # A choice list: the key leads nowhere.
                    if self.screen.row(1) == title:
                        break
                    check(False, f"{where} opens", self.screen.rows())
                    return
                self.visited += 1
                self.titles.append(child)
                if child in LISTS:
                    self.walk(child, where)
                self.screen.press(*LEAVE.get(child, ("esc",)))
                if self.title_is(title) is None:
                    check(False, f"{where}: Escape returns to {title}", self.screen.rows())
                    return
            if len(listed) < 6:
                break
            # The next page lists other screens. A page whose drawing was caught half done
            # (a loaded machine) changes too when the rest comes: that is not a new page.
            walked = {child for _, child in listed}
            self.screen.press("down")
            after = self.screen.until(
                lambda rows: rows[0] == title and bool(entries(rows)) and
                all(child not in walked for _, child in entries(rows)), 3.0)
            if after is None:
                break  # the last page was full
            page += 1
        for _ in range(page):
            self.screen.press("up")


def start_controller(exe, stack, prefix):
    """A fresh dmsc in a board directory of its own, the clock three times faster (the panel's
    passes and its link too): (board, port offset, controller), or None when it did not start."""
    board = tempfile.mkdtemp(prefix=prefix)
    stack.callback(shutil.rmtree, board, ignore_errors=True)
    offset = free_offset()
    dmsc = Controller(exe, board, "--port-offset", str(offset), "--time-scale", "3")
    stack.callback(dmsc.kill)
    if dmsc.read_until("Launching Thread", 30) is None:
        check(False, "dmsc starts")
        return None
    dmsc.drain()
    return board, offset, dmsc


def start_board(args, board, stack, offset):
    """dmsc on the board directory with the clock three times faster (the panel's passes and its
    link too) and the panel's control socket: (controller, panel, screen), or None when dmsc does
    not start."""
    dmsc = Controller(args.dmsc, board, "--port-offset", str(offset), "--time-scale", "3")
    stack.callback(dmsc.kill)
    if dmsc.read_until("Launching Thread", 30) is None:
        check(False, "dmsc starts")
        return None
    dmsc.drain()
    panel = Panel(os.path.join(board, "panel.sock"), timeout=30)
    return dmsc, panel, Screen(panel)


def attach_panelsim(args, board, stack, *extra):
    """panelsim in tmux on the board's panel, in text mode, with extra options."""
    tmux = Tmux(" ".join([args.panelsim, "--board", board, "--text", *extra]))
    stack.callback(tmux.close)
    check(tmux.wait_for("keypad mode") is not None, "panelsim attaches", tmux.capture())
    return tmux


def summary():
    """Lists the failures: the exit status."""
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


def panel_arguments(description, flashdump=False):
    """--dmsc, --panelsim and --snmpbin of a panel test, and --flashdump when it seeds files."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--dmsc", required=True)
    parser.add_argument("--panelsim", required=True)
    parser.add_argument("--snmpbin", required=True, help="directory of snmpget and snmpset")
    if flashdump:
        parser.add_argument("--flashdump", required=True)
    return parser.parse_args()


def main():
    args = panel_arguments(__doc__)

    with contextlib.ExitStack() as stack:
        board = tempfile.mkdtemp(prefix="dms-panel-screens-e2e-")
        stack.callback(shutil.rmtree, board, ignore_errors=True)
        offset = free_offset()
        started = start_board(args, board, stack, offset)
        if started is None:
            return 1
        dmsc, panel, screen = started
        # The start-up screen while the panel comes up.
        started = screen.until(lambda rows: rows[1] == "||                VMS                |||",
                               30)
        check(started is not None and started[0] == "BRENNOVASK SOLSTREL" and
              started[4] == "---> LAPTOP                    BUSY <---" and
              started[7] == "PX40317 v1.9.4588.53", "the start-up screen: legend and version",
              started)
        tmux = attach_panelsim(args, board, stack)
        status = screen.until(lambda rows: rows[7] == "REMOTE MODE - LOGGED OUT", 30)
        check(status is not None and status[3] == "SWITCH TO LOCAL MODE TO LOGIN",
              "then the status screen, logged out in remote mode", status)
        snmp = Snmp(args.snmpbin, 161 + offset)
        deadline = time.monotonic() + 60
        while snmp.get(CONTROL_MODE) is None and time.monotonic() < deadline:
            time.sleep(0.5)
        height = snmp.get(SIGN_HEIGHT)
        width = snmp.get(SIGN_WIDTH)
        check(status is not None and status[0].startswith(f"VMS FULL {height}X{width} "),
              "row 1 describes the sign from its objects", (status, height, width))
        # A dead LED and a pixel test: "*** SYSTEM ERRORS ***" offers the failures.
        with open(os.path.join(board, "sign-faults"), "w") as f:
            f.write("dead 1 1 red\n")
        snmp.set(PIXEL_TEST, "i", "3")
        deadline = time.monotonic() + 30
        while snmp.get(TEST_ROWS) in (None, "0") and time.monotonic() < deadline:
            time.sleep(0.5)
        check(snmp.get(TEST_ROWS) == "1", "a pixel test finds the dead LED")
        check(tmux.wait_for("REMOTE MODE - LOGGED OUT") is not None,
              "panelsim shows the status screen", tmux.capture())

        # Local mode and the factory administrator PIN on the keypad.
        tmux.keys(":local", "Enter")
        check(screen.until(lambda rows: rows[3] == "PASSWORD: ________________" and
                           rows[7] == "LOCAL MODE - LOGGED OUT") is not None,
              "local mode: the password line", screen.rows())
        check(snmp.get(CONTROL_MODE) == LOCAL, "dmsControlMode is local")
        tmux.keys("0")
        check(screen.until(lambda rows: rows[3] == "PASSWORD: *_______________") is not None,
              "the key is masked", screen.rows())
        tmux.keys("Enter")
        menu = screen.until(lambda rows: rows[0] == "** WELCOME TO THE MAIN MENU **")
        check(menu is not None and menu[7] == "LOCAL MODE - CANCEL TO LOGOUT" and
              "6) *** SYSTEM ERRORS ***" in menu, "the PIN opens the main menu", menu)
        check(tmux.wait_for("WELCOME TO THE MAIN MENU") is not None, "panelsim shows it too")

        # The status and version pages read the controller's own objects.
        screen.press("2", "3")
        info = screen.until(lambda rows: rows[0] == "STATUS INFO")
        check(info is not None and info[1].startswith("1) WATCHDOG COUNT") and
              " DAYS " in info[2] and info[5].startswith("5) FLASH DATABASE USAGE") and
              info[5].endswith("%"), "the status page's counters", info)
        screen.press("esc", "2")
        version = screen.until(lambda rows: rows[0] == "VERSION INFO")
        check(version is not None and any(r.startswith("1) PX40317") and r.endswith("1.9.4588.53")
                                          for r in version) and
              any("PX40522 - CONTROL PANEL" in r for r in version),
              "the version page lists the module table", version)
        screen.press("esc", "esc")

        # The whole tree below the main menu.
        walk = Walk(screen)
        walk.walk("** WELCOME TO THE MAIN MENU **", "main menu")
        errors = sum(1 for t in walk.titles if t in ERROR_SCREENS)
        # Every screen the tree lists on a new board: the line-length screens of the face's two
        # module lines only; not "STOP SCHEDULE" (no schedule drives the sign), "RDI OPTIONS"
        # (the serial port is not on the radio protocol), "MODEM CONFIGURATION" (no modem),
        # "PERIPHERAL INIT ERRORS" (none), "ADD BEACON" and "ADD SWITCH" (no DC I/O board).
        check(walk.visited == 89 + errors,
              f"every screen of every list is reached ({walk.visited}, {errors} error screens)",
              walk.titles)
        check("LINE 2 LENGTH" in walk.titles and "LINE 3 LENGTH" not in walk.titles,
              "one line-length screen a module line", walk.titles)
        check("DEFAULT FONT" in walk.titles and "NTP POLL TIME (MINUTES)" in walk.titles and
              "CHANGE PASSWORD" not in walk.titles, "as administrator by PIN",
              walk.titles)

        # Escape logs out and gives control back to the central system.
        screen.press("esc")
        check(screen.until(lambda rows: rows[7] == "REMOTE MODE - LOGGED OUT") is not None,
              "Escape on the main menu logs out", screen.rows())
        check(snmp.get(CONTROL_MODE) == CENTRAL, "the central system has control again")
        tmux.keys(":local", "Enter")
        check(screen.until(lambda rows: rows[7] == "LOCAL MODE - LOGGED OUT") is not None,
              "local mode again: LOCAL MODE - LOGGED OUT", screen.rows())
        # A central system may only override the local mode.
        rc, _ = snmp.run("snmpset", CONTROL_MODE, "i", CENTRAL)
        check(rc != 0 and snmp.get(CONTROL_MODE) == LOCAL, "snmpset of central while local is refused")
        snmp.set(CONTROL_MODE, "i", OVERRIDE)
        check(screen.until(lambda rows: rows[7] == "REMOTE OVERRIDE - LOGGED OUT" and
                           rows[3] == "SWITCH TO LOCAL MODE TO LOGIN") is not None,
              "snmpset of dmsControlMode to central override: REMOTE OVERRIDE - LOGGED OUT",
              screen.rows())
        tmux.keys(":remote", "Enter")
        check(screen.until(lambda rows: rows[7] == "REMOTE MODE - LOGGED OUT") is not None,
              "the switch back to remote: REMOTE MODE - LOGGED OUT", screen.rows())

        # A user community set over SNMP logs in with its mask, typed on the keypad.
        snmp.set(USER_NAME, "s", "SIGNS1", USER_MASK, "u", str(0x100000))
        tmux.keys(":local", "Enter")
        screen.until(lambda rows: rows[3].startswith("PASSWORD:"))
        screen.press("7", "4", "4", "6", "7", "1", "enter")
        user_menu = screen.until(lambda rows: rows[0] == "** WELCOME TO THE MAIN MENU **")
        check(user_menu is not None and
              user_menu[1:6] == ["1) DIAGNOSTICS", "2) CURRENT DISPLAY", "3) *** SYSTEM ERRORS ***",
                                 "", ""],
              "the user's name by its keys logs in with the user's mask", user_menu)
        screen.press("esc")
        screen.until(lambda rows: rows[7] == "REMOTE MODE - LOGGED OUT")
        dmsc.kill()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
