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
- CREATION DE MESSAGE: keys typed on the French keyboard (an e acute, the key that is '/' on a
  US keyboard) are read with the French layout;
- a restart requested over SNMP leaves "REINITIALISATION" on the panel while the board restarts,
  and the restarted panel is French again."""
import calendar
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from panel_link import png_shows_panel  # noqa: E402
from panel_maintenance import open_entry  # noqa: E402
from panel_messages import Snmp  # noqa: E402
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


def seed_config(args, board):
    config = os.path.join(board, "config.xml")
    with open(config, "w") as f:
        f.write("<!-- CONFIG.XML Q2 V2.0 -->\npanelLanguage[0000]:XXXX,2\n")
    subprocess.run([args.flashdump, board, "add", "CONFIG.XML", config, "p"], check=True,
                   capture_output=True)


def picture_matches(panel, path):
    """panel/latest.png shows what the panel shows."""
    return png_shows_panel(panel, path) is not None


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
        tmux.text("ÉTÉ")
        check(screen.until(lambda rows: rows[2] == "ÉTÉ") is not None,
              "the French keyboard types ÉTÉ", screen.rows())
        tmux.keys("Tab")
        tmux.wait_for("keypad mode")
        screen.press("esc", "3")
        screen.until(lambda rows: rows[0] == MESSAGE_CONTROL)

        # The shut-down screen of a restart.
        snmp.set(SW_RESET, "i", "1")
        check(panel.wait("REINITIALISATION", 20000), "a restart shows REINITIALISATION")
        check(screen.until(lambda rows: rows[7] == "MODE A DISTANCE - SESSION FERMEE", 60)
              is not None, "the restarted panel is French again", screen.rows())
        dmsc.kill()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
