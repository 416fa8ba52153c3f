#!/usr/bin/env python3
"""The sign on the panel end to end: a fresh dmsc (the simulated panel on UART 1), panelsim
attached in tmux, Debian's snmpget/snmpset as the central system.
- changeable message 4 is made valid over SNMP and activated by its code: frames/latest.png
  shows it and matches multi2png --scale 1 of the same text at the sign's size, lit pixel for
  lit pixel;
- at the panel (local mode, administrator PIN) "CURRENT DISPLAY" mirrors the sign: the LCD
  (read through panel.sock, and on panel/latest.png) shows the sign's lit pixels where the
  sign's size places them, centred and framed;
- the mirror follows the sign when a central activation replaces the message;
- Enter shows the message's MULTI text, Escape the mirror again, Escape leaves it;
- MESSAGE CONTROL > "PREVIEW A MESSAGE", 4, Enter: the preview of message 4 shows the lit pixels
  of multi2png --scale 1 of its text, centred and framed as the sign's size places them."""
import argparse
import contextlib
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dmsc_process import free_offset  # noqa: E402
from panel_screens import Snmp, attach_panelsim, check, failures, start_board  # noqa: E402
from sign_picture import png_pixels  # noqa: E402

DMS = "1.3.6.1.4.1.1206.4.2.3"
ENTRY = DMS + ".5.8.1"
ACTIVATE = DMS + ".6.3.0"
ACTIVATE_ERROR = DMS + ".6.17.0"
SIGN_HEIGHT = DMS + ".2.3.0"
SIGN_WIDTH = DMS + ".2.4.0"
PANEL_WIDTH, PANEL_HEIGHT = 240, 64
LED_CELL = 8  # frames/latest.png pixels per LED
SIGN = (32, 96)  # height, width: 4 lines of 12 modules of 8 x 8


def lit_grid(path, cell=1):
    """The picture's lit pixels (each a cell of cell x cell picture pixels, read at its centre)
    as rows of booleans, or None while it cannot be read."""
    try:
        width, height, rows = png_pixels(path)
    except Exception:  # noqa: BLE001 - the writer may be replacing the file
        return None
    middle = cell // 2
    return [[any(rows[y * cell + middle][3 * (x * cell + middle):3 * (x * cell + middle) + 3])
             for x in range(width // cell)] for y in range(height // cell)]


def panel_grid(panel):
    """The LCD's shown picture (64 rows of 240 pixels) through the control socket."""
    packed = panel.picture()
    return [[bool(packed[y * 30 + x // 8] & (0x80 >> (x % 8))) for x in range(PANEL_WIDTH)]
            for y in range(PANEL_HEIGHT)]


def panel_png_grid(path):
    """The LCD pixels as panel/latest.png draws them (a dot of 4 inside a border of 8)."""
    try:
        width, height, rows = png_pixels(path)
    except Exception:  # noqa: BLE001
        return None
    grid = []
    for y in range(PANEL_HEIGHT):
        row = rows[8 + 4 * y + 1]
        grid.append([row[3 * (8 + 4 * x + 1) + 1] < 0x40 for x in range(PANEL_WIDTH)])
    return grid


def placement(height, width):
    """(LCD column, LCD row, first sign column, columns shown) of the left end."""
    top = (PANEL_HEIGHT - height) // 2 if height <= PANEL_HEIGHT else 0
    if width < PANEL_WIDTH:
        return (PANEL_WIDTH - width) // 2, top, 0, width
    if width == PANEL_WIDTH:
        return 0, top, 0, width
    return 1, top, 0, PANEL_WIDTH - 1


def mismatches(sign, lcd, height, width):
    x0, y0, first, columns = placement(height, width)
    return [(x, y) for y in range(height) for x in range(columns)
            if sign[y][first + x] != lcd[y0 + y][x0 + x]]


def until(fn, timeout=10.0):
    deadline = time.monotonic() + timeout
    value = None
    while time.monotonic() < deadline:
        value = fn()
        if value:
            return value
        time.sleep(0.2)
    return value


def open_entry(screen, menu, title):
    """Presses the number of the menu's entry title; False when the menu has none."""
    entry = next((row.split(")")[0] for row in (menu or []) if row.endswith(") " + title)), None)
    check(entry is not None, f"the main menu lists {title}", menu)
    if entry is not None:
        screen.press(entry)
    return entry is not None


def store_message(snmp, number, text):
    snmp.set(f"{ENTRY}.9.3.{number}", "i", "6")
    until(lambda: snmp.get(f"{ENTRY}.9.3.{number}") == "2", 10)
    snmp.set(f"{ENTRY}.3.3.{number}", "s", text)
    snmp.set(f"{ENTRY}.9.3.{number}", "i", "7")
    check(until(lambda: snmp.get(f"{ENTRY}.9.3.{number}") == "4", 10),
          f"changeable {number} is valid")
    crc = snmp.get(f"{ENTRY}.5.3.{number}")
    return int(crc) if crc and crc.isdigit() else 0


def activate(snmp, number, crc):
    code = (b"\xFF\xFF\xFF\x03" + number.to_bytes(2, "big") + crc.to_bytes(2, "big") +
            b"\x7F\x00\x00\x01")
    snmp.set(ACTIVATE, "x", code.hex())
    check(snmp.get(ACTIVATE_ERROR) == "2", f"changeable {number} activated")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--dmsc", required=True)
    parser.add_argument("--panelsim", required=True)
    parser.add_argument("--multi2png", required=True)
    parser.add_argument("--flashdump", required=True)
    parser.add_argument("--snmpbin", required=True, help="directory of snmpget and snmpset")
    args = parser.parse_args()

    with contextlib.ExitStack() as stack:
        board = tempfile.mkdtemp(prefix="dms-panel-preview-e2e-")
        stack.callback(shutil.rmtree, board, ignore_errors=True)
        # The sign's size from a CONFIG.XML seeded before the first start.
        seed = os.path.join(board, "seed.xml")
        with open(seed, "w") as f:
            f.write("<!-- CONFIG.XML Q2 V2.0 -->\n"
                    f"vmsSignHeightPixels[0000]:XXXX,{SIGN[0]:X}\n"
                    f"vmsSignWidthPixels[0000]:XXXX,{SIGN[1]:X}\n")
        subprocess.run([args.flashdump, board, "add", "CONFIG.XML", seed, "p"], check=True,
                       capture_output=True)
        offset = free_offset()
        started = start_board(args, board, stack, offset)
        if started is None:
            return 1
        dmsc, panel, screen = started
        tmux = attach_panelsim(args, board, stack)
        check(screen.until(lambda rows: rows[7] == "REMOTE MODE - LOGGED OUT", 30) is not None,
              "the status screen")
        snmp = Snmp(args.snmpbin, 161 + offset)
        until(lambda: snmp.get(SIGN_HEIGHT) is not None, 60)
        check((snmp.get(SIGN_HEIGHT), snmp.get(SIGN_WIDTH)) == (str(SIGN[0]), str(SIGN[1])),
              "the seeded CONFIG.XML makes the sign 96 x 32")
        height, width = SIGN

        # Message 4 over SNMP, on the sign.
        text = "[jl2]AB[jl3]MID[jl4]YZ"
        crc = store_message(snmp, 4, text)
        activate(snmp, 4, crc)
        frame_path = os.path.join(board, "frames", "latest.png")
        sign = until(lambda: (lambda g: g if g and any(any(r) for r in g) else None)(
            lit_grid(frame_path, LED_CELL)), 15)
        check(sign is not None and len(sign) == height and len(sign[0]) == width,
              f"frames/latest.png shows message 4 at {width} x {height}")
        if sign is None:
            return 1
        out = os.path.join(board, "multi2png")
        done = subprocess.run([args.multi2png, "--width", str(width), "--height", str(height),
                               "--colour", "rgb", "--scale", "1", "--out", out, text],
                              capture_output=True, text=True)
        pages = sorted(glob.glob(out + "_p1_f*.png"))
        rendered = lit_grid(pages[0]) if done.returncode == 0 and pages else None
        check(rendered == sign, "multi2png --scale 1 of the text shows the sign's lit pixels",
              done.stderr)

        # The current display at the panel mirrors the sign.
        tmux.keys(":local", "Enter")
        screen.until(lambda rows: rows[3].startswith("PASSWORD:"))
        tmux.keys("0", "Enter")
        menu = screen.until(lambda rows: rows[0] == "** WELCOME TO THE MAIN MENU **")
        if not open_entry(screen, menu, "CURRENT DISPLAY"):
            return 1
        check(screen.until(lambda rows: rows[0] == "CURRENT DISPLAY") is not None or
              height >= 48, "CURRENT DISPLAY opens", screen.rows())
        lcd = until(lambda: (lambda g: g if not mismatches(sign, g, height, width) else None)(
            panel_grid(panel)), 10)
        check(lcd is not None, "the LCD shows the sign lit pixel for lit pixel",
              mismatches(sign, panel_grid(panel), height, width)[:10])
        png = until(lambda: (lambda g: g if g and not mismatches(sign, g, height, width)
                             else None)(panel_png_grid(os.path.join(board, "panel",
                                                                    "latest.png"))), 10)
        check(png is not None, "panel/latest.png shows the sign lit pixel for lit pixel")
        x0, y0, _, columns = placement(height, width)
        if lcd is not None and width < PANEL_WIDTH and height < PANEL_HEIGHT:
            check(all(lcd[y][x0 - 1] and lcd[y][x0 + columns] for y in range(y0, y0 + height)),
                  "the image is framed")

        # A central activation replaces the message: the mirror follows.
        crc5 = store_message(snmp, 5, "[jl3]STOP")
        activate(snmp, 5, crc5)
        sign5 = until(lambda: (lambda g: g if g and g != sign and any(any(r) for r in g)
                               else None)(lit_grid(frame_path, LED_CELL)), 15)
        check(sign5 is not None, "the sign shows message 5")
        if sign5 is not None:
            check(until(lambda: not mismatches(sign5, panel_grid(panel), height, width), 10),
                  "the mirror follows the sign")

        # Enter: the MULTI text of the message on the sign; Escape: the mirror again.
        screen.press("enter")
        multi = screen.until(lambda rows: rows[0] == "MULTI MESSAGE STRING")
        check(multi is not None and multi[1] == "[jl3]STOP" and multi[7] == "",
              "Enter shows the MULTI text", multi)
        screen.press("esc")
        check(screen.until(lambda rows: rows[0] == "CURRENT DISPLAY") is not None or height >= 48,
              "Escape: the current display again", screen.rows())
        if sign5 is not None:
            check(until(lambda: not mismatches(sign5, panel_grid(panel), height, width), 10),
                  "mirroring again")
        screen.press("esc")
        menu = screen.until(lambda rows: rows[0] == "** WELCOME TO THE MAIN MENU **")
        check(menu is not None, "Escape leaves it")

        # The preview of message 4 through message control: the same lit pixels as multi2png,
        # placed and framed as on the current display.
        if not open_entry(screen, menu, "MESSAGE CONTROL"):
            return 1
        control = screen.until(lambda rows: rows[0] == "MESSAGE CONTROL")
        check(control is not None and "2) PREVIEW A MESSAGE" in control,
              "message control offers the preview", control)
        screen.press("2")
        check(screen.until(lambda rows: rows[0] == "PREVIEW A MESSAGE") is not None,
              "the preview list", screen.rows())
        screen.press("4")
        check(screen.until(lambda rows: any(row.startswith("*004)") for row in rows))
              is not None, "typing 4 marks its line", screen.rows())
        screen.press("enter")
        check(screen.until(lambda rows: rows[0] == "PREVIEW MESSAGE FRAME 1/1") is not None,
              "the preview of message 4, page 1 of 1", screen.rows())
        preview = until(lambda: (lambda g: g if rendered and not mismatches(
            rendered, g, height, width) else None)(panel_grid(panel)), 10)
        check(preview is not None, "the preview shows multi2png's lit pixels where the sign's "
              "size puts them", rendered and mismatches(rendered, panel_grid(panel), height,
                                                        width)[:10])
        if preview is not None:
            check(all(preview[y][x0 - 1] and preview[y][x0 + columns]
                      for y in range(y0, y0 + height)) and
                  all(preview[y0 - 1][x] and preview[y0 + height][x]
                      for x in range(x0, x0 + columns)), "the preview is framed")
            outside = [(x, y) for y in range(y0 + height + 1, PANEL_HEIGHT)
                       for x in range(PANEL_WIDTH) if preview[y][x]]
            check(not outside, "nothing lit below the frame", outside[:10])
        screen.press("enter")
        check(screen.until(lambda rows: rows[0] == "MESSAGE CONTROL") is not None,
              "Enter on the last page: back on message control", screen.rows())
        dmsc.kill()

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
