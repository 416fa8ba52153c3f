#!/usr/bin/env python3
"""The message editor at the panel, end to end: a fresh dmsc (the simulated panel on UART 1),
panelsim attached in tmux, Debian's snmpget/snmpset as the central system.
- the board starts with a CONFIG.XML that makes the sign 144 pixels wide, so that a line of
  the built-in font holds a few words;
- at the panel (local mode, the factory administrator PIN) F4 in keyboard mode (Tab) opens
  "CREATE MESSAGE" with a free changeable message; "BRIDGE CLOSED" typed on the keyboard,
  Ctrl+Enter, "AHEAD" by multi-tap on the keypad: row 2 reads "PAGE: 2/2", row 3 "AHEAD";
- Esc opens the save screen with "1) SAVE IN n"; 1 saves and opens the run options, whose
  "1) RUN CONTINUOUS" runs it: frames/latest.png shows its two pages in turn;
- over SNMP the slot's dmsMessageMultiString holds the editor's default tags, both words of the
  first page, one "[np]" and AHEAD; dmsMessageOwner reads "LOCAL EDITOR" and dmsMessageStatus
  valid.
- from the main menu 1, 4, 2, keypad Left (the text is empty again), 3 3 (D), Esc, 1: the second
  message saved reads the same default tags as the first, then D.
The French panel is panel_french.py's."""
import argparse
import contextlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from panel_messages import check, failures, start_board  # noqa: E402
from sign_picture import lit_pixels  # noqa: E402

ADMIN = "quartermaster"
DMS = "1.3.6.1.4.1.1206.4.2.3"
ENTRY = DMS + ".5.8.1"
SIGN_WIDTH = DMS + ".2.4.0"  # vmsSignWidthPixels
CHANGEABLE = 3
VALID = "4"
WIDTH = 144

def pictures(path, seconds):
    """The lit-pixel counts of frames/latest.png seen over some seconds."""
    seen = []
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        with contextlib.suppress(OSError, zlib.error, struct.error, IndexError):
            count = lit_pixels(path)
            if not seen or seen[-1] != count:
                seen.append(count)
        time.sleep(0.1)
    return seen


def press(tmux, *keys):
    """Keypad keys in panelsim's keypad mode, a service pass each."""
    for key in keys:
        tmux.keys(key)
        time.sleep(0.3)


def save(tmux, screen):
    """Esc from the editor, then "1) SAVE IN n": the run options open; n."""
    press(tmux, "Escape")
    rows = screen.until(lambda rows: rows[1].startswith("1) SAVE IN "))
    slot = re.fullmatch(r"1\) SAVE IN (\d+)", rows[1]) if rows else None
    check(slot is not None, "Esc opens the save screen", rows)
    press(tmux, "1")
    options = screen.until(lambda rows: rows[1] == "1) RUN CONTINUOUS")
    check(options is not None, "saving opens the run options", screen.rows())
    return int(slot.group(1)) if slot else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--dmsc", required=True)
    parser.add_argument("--panelsim", required=True)
    parser.add_argument("--snmpbin", required=True, help="directory of snmpget and snmpset")
    parser.add_argument("--flashdump", required=True)
    args = parser.parse_args()

    with contextlib.ExitStack() as stack:
        board = tempfile.mkdtemp(prefix="dms-panel-editor-e2e-")
        stack.callback(shutil.rmtree, board, ignore_errors=True)
        picture = os.path.join(board, "frames", "latest.png")
        config = os.path.join(board, "config.xml")
        with open(config, "w") as f:
            f.write(f"<!-- CONFIG.XML Q2 V2.0 -->\nvmsSignWidthPixels[0000]:XXXX,{WIDTH:X}\n")
        subprocess.run([args.flashdump, board, "add", "CONFIG.XML", config, "p"], check=True,
                       capture_output=True)
        dmsc, screen, tmux, snmp = start_board(stack, args, board)
        if dmsc is None:
            return 1
        deadline = time.monotonic() + 60
        while snmp.get(SIGN_WIDTH) is None and time.monotonic() < deadline:
            time.sleep(0.5)
        check(snmp.until(SIGN_WIDTH, str(WIDTH)), "the sign is 144 pixels wide")

        # Local mode, the administrator PIN, F4 on the keyboard.
        tmux.keys(":local", "Enter")
        screen.until(lambda rows: rows[3].startswith("PASSWORD:"))
        tmux.keys("0", "Enter")
        check(screen.until(lambda rows: rows[0] == "** WELCOME TO THE MAIN MENU **") is not None,
              "the PIN opens the main menu", screen.rows())
        tmux.keys("Tab")
        check(tmux.wait_for("keyboard mode") is not None, "Tab: keyboard mode", tmux.capture())
        tmux.keys("F4")
        editor = screen.until(lambda rows: rows[0] == "CREATE MESSAGE")
        check(editor is not None and editor[1] == "PAGE: 1/1" and
              editor[7] == "PRESS CANCEL FOR MESSAGE SAVE OPTIONS", "F4 opens the editor", editor)

        tmux.text("BRIDGE CLOSED")
        check(screen.until(lambda rows: "BRIDGE CLOSED" in rows[2:5] or
                           rows[2:4] == ["BRIDGE", "CLOSED"]) is not None,
              "the typed words show", screen.rows())
        # Ctrl+Enter through the control socket (a terminal sends no Ctrl+Enter of its own).
        tmux.keys("Tab")
        check(tmux.wait_for("keypad mode") is not None, "Tab: keypad mode", tmux.capture())
        tmux.keys(":key ctrl+Enter", "Enter")
        check(screen.until(lambda rows: rows[1] == "PAGE: 2/2") is not None,
              "Ctrl+Enter starts page 2", screen.rows())
        # Multi-tap: 2 2 gives A, 4 4 4 H, 3 3 3 E, 2 2 A, 3 3 D.
        press(tmux, "2", "2", "4", "4", "4", "3", "3", "3", "2", "2", "3", "3")
        rows = screen.until(lambda rows: rows[2] == "AHEAD")
        check(rows is not None and rows[1] == "PAGE: 2/2", "AHEAD by multi-tap on page 2",
              screen.rows())

        number = save(tmux, screen)
        press(tmux, "1")
        check(screen.until(lambda rows: rows[0] == "MESSAGE CONTROL") is not None,
              "back on message control", screen.rows())

        seen = pictures(picture, 8.0)
        lit = sorted(set(n for n in seen if n > 0))
        check(len(lit) >= 2 and seen.count(0) < len(seen),
              "frames/latest.png shows the two pages in turn", seen)

        multi = snmp.get(f"{ENTRY}.3.{CHANGEABLE}.{number}") or ""
        check(re.match(r"\[pt\d+o\d+\]\[jp\d\]\[jl\d\]\[fo\d+\]", multi) is not None,
              "the MULTI string starts with the editor's default tags", multi)
        first, _, second = multi.partition("[np]")
        check("BRIDGE" in first and "CLOSED" in first and second.endswith("AHEAD") and
              multi.count("[np]") == 1, "both words, one [np], then AHEAD", multi)
        check(snmp.get(f"{ENTRY}.4.{CHANGEABLE}.{number}") == "LOCAL EDITOR",
              "dmsMessageOwner reads LOCAL EDITOR", snmp.get(f"{ENTRY}.4.{CHANGEABLE}.{number}"))
        check(snmp.get(f"{ENTRY}.9.{CHANGEABLE}.{number}") == VALID,
              "dmsMessageStatus reads valid", snmp.get(f"{ENTRY}.9.{CHANGEABLE}.{number}"))

        # A text emptied by the keypad's Left and typed again keeps the default tags.
        tags = re.match(r"(\[pt\d+o\d+\]\[jp\d\]\[jl\d\]\[fo\d+\])", multi)
        press(tmux, "Escape")
        check(screen.until(lambda rows: rows[0] == "** WELCOME TO THE MAIN MENU **") is not None,
              "Esc: the main menu", screen.rows())
        press(tmux, "1", "4")
        check(screen.until(lambda rows: rows[0] == "CREATE MESSAGE") is not None,
              "1, 4: the editor", screen.rows())
        press(tmux, "2", "Left", "3", "3")
        check(screen.until(lambda rows: rows[2] == "D") is not None, "2, Left, 3 3: D",
              screen.rows())
        second = save(tmux, screen)
        retyped = snmp.get(f"{ENTRY}.3.{CHANGEABLE}.{second}")
        check(tags is not None and retyped == tags.group(1) + "D",
              "the retyped message carries the default tags", (retyped, multi))
        dmsc.kill()

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
