#!/usr/bin/env python3
"""The panel in French, end to end: a fresh dmsc whose first CONFIG.XML sets the panel language
object to 2, panelsim attached in tmux with the Canadian French keyboard, Debian's
snmpget/snmpset as the central system.
- the status screen reads "MODE A DISTANCE - SESSION FERMEE" with a 24-hour clock, in panelsim's
  text grid too, and panel/latest.png is the panel's picture;
- `:local` gives "M.D.PASSE:" and "MODE LOCAL - SESSION FERMEE"; the factory PIN opens
  "** BIENVENUE AU MENU PRINCIPAL **" with the French titles of its lists;
- CONFIGURATION > CONFIGURATION DE L'ENSEIGNE > CHANGER LA DATE ET L'HEURE: the wizard's French
  choices, then the date typed year/month/day and a 24-hour time ("HEURE:"), saved into
  globalTime;
- CREATION DE MESSAGE (on a sign made 144 pixels wide by the first CONFIG.XML): an E acute
  typed on the French keyboard (Shift and the key that is '/' on a US keyboard) is refused, as
  the built-in font has no glyph for it: row 3 stays empty and row 7 reads "CARACTERE ABSENT DE
  LA POLICE". TRAVAUX typed next clears row 7, is saved ("1) ENREGISTRER DANS n") and run
  ("1) AFFICHAGE CONTINU"): frames/latest.png shows seven glyphs, and over SNMP the message
  reads the editor's tags and TRAVAUX, its owner "EDITEUR LOCAL";
- a restart requested over SNMP leaves "REINITIALISATION" on the panel while the board restarts,
  and the restarted panel is French again."""
import calendar
import contextlib
import re
import struct
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from panel_link import png_shows_panel  # noqa: E402
from panel_maintenance import open_entry  # noqa: E402
from panel_messages import Snmp, lit_cells  # noqa: E402
from panel_screens import (attach_panelsim, check, panel_arguments, start_board,  # noqa: E402
                           summary)
from dmsc_process import free_offset  # noqa: E402

MAIN_MENU = "** BIENVENUE AU MENU PRINCIPAL **"
SYSTEM_CONFIGURATION = "CONFIGURATION DE L'ENSEIGNE"
DATE_AND_TIME = "CHANGER LA DATE ET L'HEURE"
EDITOR = "CREATION DE MESSAGE"
MESSAGE_CONTROL = "COMMANDE DE MESSAGES"
GLOBAL_TIME = "1.3.6.1.4.1.1206.4.2.6.3.1.0"
TIME_ZONE = "1.3.6.1.4.1.1206.4.2.6.3.5.0"  # controllerStandardTimeZone
SW_RESET = "1.3.6.1.4.1.1206.4.2.3.6.2.0"  # dmsSWReset
CONTROL_MODE = "1.3.6.1.4.1.1206.4.2.3.6.1.0"
ENTRY = "1.3.6.1.4.1.1206.4.2.3.5.8.1"  # dmsMessageEntry
CHANGEABLE = 3
SIGN_WIDTH, SIGN_HEIGHT = 144, 16
NO_GLYPH = "CARACTERE ABSENT DE LA POLICE"


def seed_config(args, board):
    config = os.path.join(board, "config.xml")
    with open(config, "w") as f:
        f.write("<!-- CONFIG.XML Q2 V2.0 -->\npanelLanguage[0000]:XXXX,2\n"
                f"vmsSignWidthPixels[0000]:XXXX,{SIGN_WIDTH:X}\n")
    subprocess.run([args.flashdump, board, "add", "CONFIG.XML", config, "p"], check=True,
                   capture_output=True)


def picture_matches(panel, path):
    """panel/latest.png shows what the panel shows."""
    return png_shows_panel(panel, path) is not None


def glyphs(path):
    """The glyphs of a line of text on the sign's picture: runs of columns with a lit pixel."""
    with contextlib.suppress(OSError, zlib.error, struct.error, IndexError, AssertionError):
        cells = lit_cells(path, SIGN_WIDTH, SIGN_HEIGHT)
        lit = [any(row[x] for row in cells) for x in range(SIGN_WIDTH)]
        return sum(1 for x in range(SIGN_WIDTH) if lit[x] and (x == 0 or not lit[x - 1]))
    return None


def until_value(what, timeout=10.0):
    deadline = time.monotonic() + timeout
    value = None
    while time.monotonic() < deadline:
        value = what()
        if value:
            return value
        time.sleep(0.2)
    return value


def main():
    args = panel_arguments(__doc__, flashdump=True)

    with contextlib.ExitStack() as stack:
        board = tempfile.mkdtemp(prefix="dms-panel-french-e2e-")
        stack.callback(shutil.rmtree, board, ignore_errors=True)
        seed_config(args, board)
        offset = free_offset()
        started = start_board(args, board, stack, offset)
        if started is None:
            return 1
        dmsc, panel, screen = started
        tmux = attach_panelsim(args, board, stack, "--layout", "fr")
        snmp = Snmp(args.snmpbin, 161 + offset)

        # The status screen.
        status = screen.until(lambda rows: rows[7] == "MODE A DISTANCE - SESSION FERMEE", 30)
        check(status is not None, "the status screen in French", screen.rows())
        clock = status[5] if status else ""
        check(len(clock) == 19 and clock[2] == ":" and clock[8] == " " and "M " not in clock,
              "row 6: a 24-hour clock", clock)
        check(tmux.wait_for("MODE A DISTANCE - SESSION FERMEE") is not None,
              "panelsim shows it", tmux.capture())
        picture = os.path.join(board, "panel", "latest.png")
        check(picture_matches(panel, picture), "panel/latest.png is the French status screen")

        # Log in; the main menu.
        tmux.keys(":local", "Enter")
        local = screen.until(lambda rows: rows[3].startswith("M.D.PASSE:"))
        check(local is not None and local[7] == "MODE LOCAL - SESSION FERMEE",
              "local mode: M.D.PASSE: and MODE LOCAL - SESSION FERMEE", screen.rows())
        tmux.keys("0")
        time.sleep(0.3)
        tmux.keys("Enter")
        menu = screen.until(lambda rows: rows[0] == MAIN_MENU)
        check(menu is not None and menu[7] == "MODE LOCAL - ESC POUR FERMER LA SESSION" and
              "1) COMMANDE DE MESSAGES" in menu and "4) CONFIGURATION" in menu,
              "the PIN opens the French main menu", menu or screen.rows())
        check(tmux.wait_for("BIENVENUE AU MENU PRINCIPAL") is not None, "panelsim shows it",
              tmux.capture())
        check(picture_matches(panel, picture), "panel/latest.png is the French main menu")

        # The date and time: year/month/day, 24 hours.
        snmp.until(CONTROL_MODE, "2", 30)
        open_entry(screen, "CONFIGURATION", "main menu")
        check(screen.until(lambda rows: rows[0] == "CONFIGURATION") is not None,
              "CONFIGURATION", screen.rows())
        open_entry(screen, SYSTEM_CONFIGURATION, "configuration")
        check(screen.until(lambda rows: rows[0] == SYSTEM_CONFIGURATION) is not None,
              SYSTEM_CONFIGURATION, screen.rows())
        open_entry(screen, DATE_AND_TIME, "system configuration")
        zones = screen.until(lambda rows: "1) EST" in rows and "2) CENTRE" in rows)
        check(zones is not None, "the time zones in French", screen.rows())
        screen.press("1")
        dst = screen.until(lambda rows: "1) DESACTIVE" in rows)
        check(dst is not None, "daylight saving: DESACTIVE, ACTIVE", screen.rows())
        screen.press("1")
        form = screen.until(lambda rows: rows[0] == DATE_AND_TIME and
                            rows[3] == "DATE: AAAA/MM/JJ")
        check(form is not None and form[4].startswith("HEURE:"), "the French date form",
              form or screen.rows())
        screen.press(*"20260315", *"1745")
        typed = screen.until(lambda rows: rows[3] == "DATE: 2026/03/15" and
                             rows[4] == "HEURE: 17:45" and
                             rows[6] == "APPUYER SUR ENTER POUR ENREGISTRER")
        check(typed is not None, "2026/03/15 17:45 typed", screen.rows())
        screen.press("enter")
        check(screen.until(lambda rows: rows[0] == SYSTEM_CONFIGURATION) is not None,
              "Enter saves", screen.rows())
        # Eastern standard time: UTC is five hours on.
        expected = calendar.timegm((2026, 3, 15, 22, 45, 0))
        read = snmp.get(GLOBAL_TIME)
        check(read is not None and 0 <= int(read) - expected < 120 and
              snmp.get(TIME_ZONE) == "-18000", "globalTime from the French form",
              (read, expected))
        screen.press("esc", "esc")

        # The French keyboard in the editor.
        open_entry(screen, MESSAGE_CONTROL, "main menu")
        screen.until(lambda rows: rows[0] == MESSAGE_CONTROL)
        open_entry(screen, EDITOR, "message control")
        check(screen.until(lambda rows: rows[0] == EDITOR) is not None, EDITOR, screen.rows())
        tmux.keys("Tab")
        check(tmux.wait_for("keyboard mode") is not None, "Tab: keyboard mode", tmux.capture())
        # A letter the built-in font lacks: refused, and row 7 says why.
        tmux.text("É")
        refused = screen.until(lambda rows: rows[6] == NO_GLYPH)
        check(refused is not None and refused[2] == "",
              "É is refused: the font has no glyph for it", refused or screen.rows())
        # A text the font has: typed, saved and run.
        tmux.text("TRAVAUX")
        typed = screen.until(lambda rows: rows[2] == "TRAVAUX")
        check(typed is not None and typed[6] == "", "TRAVAUX typed, row 7 clear again",
              typed or screen.rows())
        tmux.keys("Tab")
        tmux.wait_for("keypad mode")
        screen.press("esc")
        saving = screen.until(lambda rows: rows[1].startswith("1) ENREGISTRER DANS "))
        slot = re.fullmatch(r"1\) ENREGISTRER DANS (\d+)", saving[1]) if saving else None
        check(slot is not None, "Esc: the save screen", saving or screen.rows())
        screen.press("1")
        check(screen.until(lambda rows: rows[1] == "1) AFFICHAGE CONTINU") is not None,
              "saved: the run options", screen.rows())
        screen.press("1")
        screen.until(lambda rows: rows[0] == MESSAGE_CONTROL)
        frame = os.path.join(board, "frames", "latest.png")
        seen = until_value(lambda: glyphs(frame) == 7, 20)
        check(seen, "frames/latest.png shows seven glyphs", glyphs(frame))
        if slot is not None:
            number = slot.group(1)
            multi = snmp.get(f"{ENTRY}.3.{CHANGEABLE}.{number}") or ""
            check(re.fullmatch(r"(\[[a-z]+[0-9o]*\])+TRAVAUX", multi) is not None,
                  "the message reads the editor's tags and TRAVAUX", multi)
            check(snmp.get(f"{ENTRY}.4.{CHANGEABLE}.{number}") == "EDITEUR LOCAL",
                  "its owner: EDITEUR LOCAL", snmp.get(f"{ENTRY}.4.{CHANGEABLE}.{number}"))

        # The shut-down screen of a restart.
        snmp.set(SW_RESET, "i", "1")
        check(panel.wait("REINITIALISATION", 20000), "a restart shows REINITIALISATION")
        check(screen.until(lambda rows: rows[7] == "MODE A DISTANCE - SESSION FERMEE", 60)
              is not None, "the restarted panel is French again", screen.rows())
        dmsc.kill()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
