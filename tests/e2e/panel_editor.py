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
- a font downloaded over SNMP into the fourth row of the font table as font number 7, with font
  1's letters and no digits, made the default font: in a new text keypad 2 is refused (row 7
  "CHARACTER NOT IN THE FONT"), 2 again types A, 8 is refused, 8 again types T after the A
  (AT, row 7 empty); Right and 8, refused, put the reason back on row 7 (panel/latest.png shows
  it) and Up clears it. Saved and run, the message reads the default tags with [fo7], then AT,
  and frames/latest.png lights the pixels of font 1's A and T.
- font 1 again: A to E each ended by Enter (a page each: a line of font 1 fills the 16 rows)
  and sixteen 2s fill the sixth page, a seventeenth refused; keypad 2 (a 2 past the last page)
  and 2 again (an A) are refused, so the saved text ends with the sixteen 2s.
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
from panel_link import png_shows_panel  # noqa: E402
from panel_messages import check, failures, lit_cells, start_board  # noqa: E402
from sign_picture import lit_pixels  # noqa: E402

ADMIN = "quartermaster"
DMS = "1.3.6.1.4.1.1206.4.2.3"
ENTRY = DMS + ".5.8.1"
SIGN_WIDTH = DMS + ".2.4.0"  # vmsSignWidthPixels
SIGN_HEIGHT = DMS + ".2.3.0"  # vmsSignHeightPixels
FONTS = DMS + ".3.2.1"  # fontEntry: 2 number, 3 name, 4 height, 5 and 6 the spacings
CHARACTERS = DMS + ".3.4.1"  # characterEntry: 2 width, 3 bitmap
DEFAULT_FONT = DMS + ".4.5.0"
CHANGEABLE = 3
VALID = "4"
WIDTH = 144
NO_GLYPH = "CHARACTER NOT IN THE FONT"
# Sixteen 2s of font 1 (7 pixels and 2 between them) fill a 144-pixel line: neither a 2 nor an
# A (8 pixels) fits after them.
FULL_LINE = "2" * 16

def pictures(path, seconds, pages=2):
    """The lit-pixel counts of frames/latest.png seen until `pages` different lit pictures have
    shown, for some seconds at most."""
    seen = []
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and len(set(n for n in seen if n > 0)) < pages:
        with contextlib.suppress(OSError, zlib.error, struct.error, IndexError):
            count = lit_pixels(path)
            if not seen or seen[-1] != count:
                seen.append(count)
        time.sleep(0.1)
    return seen


def download_font(snmp, row, number, characters):
    """Font table row `row` made font `number` with font 1's metrics and the glyphs of the given
    characters alone; the lit pixels of each glyph."""
    for column in (4, 5, 6):
        snmp.set(f"{FONTS}.{column}.{row}", "i", snmp.get(f"{FONTS}.{column}.1") or "0")
    snmp.set(f"{FONTS}.2.{row}", "i", str(number), f"{FONTS}.3.{row}", "s", "DOWNLOADED")
    lit = {}
    for c in characters:
        width = snmp.get(f"{CHARACTERS}.2.1.{ord(c)}") or "0"
        bitmap = snmp.octets(f"{CHARACTERS}.3.1.{ord(c)}")
        snmp.set(f"{CHARACTERS}.2.{row}.{ord(c)}", "i", width,
                 f"{CHARACTERS}.3.{row}.{ord(c)}", "x", bitmap.hex())
        lit[c] = sum(bin(byte).count("1") for byte in bitmap)
    return lit


def lit_sign_pixels(path, width, height):
    """The lit pixels of the sign's picture, None while it cannot be read."""
    with contextlib.suppress(OSError, zlib.error, struct.error, IndexError, AssertionError):
        return sum(map(sum, lit_cells(path, width, height)))
    return None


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

        seen = pictures(picture, 60.0)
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

        # Font number 7 in the fourth row, letters only, the default font: a refused keypad
        # press types nothing, so the key's next press types its next letter after the last.
        lit = download_font(snmp, 4, 7, "ABCDEFGHIJKLMNOPQRSTUVWXYZ")
        snmp.set(DEFAULT_FONT, "i", "7")
        press(tmux, "3")  # do not run
        check(screen.until(lambda rows: rows[0] == "MESSAGE CONTROL") is not None,
              "do not run: message control", screen.rows())
        press(tmux, "4")
        check(screen.until(lambda rows: rows[0] == "CREATE MESSAGE") is not None,
              "4: the editor", screen.rows())
        press(tmux, "2")
        rows = screen.until(lambda rows: rows[6] == NO_GLYPH)
        check(rows is not None and rows[2] == "", "2 refused: font 7 has no digits",
              screen.rows())
        press(tmux, "2", "8")
        rows = screen.until(lambda rows: rows[2] == "A" and rows[6] == NO_GLYPH)
        check(rows is not None, "2 again types A in font 7; 8 refused", screen.rows())
        press(tmux, "8")
        rows = screen.until(lambda rows: rows[2] == "AT" and rows[6] == "")
        check(rows is not None, "8 again types T after the A, never over it", screen.rows())
        press(tmux, "Right", "8")
        rows = screen.until(lambda rows: rows[2] == "AT" and rows[6] == NO_GLYPH)
        check(rows is not None, "Right, 8: refused again", screen.rows())
        panel_picture = os.path.join(board, "panel", "latest.png")
        check(png_shows_panel(screen.panel, panel_picture) is not None,
              "panel/latest.png shows the reason on row 7")
        press(tmux, "Up")
        rows = screen.until(lambda rows: rows[2] == "AT" and rows[6] == "")
        check(rows is not None, "Up clears row 7", screen.rows())
        number = save(tmux, screen)
        press(tmux, "1")
        multi = snmp.get(f"{ENTRY}.3.{CHANGEABLE}.{number}") or ""
        check(re.fullmatch(r"\[pt\d+o\d+\]\[jp\d\]\[jl\d\]\[fo7\]AT", multi) is not None,
              "the message reads the default tags in font 7, then AT", multi)
        check(snmp.get(f"{ENTRY}.9.{CHANGEABLE}.{number}") == VALID,
              "the font 7 message is valid", snmp.get(f"{ENTRY}.9.{CHANGEABLE}.{number}"))
        height = int(snmp.get(SIGN_HEIGHT) or "0")
        wanted = lit["A"] + lit["T"]
        deadline = time.monotonic() + 10
        shown = None
        while shown != wanted and time.monotonic() < deadline:
            shown = lit_sign_pixels(picture, WIDTH, height)
            time.sleep(0.2)
        check(shown == wanted, "frames/latest.png lights font 1's A and T", (shown, wanted))

        # A full last page: keypad 2 puts a character past it, which is refused, so 2 again
        # types A as a new character, refused too, never over the last 2.
        snmp.set(DEFAULT_FONT, "i", "1")
        check(screen.until(lambda rows: rows[0] == "MESSAGE CONTROL") is not None,
              "run: message control", screen.rows())
        press(tmux, "4")
        check(screen.until(lambda rows: rows[0] == "CREATE MESSAGE") is not None,
              "4: the editor in font 1", screen.rows())
        tmux.keys("Tab")
        check(tmux.wait_for("keyboard mode") is not None, "Tab: keyboard mode", tmux.capture())
        for letter in "ABCDE":
            tmux.text(letter)
            tmux.keys("Enter")
            time.sleep(0.3)
        tmux.text(FULL_LINE + "2")
        rows = screen.until(lambda rows: rows[1] == "PAGE: 6/6" and rows[2] == FULL_LINE)
        check(rows is not None, "five pages, then sixteen 2s fill the sixth", screen.rows())
        tmux.keys("Tab")
        check(tmux.wait_for("keypad mode") is not None, "Tab: keypad mode", tmux.capture())
        press(tmux, "2", "2")
        number = save(tmux, screen)
        multi = snmp.get(f"{ENTRY}.3.{CHANGEABLE}.{number}") or ""
        check(re.fullmatch(r"\[pt\d+o\d+\]\[jp\d\]\[jl\d\]\[fo1\]A\[np\]B\[np\]C\[np\]D"
                           r"\[np\]E\[np\]" + FULL_LINE, multi) is not None,
              "keypad 2 twice on a full last page: the saved text keeps its last 2", multi)
        dmsc.kill()

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
