#!/usr/bin/env python3
"""The modem screens end to end: a fresh dmsc at three times real time on a board on the cellular
router's LAN (192.168.13.0/24), its simulated panel with panelsim attached in tmux, and
tools/modemsim.py (an AT&T operator) as the router's AT interface on 127.0.0.1:(2332 + offset).
- logged in with the factory PIN, IP SETTINGS > "MODEM ACTIVATION INTERFACE" > ENABLE restarts the
  controller: the network start-up then creates the modem task, DHCP binds an address on the
  router's LAN;
- "MODEM CONFIGURATION" detects the modem: its model, ESN, operator and phone number show, and the
  simulator checks the detection's commands;
- "1) ACTIVATE MODEM" opens the AT&T screens: APN, user id and password typed on the keyboard;
  the activation runs and the screen shows "SUCCESS", the simulator checking the GSM dialogue
  with the typed account data;
- any key, then "1) EXIT MENU": back on IP SETTINGS."""
import argparse
import contextlib
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dmsc_process import free_offset  # noqa: E402
from modem import Modem, board_on_modem_lan  # noqa: E402
from panel_preview import until  # noqa: E402
from panel_screens import attach_panelsim, check, entries, start_board, summary  # noqa: E402

MAIN = "** WELCOME TO THE MAIN MENU **"
ACCOUNT = {"--apn": "broadband", "--user": "sign", "--account-password": "secret"}
LABELS = ["APN", "USER ID", "USER PASSWORD"]
DHCP_BOUND = b"dhcp_state_changed, new state:5"
MODEM_TASK = b"starting up ethernet modem interface thread"


def log_in(screen, tmux):
    """Local mode and the factory PIN from the status screen: the main menu's rows."""
    if screen.row(8) == "REMOTE MODE - LOGGED OUT":
        tmux.keys(":local", "Enter")
        screen.until(lambda rows: rows[3].startswith("PASSWORD:"))
    tmux.keys("0", "Enter")
    return screen.until(lambda rows: rows[0] == MAIN)


def open_entries(screen, *titles):
    """Opens the entry of each title in turn, by its number on the list shown."""
    for title in titles:
        rows = screen.until(lambda r: any(t.startswith(title) for _, t in entries(r)))
        number = next((n for n, t in entries(rows or []) if t.startswith(title)), None)
        check(number is not None, f"'{title}' is listed", rows or screen.rows())
        if number is None:
            return False
        screen.press(str(number))
    return True


def lan_address(board):
    """The board's bound address when it is on the router's LAN."""
    with open(os.path.join(board, "environment")) as f:
        address = next((line.strip()[6:] for line in f if line.startswith("IPADD=")), "")
    return address if address.startswith("192.168.13.") else ""


def need(ok, what, detail=""):
    """check, and whether the steps that depend on it can go on."""
    check(ok, what, detail)
    return ok


def ip_settings(screen):
    """From the main menu to the second page of IP SETTINGS, where the modem's entries are."""
    if not open_entries(screen, "CONFIGURATION", "COMMUNICATION CONFIGURATION",
                        "ETHERNET CONTROL PORT", "IP SETTINGS"):
        return False
    if not need(screen.until(lambda rows: rows[0] == "IP SETTINGS") is not None, "IP SETTINGS",
                screen.rows()):
        return False
    screen.press("down")
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--dmsc", required=True)
    parser.add_argument("--panelsim", required=True)
    args = parser.parse_args()

    with contextlib.ExitStack() as stack:
        board = tempfile.mkdtemp(prefix="dms-panel-modem-e2e-")
        stack.callback(shutil.rmtree, board, ignore_errors=True)
        board_on_modem_lan(board)
        offset = free_offset()
        modem = Modem(2332 + offset, "--operator", "AT&T 310410",
                      *[item for pair in ACCOUNT.items() for item in pair])
        stack.callback(modem.stop)
        started = start_board(args, board, stack, offset)
        if started is None:
            return summary()
        dmsc, _, screen = started
        tmux = attach_panelsim(args, board, stack)
        check(screen.until(lambda rows: rows[7] == "REMOTE MODE - LOGGED OUT", 30) is not None,
              "the status screen", screen.rows())
        if not need(log_in(screen, tmux) is not None, "the PIN opens the main menu", screen.rows()):
            return summary()

        # Enabling the modem restarts the controller with the modem task.
        if not ip_settings(screen) or not open_entries(screen, "MODEM ACTIVATION INTERFACE"):
            return summary()
        choice = screen.until(lambda rows: rows[0] == "MODEM ACTIVATION INTERFACE")
        check(choice is not None and "2) ENABLE" in choice, "ENABLE is offered", choice)
        screen.press("2")
        if not need(until(lambda: MODEM_TASK in dmsc.tail, 60),
                    "ENABLE restarts the controller, which starts the modem task",
                    dmsc.tail[-2000:].decode(errors="replace")):
            return summary()
        check(screen.until(lambda rows: rows[7].endswith("MODE - LOGGED OUT"), 60) is not None,
              "the panel is up again", screen.rows())
        check(until(lambda: DHCP_BOUND in dmsc.tail and lan_address(board), 30),
              "DHCP binds an address on the router's LAN", lan_address(board))
        if not need(log_in(screen, tmux) is not None, "logged in again", screen.rows()):
            return summary()
        if not ip_settings(screen):
            return summary()
        check(screen.until(lambda rows: any("MODEM ACTIVATION INTERFACE" in row and
                                            "ENABLE" in row.replace("DISABLE", "")
                                            for row in rows)) is not None,
              "the list shows the modem enabled", screen.rows())

        # Detection.
        if not open_entries(screen, "MODEM CONFIGURATION"):
            return summary()
        found = screen.until(lambda rows: rows[0] == "MODEM CONFIGURATION" and
                             rows[5] == "1) ACTIVATE MODEM", 30)
        check(found is not None and found[1] == "MODEM: Raven-E EV-DO" and
              found[2] == "ESN: 0x60250A1C" and found[3].startswith("NETWORK: ATT") and
              found[3].endswith("PHONE#: 5145550123"),
              "detection shows the modem's identity", found or screen.rows())
        check(modem.dialogue(20) == "dialogue detection: 7 commands in order",
              "the detection's commands in order")

        # The AT&T screens, then the activation.
        screen.press("1")
        tmux.keys("Tab")
        check(tmux.wait_for("keyboard mode") is not None, "Tab: keyboard mode", tmux.capture())
        for label, text in zip(LABELS, ACCOUNT.values()):
            check(screen.until(lambda rows: rows[0] == "MODEM CONFIGURATION" and
                               any(row.startswith(label) for row in rows[1:7])) is not None,
                  f"the AT&T screen asks for {label}", screen.rows())
            tmux.text(text)
            check(screen.until(lambda rows: any(text.upper() in row.upper() for row in rows))
                  is not None, f"{label}: the typed text shows", screen.rows())
            tmux.keys("Enter")
            time.sleep(0.3)
        tmux.keys("Tab")
        check(tmux.wait_for("keypad mode") is not None, "Tab: keypad mode", tmux.capture())
        success = screen.until(lambda rows: rows[3] == "SUCCESS", 60)
        check(success is not None and success[5] == "(PLEASE CYCLE SIGN POWER",
              "the activation reaches SUCCESS", screen.rows())
        check(modem.dialogue(20) == "dialogue activation-gsm: 16 commands in order",
              "the GSM dialogue with the typed APN, user id and password")

        screen.press("5")
        after = screen.until(lambda rows: rows[5] == "1) EXIT MENU")
        check(after is not None and after[1] == "MODEM: Raven-E EV-DO",
              "a key: the identity page to leave", screen.rows())
        screen.press("1")
        check(screen.until(lambda rows: rows[0] == "IP SETTINGS") is not None,
              "EXIT MENU: back on IP SETTINGS", screen.rows())
        dmsc.kill()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
