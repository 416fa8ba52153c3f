#!/usr/bin/env python3
"""The panel's number screens open with the stored value, end to end: a fresh dmsc (the simulated
panel on UART 1), panelsim attached in tmux, the administrator PIN at the keypad, Debian's
snmpget/snmpset as the central system.
- brenControllerSerialNum set to 123455 over SNMP: CONFIGURATION > SYSTEM CONFIGURATION >
  CONTROLLER SERIAL NUMBER lists it and opens with "VALUE:123455"; Enter alone keeps 123455 (read
  back over SNMP); 7 7 typed over it replaces it: 77;
- CONFIGURE DISPLAY > DISPLAY ADDRESS opens with the stored brenhdlcAddress; Enter alone keeps it;
- IP SETTINGS > CONTROLLER IP ADDRESS opens with the running address in its octets; Enter alone
  leaves the list's line without the "*" of a change for the next start."""
import contextlib
import os
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dmsc_process import free_offset  # noqa: E402
from panel_maintenance import MAIN_MENU, log_in, open_entry, to_main_menu  # noqa: E402
from panel_screens import (Snmp, attach_panelsim, check, panel_arguments,  # noqa: E402
                           start_board, summary)

BREN = "1.3.6.1.4.1.1206.3.47.2"
SERIAL = BREN + ".28.0"  # brenControllerSerialNum
ADDRESS = BREN + ".11.0"  # brenhdlcAddress
SYS_DESCR = "1.3.6.1.2.1.1.1.0"


def eventually_answers(snmp, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if snmp.get(SYS_DESCR) is not None:
            return True
        time.sleep(0.5)
    return False


def serial_number(screen, snmp):
    snmp.set(SERIAL, "i", "123455")
    check(snmp.get(SERIAL) == "123455", "brenControllerSerialNum reads 123455")
    open_entry(screen, "CONFIGURATION", "main menu", MAIN_MENU)
    open_entry(screen, "SYSTEM CONFIGURATION", "configuration", "CONFIGURATION")
    # The link carries a screen a piece at a time, and a loaded host can pause it between
    # pieces: each check waits for the whole state it expects.
    listed = screen.until(lambda r: r[0] == "SYSTEM CONFIGURATION" and
                          r[4].startswith("4) CONTROLLER SERIAL NUMBER") and r[4].endswith("123455"))
    check(listed is not None, "the list shows the serial number", screen.rows())
    screen.press("4")
    rows = screen.until(lambda r: r[0] == "CONTROLLER SERIAL NUMBER" and r[3] == "VALUE:123455")
    check(rows is not None, "the screen opens with VALUE:123455", screen.rows())
    screen.press("enter")
    check(screen.until(lambda r: r[0] == "SYSTEM CONFIGURATION") is not None,
          "Enter alone returns to the list", screen.rows())
    check(snmp.get(SERIAL) == "123455", "Enter alone keeps brenControllerSerialNum 123455",
          snmp.get(SERIAL))

    screen.press("4")
    screen.until(lambda r: r[0] == "CONTROLLER SERIAL NUMBER")
    screen.press("7", "7")
    rows = screen.until(lambda r: r[3] == "VALUE:77")
    check(rows is not None, "7 7 typed replaces the value shown", screen.rows())
    screen.press("enter")
    screen.until(lambda r: r[0] == "SYSTEM CONFIGURATION")
    check(snmp.get(SERIAL) == "77", "brenControllerSerialNum reads 77", snmp.get(SERIAL))


def display_address(screen, snmp):
    stored = snmp.get(ADDRESS)
    check(stored is not None and stored.isdigit(), "brenhdlcAddress reads a number", stored)
    open_entry(screen, "CONFIGURE DISPLAY", "system configuration", "SYSTEM CONFIGURATION")
    open_entry(screen, "DISPLAY ADDRESS", "configure display", "CONFIGURE DISPLAY")
    rows = screen.until(lambda r: r[0] == "DISPLAY ADDRESS" and r[3] == f"ADDRESS: {stored}")
    check(rows is not None, f"DISPLAY ADDRESS opens with ADDRESS: {stored}", screen.rows())
    screen.press("enter")
    check(screen.until(lambda r: r[0] == "CONFIGURE DISPLAY") is not None,
          "Enter alone returns to the list", screen.rows())
    check(snmp.get(ADDRESS) == stored, f"Enter alone keeps brenhdlcAddress {stored}",
          snmp.get(ADDRESS))


def controller_address(screen):
    path = [MAIN_MENU, "CONFIGURATION", "COMMUNICATION CONFIGURATION", "ETHERNET CONTROL PORT",
            "IP SETTINGS", "CONTROLLER IP ADDRESS"]
    for within, title in zip(path, path[1:]):
        open_entry(screen, title, within.lower(), within)
    shown = "CURRENT:"
    rows = screen.until(lambda r: r[0] == "CONTROLLER IP ADDRESS" and
                        re.fullmatch(shown + r"\d+\.\d+\.\d+\.\d+", r[1]) is not None and
                        [part.strip() for part in r[3].split(".")] == r[1][len(shown):].split("."))
    current = rows[1][len(shown):] if rows else ""
    check(rows is not None, f"CONTROLLER IP ADDRESS opens with the running {current} in its octets",
          screen.rows())
    screen.press("enter")
    listed = screen.until(lambda r: r[0] == "IP SETTINGS" and any(
        row.startswith("1) CONTROLLER IP ADDRESS") and row.endswith(" " + current) for row in r))
    check(listed is not None, f"Enter alone keeps {current}, no change marked", screen.rows())


def main():
    args = panel_arguments(__doc__)
    with contextlib.ExitStack() as stack:
        board = tempfile.mkdtemp(prefix="dms-panel-number-e2e-")
        stack.callback(shutil.rmtree, board, ignore_errors=True)
        offset = free_offset()
        started = start_board(args, board, stack, offset)
        if started is None:
            return 1
        dmsc, _, screen = started
        snmp = Snmp(args.snmpbin, 161 + offset)
        tmux = attach_panelsim(args, board, stack)
        check(screen.until(lambda r: r[7] == "REMOTE MODE - LOGGED OUT", 30) is not None,
              "the status screen", screen.rows())
        check(eventually_answers(snmp), "the agent answers")
        check(log_in(screen, tmux), "the administrator PIN opens the main menu", screen.rows())

        serial_number(screen, snmp)
        display_address(screen, snmp)
        check(to_main_menu(screen), "back on the main menu", screen.rows())
        controller_address(screen)
        dmsc.kill()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
