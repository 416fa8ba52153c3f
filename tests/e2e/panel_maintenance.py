#!/usr/bin/python3
"""The panel's maintenance screens end to end: a fresh dmsc (the simulated panel on UART 1),
panelsim attached in tmux, the administrator PIN at the keypad, Debian's snmpget/snmpset as the
central system and snmptrapd as its trap receiver.
- DIAGNOSTICS > TEST PATTERNS > "ALL ON 100%" lights the whole sign in frames/latest.png and
  displayTestMode reads 8; "NONE" ends the test;
- CONFIGURATION > SYSTEM CONFIGURATION > SET DATE AND TIME: EASTERN, daylight saving off, the
  date and 12:30 AM typed on the keypad: globalTime reads that local time plus 5 hours and
  controllerStandardTimeZone -18000; with daylight saving on, a July noon reads noon plus 4 hours
  once the clock has taken the daylight hour off;
- CONFIGURE OPTIONS > TRAP CONFIGURATION: "4) WARM START" on the third page switched on stores
  the enable string 00 00 04; after dmsSWReset 1 the warm-start trap (enterprise-specific 20)
  reaches snmptrapd."""
import argparse
import calendar
import contextlib
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dmsc_process import Controller, free_offset  # noqa: E402
from panel_link import Panel, Tmux  # noqa: E402
from panel_screens import Screen, Snmp, check, entries, failures  # noqa: E402
from sign_picture import png_pixels  # noqa: E402
from traps import TrapDaemon, fields  # noqa: E402

MAIN_MENU = "** WELCOME TO THE MAIN MENU **"
TEST_MODE = "1.3.6.1.4.1.1206.3.47.1.1.0"  # displayTestMode
GLOBAL_TIME = "1.3.6.1.4.1.1206.4.2.6.3.1.0"
TIME_ZONE = "1.3.6.1.4.1.1206.4.2.6.3.5.0"  # controllerStandardTimeZone
DAYLIGHT_SAVING = "1.3.6.1.4.1.1206.4.2.6.3.2.0"
SIGN_WIDTH = "1.3.6.1.4.1.1206.4.2.3.2.4.0"  # vmsSignWidthPixels
SW_RESET = "1.3.6.1.4.1.1206.4.2.3.6.2.0"
BREN = "1.3.6.1.4.1.1206.3.47.2"
REMOTE_ADDRESS, REMOTE_PORT = BREN + ".21.1.0", BREN + ".21.2.0"
TRAPS_GENERIC, TRAPS_ENTERPRISE = BREN + ".16.1.0", BREN + ".16.2.0"
PORT_TRAPS_ETHERNET = BREN + ".17.2.1.4.5"

def open_entry(screen, title, path, within=None):
    """Presses the digit of the entry of that title on the list shown (paging down). With the
    list's own title (within), the list is waited for first: Down on the screen before it would
    page a list of several pages past the entry."""
    for _ in range(4):
        rows = screen.until(lambda r: bool(entries(r)) and within in (None, r[0]), 10)
        if rows is None:
            break
        for number, shown in entries(rows):
            if shown.startswith(title):
                screen.press(str(number))
                return True
        screen.press("down")
        time.sleep(0.3)
    check(False, f"{path}: {title} listed", screen.rows())
    return False


def lit_fraction(board, sign_width):
    """The share of the sign's LEDs lit in its latest picture (each LED a square cell, read at
    its centre)."""
    width, height, rows = png_pixels(os.path.join(board, "frames", "latest.png"))
    cell = width // sign_width
    centres = [(x * cell + cell // 2, y * cell + cell // 2)
               for y in range(height // cell) for x in range(sign_width)]
    lit = sum(1 for x, y in centres if max(rows[y][3 * x:3 * x + 3]) > 0)
    return lit / float(len(centres))


def set_date_time(screen, zone, dst, keys, date, time_text):
    """SET DATE AND TIME from SYSTEM CONFIGURATION: the zone's and daylight saving's digits,
    the keys of the date and time, Enter. The time zones' rows."""
    open_entry(screen, "SET DATE AND TIME", "system configuration")
    zones = screen.until(lambda r: r[0] == "TIMEZONE")
    screen.press(zone)
    screen.until(lambda r: r[0] == "DST")
    screen.press(dst)
    screen.until(lambda r: r[0] == "SET DATE AND TIME")
    screen.press(*keys)
    # The time's row and the prompt come in one redraw, but over more than one pass of the link.
    rows = screen.until(lambda r: r[4] == "TIME: " + time_text and r[6] == "PRESS ENTER TO SAVE")
    check(rows is not None and rows[3] == "DATE: " + date, f"{date} {time_text} typed",
          rows or screen.rows())
    screen.press("enter")
    check(screen.until(lambda r: r[0] == "SYSTEM CONFIGURATION") is not None,
          "Enter saves and returns", screen.rows())
    return zones


def log_in(screen, tmux):
    tmux.keys(":local", "Enter")
    screen.until(lambda rows: rows[3].startswith("PASSWORD:"))
    tmux.keys("0")
    time.sleep(0.3)
    tmux.keys("Enter")
    return screen.until(lambda rows: rows[0] == MAIN_MENU) is not None


def to_main_menu(screen):
    for _ in range(6):
        if screen.row(1) == MAIN_MENU:
            return True
        screen.press("esc")
        time.sleep(0.3)
    return screen.until(lambda rows: rows[0] == MAIN_MENU, 30) is not None


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--dmsc", required=True)
    parser.add_argument("--panelsim", required=True)
    parser.add_argument("--snmpbin", required=True, help="directory of snmpget and snmpset")
    parser.add_argument("--snmptrapd", required=True)
    args = parser.parse_args()

    with contextlib.ExitStack() as stack:
        board = tempfile.mkdtemp(prefix="dms-panel-maintenance-e2e-")
        stack.callback(shutil.rmtree, board, ignore_errors=True)
        offset = free_offset()
        daemon = TrapDaemon(args.snmptrapd)
        trap_port = daemon.port
        stack.callback(daemon.stop)
        dmsc = Controller(args.dmsc, board, "--port-offset", str(offset), "--time-scale", "3")
        stack.callback(dmsc.kill)
        if dmsc.read_until("Launching Thread", 30) is None:
            check(False, "dmsc starts")
            return 1
        dmsc.drain()
        panel = Panel(os.path.join(board, "panel.sock"), timeout=30)
        screen = Screen(panel)
        tmux = Tmux(f"{args.panelsim} --board {board} --text")
        stack.callback(tmux.close)
        check(tmux.wait_for("keypad mode") is not None, "panelsim attaches", tmux.capture())
        check(screen.until(lambda rows: rows[7] == "REMOTE MODE - LOGGED OUT", 30) is not None,
              "the status screen", screen.rows())
        snmp = Snmp(args.snmpbin, 161 + offset)
        deadline = time.monotonic() + 60
        while snmp.get(TEST_MODE) is None and time.monotonic() < deadline:
            time.sleep(0.5)
        check(log_in(screen, tmux), "the administrator PIN opens the main menu", screen.rows())

        # A test pattern chosen at the panel.
        open_entry(screen, "DIAGNOSTICS", "main menu")
        open_entry(screen, "TEST PATTERNS", "diagnostics")
        rows = screen.until(lambda r: r[0] == "TEST PATTERNS" and r[1] == "1) NONE")
        check(rows is not None and rows[5] == "5) ALL ON 100%", "the test patterns' first page",
              rows)
        screen.press("5")
        back = screen.until(lambda r: r[0] == "DIAGNOSTICS")
        check(back is not None and "ALL ON 100%" in back[1], "back on DIAGNOSTICS, which shows "
              "the pattern running", back)
        check(snmp.get(TEST_MODE) == "8", "displayTestMode reads 8")
        sign_width = int(snmp.get(SIGN_WIDTH) or "1")
        deadline = time.monotonic() + 20
        fraction = 0.0
        while time.monotonic() < deadline:
            with contextlib.suppress(Exception):
                fraction = lit_fraction(board, sign_width)
            if fraction > 0.999:
                break
            time.sleep(0.3)
        check(fraction > 0.999, f"ALL ON 100% fills frames/latest.png ({fraction:.3f} lit)")
        open_entry(screen, "TEST PATTERNS", "diagnostics")
        screen.until(lambda r: r[0] == "TEST PATTERNS")
        screen.press("1")
        screen.until(lambda r: r[0] == "DIAGNOSTICS")
        check(snmp.get(TEST_MODE) == "1", "NONE ends the test")
        to_main_menu(screen)

        # The date and time set at the panel.
        open_entry(screen, "CONFIGURATION", "main menu")
        open_entry(screen, "SYSTEM CONFIGURATION", "configuration")
        zones = set_date_time(screen, "1", "1", "0115202512302", "01/15/2025", "12:30A")
        check(zones is not None and zones[1:5] == ["1) EASTERN", "2) CENTRAL", "3) MOUNTAIN",
                                                   "4) PACIFIC"], "the time zones", zones)
        expected = calendar.timegm((2025, 1, 15, 0, 30, 0)) + 18000
        read = snmp.get(GLOBAL_TIME)
        check(read is not None and expected <= int(read) < expected + 120,
              f"globalTime reads local 00:30 plus 18000 s ({read}, {expected})")
        check(snmp.get(TIME_ZONE) == "-18000" and snmp.get(DAYLIGHT_SAVING) == "2",
              "controllerStandardTimeZone -18000, daylight saving disabled (2)")
        # With daylight saving, a summer time typed at the panel is daylight time: the clock
        # takes the hour off at its next evaluation.
        set_date_time(screen, "1", "2", "0704202512007", "07/04/2025", "12:00P")
        summer = calendar.timegm((2025, 7, 4, 12, 0, 0)) + 18000 - 3600
        deadline = time.monotonic() + 20
        read = None
        while time.monotonic() < deadline:
            read = snmp.get(GLOBAL_TIME)
            if read is not None and summer <= int(read) < summer + 120:
                break
            time.sleep(0.5)
        check(read is not None and summer <= int(read) < summer + 120,
              f"daylight saving: globalTime reads local noon plus 4 hours ({read}, {summer})")
        check(snmp.get(DAYLIGHT_SAVING) == "3", "daylight saving enabled (3)")

        # The warm-start trap switched on at the panel.
        snmp.set(REMOTE_ADDRESS, "a", "10.0.2.2", REMOTE_PORT, "i", str(trap_port),
                 TRAPS_GENERIC, "i", "66", TRAPS_ENTERPRISE, "x", "000000",
                 PORT_TRAPS_ETHERNET, "i", "3")
        open_entry(screen, "CONFIGURE OPTIONS", "system configuration")
        open_entry(screen, "TRAP CONFIGURATION", "configure options")
        screen.until(lambda r: r[0] == "TRAP CONFIGURATION")
        screen.press("down", "down")
        rows = screen.until(lambda r: r[4].startswith("4) WARM START"))
        check(rows is not None and rows[4].endswith("OFF"), "4) WARM START is off", rows)
        screen.press("4")
        rows = screen.until(lambda r: r[4].startswith("4) WARM START") and r[4].endswith("ON"))
        check(rows is not None, "4) WARM START is on", screen.rows())
        stored = snmp.get(TRAPS_ENTERPRISE)
        check(stored is not None and stored.replace(" ", "").upper() == "000004",
              f"the enable string stored up to its last non-zero octet ({stored})")
        to_main_menu(screen)
        screen.press("esc")
        snmp.set(SW_RESET, "i", "1")
        got = [fields(line) for _, line in daemon.take(2, 60)]
        check(any(f[1:4] == [".1.3.6.1.4.47", "6", ".20"] for f in got),
              "the warm-start trap (enterprise-specific 20) reaches snmptrapd", got)
        dmsc.kill()

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
