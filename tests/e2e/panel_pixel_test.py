#!/usr/bin/env python3
"""The pixel test at the panel end to end: a fresh dmsc (the simulated panel on UART 1), panelsim
attached in tmux, Debian's snmpget as the central system.
- dead LEDs are written into the board's sign-faults file (with a line it ignores);
- at the panel (local mode, the administrator PIN) DIAGNOSTICS > PIXEL TEST ACTIVATION > CONFIRM
  runs the test; "PIXEL TEST RESULTS" lists its screens once it has ended;
- the picture lights the failed pixels where they were injected, inside the sign's frame, on the
  panel and in panel/latest.png; the list names each one with its module and kind;
- pixelFailureTableNumRows and dmsPixelFailureTestRows over SNMP agree with the list;
- "*** SYSTEM ERRORS ***" offers the picture and the list; CLEAR PIXEL TEST RESULTS > CONFIRM
  removes the failures (SNMP reads 0, the picture shows none)."""
import contextlib
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from panel_link import Panel, Tmux, png_shows_panel  # noqa: E402
from panel_screens import (Screen, Snmp, check, panel_arguments, start_controller,  # noqa: E402
                           summary)

SIGN_HEIGHT = "1.3.6.1.4.1.1206.4.2.3.2.3.0"  # vmsSignHeightPixels
SIGN_WIDTH = "1.3.6.1.4.1.1206.4.2.3.2.4.0"  # vmsSignWidthPixels
TABLE_ROWS = "1.3.6.1.4.1.1206.4.2.3.9.7.2.0"  # pixelFailureTableNumRows
TEST_ROWS = "1.3.6.1.4.1.1206.4.2.3.9.7.19.0"  # dmsPixelFailureTestRows
# Dead LEDs: (column, row) from 1, as the failure table counts them.
DEAD = [(3, 2), (20, 10)]
RESULTS = ["1) PIXEL TEST RESULTS BITMAP", "2) PIXEL TEST RESULTS LIST",
           "3) CLEAR PIXEL TEST RESULTS"]


def lit(picture, x, y):
    return picture[y * 30 + x // 8] & (0x80 >> (x % 8)) != 0


def lit_count(picture, left, top, right, bottom):
    """Lit pixels strictly inside the frame."""
    return sum(1 for y in range(top + 1, bottom) for x in range(left + 1, right)
               if lit(picture, x, y))


def main():
    args = panel_arguments(__doc__)

    with contextlib.ExitStack() as stack:
        started = start_controller(args.dmsc, stack, "dms-panel-pixel-e2e-")
        if started is None:
            return 1
        board, offset, dmsc = started
        with open(os.path.join(board, "sign-faults"), "w") as f:
            f.write("# injected by the test\n")
            for column, row in DEAD:
                f.write(f"dead {column} {row} red\n")
            f.write("dead 0 1\n")
        panel = Panel(os.path.join(board, "panel.sock"), timeout=30)
        screen = Screen(panel)
        tmux = Tmux(f"{args.panelsim} --board {board} --text")
        stack.callback(tmux.close)
        check(tmux.wait_for("keypad mode") is not None, "panelsim attaches", tmux.capture())
        check(screen.until(lambda rows: rows[7] == "REMOTE MODE - LOGGED OUT", 30) is not None,
              "the status screen", screen.rows())
        snmp = Snmp(args.snmpbin, 161 + offset)
        deadline = time.monotonic() + 60
        while snmp.get(SIGN_HEIGHT) is None and time.monotonic() < deadline:
            time.sleep(0.5)
        height, width = int(snmp.get(SIGN_HEIGHT)), int(snmp.get(SIGN_WIDTH))

        tmux.keys(":local", "Enter")
        screen.until(lambda rows: rows[3].startswith("PASSWORD:"))
        tmux.keys("0", "Enter")
        check(screen.until(lambda rows: rows[0] == "** WELCOME TO THE MAIN MENU **") is not None,
              "the administrator PIN opens the main menu", screen.rows())
        screen.press("2")
        diagnostics = screen.until(lambda rows: rows[0] == "DIAGNOSTICS")
        check(diagnostics is not None and diagnostics[5] == "5) PIXEL TEST ACTIVATION",
              "DIAGNOSTICS lists the activation", diagnostics)
        screen.press("5")
        check(screen.until(lambda rows: rows[0] == "PIXEL TEST ACTIVATION" and
                           rows[1] == "1) CONFIRM" and rows[2] == "2) CANCEL") is not None,
              "PIXEL TEST ACTIVATION: CONFIRM or CANCEL", screen.rows())
        screen.press("1")
        results = screen.until(lambda rows: rows[0] == "PIXEL TEST RESULTS" and
                               rows[1:4] == RESULTS, 30)
        check(results is not None, "the test ends and PIXEL TEST RESULTS lists its screens",
              screen.rows())

        # The picture: the sign framed in the middle of the panel, the dead LEDs lit.
        screen.press("1")
        count = f"{len(DEAD)} ERRORS!"
        shown = screen.until(lambda rows: rows[0] == "PIXEL TEST RESULTS BITMAP" and
                             rows[7] == count)
        check(shown is not None, f"the picture counts {count}", screen.rows())
        top, left = (64 - height) // 2, (240 - width) // 2
        png = os.path.join(board, "panel", "latest.png")
        picture = png_shows_panel(panel, png, lambda p: all(
            lit(p, left + c - 1, top + r - 1) for c, r in DEAD))
        check(picture is not None, "panel/latest.png lights the dead LEDs where injected")
        if picture is not None:
            check(lit(picture, left - 1, top - 1) and lit(picture, left + width, top + height),
                  "inside the sign's frame")
            check(lit_count(picture, left - 1, top - 1, left + width, top + height) == len(DEAD),
                  "and nothing else inside it")

        # Enter: the list names them.
        screen.press("enter")
        listed = screen.until(lambda rows: rows[0] == "PIXEL TEST RESULTS LIST")
        check(listed is not None, "Enter on the picture opens the list", screen.rows())
        for (column, row), line in zip(DEAD, (listed or [""] * 8)[1:]):
            module = f"[{(column - 1) // 8 + 1},{(row - 1) // 8 + 1}]"
            check(line.startswith(f"[{column},{row}] module:{module}", 3) and
                  line.endswith("STUCK OFF"), f"the list names [{column},{row}]", line)
        check(snmp.get(TABLE_ROWS) == str(len(DEAD)) and snmp.get(TEST_ROWS) == str(len(DEAD)),
              "pixelFailureTableNumRows and dmsPixelFailureTestRows agree",
              (snmp.get(TABLE_ROWS), snmp.get(TEST_ROWS)))

        # The system errors offer the picture and the list while failures exist.
        screen.press("esc", "esc", "esc")
        menu = screen.until(lambda rows: rows[0] == "** WELCOME TO THE MAIN MENU **")
        check(menu is not None and "6) *** SYSTEM ERRORS ***" in menu,
              "the main menu offers the system errors", menu)
        screen.press("6")
        errors = screen.until(lambda rows: rows[0] == "*** SYSTEM ERRORS ***")
        check(errors is not None and "PIXEL TEST RESULTS BITMAP" in " ".join(errors) and
              "PIXEL TEST RESULTS LIST" in " ".join(errors),
              "*** SYSTEM ERRORS *** lists the picture and the list", errors)

        # Clear.
        screen.press("esc", "2", "6")
        check(screen.until(lambda rows: rows[0] == "PIXEL TEST RESULTS" and
                           rows[1:4] == RESULTS) is not None, "back on PIXEL TEST RESULTS",
              screen.rows())
        screen.press("3")
        check(screen.until(lambda rows: rows[0] == "CLEAR PIXEL TEST RESULTS") is not None,
              "CLEAR PIXEL TEST RESULTS", screen.rows())
        screen.press("1")
        check(screen.until(lambda rows: rows[0] == "PIXEL TEST RESULTS") is not None,
              "CONFIRM returns to the results", screen.rows())
        deadline = time.monotonic() + 60
        while snmp.get(TEST_ROWS) != "0" and time.monotonic() < deadline:
            time.sleep(0.3)
        check(snmp.get(TEST_ROWS) == "0" and snmp.get(TABLE_ROWS) == "0",
              "the clear removes the failures", (snmp.get(TEST_ROWS), snmp.get(TABLE_ROWS)))
        screen.press("1")
        check(screen.until(lambda rows: rows[0] == "PIXEL TEST RESULTS BITMAP" and
                           rows[7] == "NO ERRORS!") is not None, "the picture: NO ERRORS!",
              screen.rows())
        picture = png_shows_panel(panel, png, lambda p: lit(p, left - 1, top - 1) and
                                lit_count(p, left - 1, top - 1, left + width, top + height) == 0)
        check(picture is not None, "and no failed pixel")
        dmsc.kill()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
