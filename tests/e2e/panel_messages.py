#!/usr/bin/env python3
"""Messages run, blanked and deleted at the panel, end to end: a fresh dmsc (the simulated panel
on UART 1), panelsim attached in tmux, Debian's snmpget/snmpset as the central system.
- changeable message 4 is made over SNMP (modifyReq, its text and run-time priority, validateReq);
- at the panel (local mode, the factory administrator PIN) "RUN SAVED MESSAGE" lists it; 4, Enter
  and "1) RUN CONTINUOUS" put it on the sign: frames/latest.png shows it lit pixel for lit pixel
  as multi2png renders the text at the sign's size, dmsMsgTableSource names changeable 4 and its
  CRC, dmsMsgSourceMode reads local (2);
- "BLANK DISPLAY" and its confirmation darken the sign;
- run from the panel again, a central activation of message 5 replaces it;
- run from the panel once more, "DELETE MESSAGE" on it warns that it runs, and confirming frees
  the message and blanks the sign."""
import argparse
import contextlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dmsc_process import Controller, free_offset  # noqa: E402
from panel_link import Panel, Tmux  # noqa: E402
import panel_screens  # noqa: E402
from panel_screens import Screen, check, failures  # noqa: E402
from sign_picture import lit_pixels, png_pixels  # noqa: E402

DMS = "1.3.6.1.4.1.1206.4.2.3"
ENTRY = DMS + ".5.8.1"
ACTIVATE = DMS + ".6.3.0"
TABLE_SOURCE = DMS + ".6.5.0"
SOURCE_MODE = DMS + ".6.7.0"
SIGN_HEIGHT = DMS + ".2.3.0"  # vmsSignHeightPixels
SIGN_WIDTH = DMS + ".2.4.0"  # vmsSignWidthPixels
CHANGEABLE = 3
VALID, NOT_USED = "4", "1"


class Snmp(panel_screens.Snmp):
    """The panel tests' SNMP client, with octet strings and waits for a value."""

    def octets(self, oid):
        """An OCTET STRING as bytes (-Oqv prints it in hex when it is not text)."""
        rc, out = self.run("snmpget", "-Ox", oid)
        return bytes.fromhex(out.replace('"', "").replace("\n", " ")) if rc == 0 else b""

    def until(self, oid, wanted, timeout=10.0):
        deadline = time.monotonic() + timeout
        value = None
        while time.monotonic() < deadline:
            value = self.get(oid)
            if value == wanted:
                return True
            time.sleep(0.1)
        print(oid, "reads", value, "not", wanted)
        return False


def make_message(snmp, number, text, priority):
    """Changeable message number, valid, with its CRC."""
    snmp.set(f"{ENTRY}.9.{CHANGEABLE}.{number}", "i", "6")
    snmp.until(f"{ENTRY}.9.{CHANGEABLE}.{number}", "2")
    snmp.set(f"{ENTRY}.3.{CHANGEABLE}.{number}", "s", text,
             f"{ENTRY}.8.{CHANGEABLE}.{number}", "i", str(priority))
    snmp.set(f"{ENTRY}.9.{CHANGEABLE}.{number}", "i", "7")
    check(snmp.until(f"{ENTRY}.9.{CHANGEABLE}.{number}", VALID),
          f"changeable {number} made valid over SNMP")
    crc = snmp.get(f"{ENTRY}.5.{CHANGEABLE}.{number}")
    return int(crc) if crc and crc.isdigit() else 0


def wait_for_picture(path, predicate, timeout=10.0):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            last = lit_pixels(path)
            if predicate(last):
                return last
        except (OSError, zlib.error, struct.error, IndexError):
            pass
        time.sleep(0.2)
    return last


def lit_cells(path, width, height):
    """The lit sign pixels of a picture of the sign at any whole scale, by the centre of each."""
    png_width, _, rows = png_pixels(path)
    scale = max(1, png_width // width)
    centre = scale // 2
    return [[any(rows[y * scale + centre][(x * scale + centre) * 3:(x * scale + centre) * 3 + 3])
             for x in range(width)] for y in range(height)]
def start_board(stack, args, board):
    """dmsc on the board (three times faster) and panelsim attached in tmux, both ended with the
    stack, once the panel shows the status screen: (dmsc, screen, tmux, snmp), dmsc None when
    it did not start."""
    offset = free_offset()
    dmsc = Controller(args.dmsc, board, "--port-offset", str(offset), "--time-scale", "3")
    stack.callback(dmsc.kill)
    if dmsc.read_until("Launching Thread", 30) is None:
        check(False, "dmsc starts")
        return None, None, None, None
    dmsc.drain()
    panel = Panel(os.path.join(board, "panel.sock"), timeout=30)
    screen = Screen(panel)
    tmux = Tmux(f"{args.panelsim} --board {board} --text")
    stack.callback(tmux.close)
    check(tmux.wait_for("keypad mode") is not None, "panelsim attaches", tmux.capture())
    check(screen.until(lambda rows: rows[7] == "REMOTE MODE - LOGGED OUT", 30) is not None,
          "the status screen", screen.rows())
    return dmsc, screen, tmux, Snmp(args.snmpbin, 161 + offset)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--dmsc", required=True)
    parser.add_argument("--panelsim", required=True)
    parser.add_argument("--snmpbin", required=True, help="directory of snmpget and snmpset")
    parser.add_argument("--multi2png", required=True)
    args = parser.parse_args()

    with contextlib.ExitStack() as stack:
        board = tempfile.mkdtemp(prefix="dms-panel-messages-e2e-")
        stack.callback(shutil.rmtree, board, ignore_errors=True)
        picture = os.path.join(board, "frames", "latest.png")
        dmsc, screen, tmux, snmp = start_board(stack, args, board)
        if dmsc is None:
            return 1
        deadline = time.monotonic() + 60
        while snmp.get(SOURCE_MODE) is None and time.monotonic() < deadline:
            time.sleep(0.5)

        # Texts that fit the factory sign (24 x 16).
        crc = make_message(snmp, 4, "44", 100)
        crc5 = make_message(snmp, 5, "55", 100)
        check(crc != 0 and crc5 != 0, "both have their CRC", (crc, crc5))
        check(wait_for_picture(picture, lambda n: n == 0) == 0, "the sign starts dark")

        # Local mode, the administrator PIN, message control.
        tmux.keys(":local", "Enter")
        screen.until(lambda rows: rows[3].startswith("PASSWORD:"))
        tmux.keys("0", "Enter")
        check(screen.until(lambda rows: rows[0] == "** WELCOME TO THE MAIN MENU **") is not None,
              "the PIN opens the main menu", screen.rows())
        screen.press("1")
        control = screen.until(lambda rows: rows[0] == "MESSAGE CONTROL")
        check(control is not None and control[1:6] == [
            "1) RUN SAVED MESSAGE", "2) PREVIEW A MESSAGE", "3) BLANK DISPLAY",
            "4) CREATE MESSAGE", "5) DELETE MESSAGE"], "message control lists its screens", control)

        def run_four():
            screen.press("1")
            listed = screen.until(lambda rows: rows[0] == "RUN SAVED MESSAGE")
            check(listed is not None and listed[7].startswith("PRESS ENTER TO RUN:"),
                  "the run list", listed)
            # The typed number's page shows a second and a half later, its line marked.
            screen.press("4")
            check(screen.until(lambda rows: "*004) 44" in rows) is not None,
                  "typing 4 shows its line, marked", screen.rows())
            screen.press("enter")
            options = screen.until(lambda rows: rows[0] == "RUN MESSAGE OPTIONS")
            check(options is not None and options[1] == "1) RUN CONTINUOUS",
                  "Enter opens the run options", options)
            screen.press("1")
            check(screen.until(lambda rows: rows[0] == "MESSAGE CONTROL") is not None,
                  "back on message control", screen.rows())
            return wait_for_picture(picture, lambda n: n > 0)

        shown = run_four()
        check(shown is not None and shown > 0, "frames/latest.png shows message 4", shown)
        width, height = int(snmp.get(SIGN_WIDTH) or 0), int(snmp.get(SIGN_HEIGHT) or 0)
        prefix = os.path.join(board, "expected")
        subprocess.run([args.multi2png, "--width", str(width), "--height", str(height),
                        "--scale", "1", "--out", prefix, "44"], check=True, capture_output=True)
        expected = lit_cells(prefix + "_p1_f0.png", width, height)
        check(lit_cells(picture, width, height) == expected and any(map(any, expected)),
              "lit pixel for lit pixel as multi2png renders it", (width, height))
        source = snmp.octets(TABLE_SOURCE)
        check(source == bytes([CHANGEABLE, 0, 4]) + crc.to_bytes(2, "big"),
              "dmsMsgTableSource names changeable 4 and its CRC", source.hex())
        check(snmp.get(SOURCE_MODE) == "2", "dmsMsgSourceMode reads local (2)",
              snmp.get(SOURCE_MODE))

        # Blank display, confirmed.
        screen.press("3")
        blank = screen.until(lambda rows: rows[0] == "BLANK DISPLAY")
        check(blank is not None and blank[1:3] == ["1) CONFIRM", "2) CANCEL"],
              "BLANK DISPLAY asks", blank)
        screen.press("1")
        check(wait_for_picture(picture, lambda n: n == 0) == 0, "BLANK DISPLAY darkens the sign")
        check(snmp.octets(TABLE_SOURCE)[:1] == bytes([7]), "the blank message is the source")

        # A central activation replaces the panel's message.
        check(run_four() > 0, "message 4 runs again")
        code = (b"\xFF\xFF\xFF" + bytes([CHANGEABLE]) + (5).to_bytes(2, "big") +
                crc5.to_bytes(2, "big") + b"\x7F\x00\x00\x01")
        snmp.set(ACTIVATE, "x", code.hex())
        check(snmp.octets(TABLE_SOURCE) == bytes([CHANGEABLE, 0, 5]) + crc5.to_bytes(2, "big"),
              "a central activation of higher priority replaces it",
              snmp.octets(TABLE_SOURCE).hex())

        # Deleting the running message blanks the sign.
        check(run_four() > 0, "message 4 runs once more")
        check(snmp.octets(TABLE_SOURCE)[:3] == bytes([CHANGEABLE, 0, 4]), "4 is the source")
        screen.press("5")
        check(screen.until(lambda rows: rows[0] == "DELETE MESSAGE") is not None,
              "the delete list", screen.rows())
        screen.press("4")
        check(screen.until(lambda rows: "*004) 44" in rows) is not None,
              "the delete list shows 4", screen.rows())
        screen.press("enter")
        confirm = screen.until(lambda rows: rows[0] == "DELETE CONFIRMATION")
        check(confirm is not None and confirm[1] == "1) DELETE MESSAGE 4" and
              confirm[5] == "MESSAGE IS RUNNING" and confirm[6] == "THIS WILL BLANK DISPLAY",
              "the confirmation warns that it runs", confirm)
        screen.press("1")
        check(snmp.until(f"{ENTRY}.9.{CHANGEABLE}.4", NOT_USED), "message 4 is freed")
        check(wait_for_picture(picture, lambda n: n == 0) == 0,
              "deleting the running message blanks the sign")
        check(snmp.get(f"{ENTRY}.9.{CHANGEABLE}.5") == VALID, "message 5 stays")
        dmsc.kill()

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
