#!/usr/bin/env python3
"""The panel's network and peripheral screens end to end: dmsc at three times real time with its
simulated panel, panelsim attached in tmux, Debian's snmp tools as the central system, cansim's
devices on both CAN networks (a light sensor at 0x42004 on the sensor network, a cabinet
temperature sensor at 0x42108 on the control panel's).
- logged in with the factory PIN, "ADD LIGHT": AMBIENT, default address, on the controller's
  sensors: snmpwalk of the peripheral list shows the entry "42004,2" and the console lists the new
  sensor VALID once the board's model has answered it;
- "PERIPHERAL AUTO DETECT": confirmed, the detection completes; the list then holds the devices of
  both networks and "VIEW PERIPHERALS" shows them;
- "IP SETTINGS": controller address 10.0.3.20, gateway 10.0.3.2, marked "*"; leaving the list
  restarts dmsc ("ethernet config changed... rebooting"): the environment and the flash's monrc
  hold the new addresses and snmpget still answers through the forwards;
- a gateway outside the controller's network is stored all the same; after the restart the
  network start-up's fallback (10.0.2.15/24) keeps the controller reachable."""
import argparse
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dmsc_process import Controller, free_offset, telnet_console  # noqa: E402
from panel_link import Panel, Tmux  # noqa: E402
from panel_screens import Screen, entries  # noqa: E402

ADMIN = "quartermaster"
LIST = "1.3.6.1.4.1.1206.3.47.2.15"
SYS_DESCR = "1.3.6.1.2.1.1.1.0"
MAIN = "** WELCOME TO THE MAIN MENU **"

failures = []


def check(ok, what, detail=""):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what + (f": {detail}" if detail else ""))
    return ok


def snmp(tool, port, *args):
    done = subprocess.run([tool, "-v1", "-m", "", "-On", "-Oqv", "-c", ADMIN, "-t", "2", "-r", "2",
                           f"udp:127.0.0.1:{port}", *args], capture_output=True, text=True,
                          timeout=120)
    return done.returncode, done.stdout.strip()


def until(what, timeout, step=0.25):
    deadline = time.monotonic() + timeout
    value = None
    while time.monotonic() < deadline:
        value = what()
        if value:
            return value
        time.sleep(step)
    return value


def listed(port):
    """The descriptors of the peripheral list, as a central system walks it."""
    rc, out = snmp("snmpwalk", port, LIST)
    return [line.strip().strip('"') for line in out.splitlines()] if rc == 0 else []


def console_count(dmsc):
    """How often the console has said the network settings restart the controller."""
    return dmsc.tail.decode(errors="replace").count("ethernet config changed... rebooting")


def environment(board):
    with open(os.path.join(board, "environment")) as f:
        return dict(line.strip().split("=", 1) for line in f if "=" in line)


class Menus:
    """Moves through the lists by the titles of their entries."""

    def __init__(self, screen):
        self.screen = screen

    def open(self, *titles):
        for title in titles:
            rows = self.screen.until(lambda r: any(t.startswith(title) for _, t in entries(r)))
            found = [n for n, t in entries(rows or [])] if rows else []
            number = next((n for n, t in entries(rows) if t.startswith(title)), None) \
                if rows else None
            if not check(number is not None, f"'{title}' is listed", (found, rows)):
                return False
            self.screen.press(str(number))
        return True

    def back_to_main(self):
        for _ in range(8):
            if self.screen.row(1) == MAIN:
                return True
            self.screen.press("esc")
            time.sleep(0.3)
        return self.screen.row(1) == MAIN


def type_address(screen, octets):
    keys = []
    for i, octet in enumerate(octets):
        keys += list(octet)
        if i < 3 and len(octet) < 3:
            keys.append("right")
    screen.press(*keys, "enter")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--dmsc", required=True)
    parser.add_argument("--panelsim", required=True)
    parser.add_argument("--cansim", required=True)
    parser.add_argument("--flashdump", required=True)
    parser.add_argument("--snmpbin", required=True)
    args = parser.parse_args()
    walk = os.path.join(args.snmpbin, "snmpwalk")
    get = os.path.join(args.snmpbin, "snmpget")

    with contextlib.ExitStack() as stack:
        root = tempfile.mkdtemp(prefix="dms-panel-network-e2e-")
        stack.callback(shutil.rmtree, root, ignore_errors=True)
        board = os.path.join(root, "board")
        os.mkdir(board)
        # Telnet on, for the console's peripheral listing.
        seed = os.path.join(root, "config.xml")
        with open(seed, "w") as f:
            f.write("<!-- CONFIG.XML Q2 V2.0 -->\nbrenFeatureSet[0000]:XXXX,1C\n")
        subprocess.run([args.flashdump, board, "add", "CONFIG.XML", seed, "p"], check=True,
                       stdout=subprocess.DEVNULL)
        # The sensor network's device in the board's list; the panel's network exists only
        # while dmsc runs.
        done = subprocess.run([args.cansim, board, "add", "sensor", "light", "42004"],
                              capture_output=True, text=True)
        check(done.returncode == 0, "cansim add sensor light 42004", done.stderr)
        offset = free_offset()
        port = 161 + offset
        dmsc = Controller(args.dmsc, board, "--port-offset", str(offset), "--time-scale", "3")
        stack.callback(dmsc.kill)
        if not check(dmsc.read_until("Launching Thread", 30) is not None, "dmsc starts"):
            return 1
        dmsc.drain()
        done = subprocess.run([args.cansim, board, "add", "panel", "temperature", "42108"],
                              capture_output=True, text=True)
        check(done.returncode == 0, "cansim add panel temperature 42108", done.stderr)
        screen = Screen(Panel(os.path.join(board, "panel.sock"), timeout=30))
        tmux = Tmux(f"{args.panelsim} --board {board} --text")
        stack.callback(tmux.close)
        check(tmux.wait_for("keypad mode") is not None, "panelsim attaches", tmux.capture())
        check(until(lambda: snmp(get, port, SYS_DESCR)[0] == 0, 60), "SNMP answers")
        screen.until(lambda rows: rows[7] == "REMOTE MODE - LOGGED OUT", 30)
        tmux.keys(":local", "Enter")
        screen.until(lambda rows: rows[3].startswith("PASSWORD:"))
        tmux.keys("0")
        time.sleep(0.5)
        tmux.keys("Enter")
        check(screen.until(lambda rows: rows[0] == MAIN) is not None, "the PIN opens the menu",
              screen.rows())
        menus = Menus(screen)

        # A light sensor added at the panel.
        menus.open("CONFIGURATION", "PERIPHERAL CONFIGURATION", "ADD PERIPHERALS", "ADD LIGHT")
        check(screen.until(lambda rows: rows[0] == "ADD LIGHT") is not None, "ADD LIGHT",
              screen.rows())
        screen.press("1")
        screen.until(lambda rows: rows[0] == "SENSOR ADDRESS")
        screen.press("1")
        screen.until(lambda rows: rows[0] == "LOCATION")
        screen.press("1")
        check(screen.until(lambda rows: rows[0] == "ADD PERIPHERALS") is not None,
              "back on ADD PERIPHERALS", screen.rows())
        check(until(lambda: "42004,2" in listed(port), 20), "snmpwalk lists the entry 42004,2",
              listed(port))
        listing = until(lambda: (lambda out: out if "(0x0001) state=VALID" in out else None)(
            telnet_console(23 + offset, ["vms -d peripheral"], ADMIN, wait=10)[0]), 60, 2)
        check(listing is not None, "the console lists the new light sensor VALID", listing)

        # Auto-detection over both networks.
        screen.press("esc")
        menus.open("PERIPHERAL AUTO DETECT")
        check(screen.until(lambda rows: rows[1] == "1) CONFIRM") is not None, "auto detect asks",
              screen.rows())
        screen.press("1")
        done = screen.until(lambda rows: rows[3] == "COMPLETE", 60)
        check(done is not None, "the detection completes", screen.rows())
        screen.press("enter")
        found = until(lambda: (lambda d: d if all(any(x.startswith(f"{c},") for x in d)
                                                  for c in ("42004", "42005", "42105", "42108"))
                               else None)(listed(port)), 20)
        check(found is not None, "the list holds the devices of both networks", listed(port))
        menus.open("VIEW PERIPHERALS")
        view = screen.until(lambda rows: rows[0] == "VIEW PERIPHERALS" and
                            sum("ADDR:" in r for r in rows) >= 4, 30)
        check(view is not None, "VIEW PERIPHERALS shows the detected sensors", screen.rows())

        # A new controller address and gateway.
        check(menus.back_to_main(), "back on the main menu", screen.rows())
        menus.open("CONFIGURATION", "COMMUNICATION CONFIGURATION", "ETHERNET CONTROL PORT",
                   "IP SETTINGS", "CONTROLLER IP ADDRESS")
        screen.until(lambda rows: rows[0] == "CONTROLLER IP ADDRESS")
        type_address(screen, ["10", "0", "3", "20"])
        ip_settings = screen.until(lambda rows: rows[0] == "IP SETTINGS" and
                                   rows[1].endswith("10.0.3.20*"))
        check(ip_settings is not None, "the new address is marked", screen.rows())
        menus.open("CONTROLLER GATEWAY")
        screen.until(lambda rows: rows[0] == "CONTROLLER GATEWAY")
        type_address(screen, ["10", "0", "3", "2"])
        gateway = screen.until(lambda rows: rows[0] == "IP SETTINGS" and
                               any(r.endswith("10.0.3.2*") for r in rows))
        check(gateway is not None, "the new gateway is marked", screen.rows())
        restarts = console_count(dmsc)
        screen.press("esc")
        check(until(lambda: console_count(dmsc) > restarts, 30),
              "leaving IP SETTINGS restarts the controller")
        # The two are saved one after the other: both are waited for in one reading.
        check(until(lambda: environment(board).get("IPADD") == "10.0.3.20", 60),
              "the environment holds the new address", environment(board))
        check(until(lambda: (lambda e: e.get("IPADD") == "10.0.3.20" and
                             e.get("GIPADD") == "10.0.3.2")(environment(board)), 60),
              "and the new gateway", environment(board))
        check(until(lambda: snmp(get, port, SYS_DESCR)[0] == 0, 90),
              "snmpget answers through the forwards after the restart")

        # A gateway the controller's network cannot reach: stored, and the fallback answers.
        check(screen.until(lambda rows: rows[7] == "REMOTE MODE - LOGGED OUT" or
                           rows[7] == "LOCAL MODE - LOGGED OUT", 60) is not None,
              "the panel is up again", screen.rows())
        if screen.row(8) == "REMOTE MODE - LOGGED OUT":
            tmux.keys(":local", "Enter")
            screen.until(lambda rows: rows[3].startswith("PASSWORD:"))
        tmux.keys("0")
        time.sleep(0.5)
        tmux.keys("Enter")
        screen.until(lambda rows: rows[0] == MAIN)
        menus.open("CONFIGURATION", "COMMUNICATION CONFIGURATION", "ETHERNET CONTROL PORT",
                   "IP SETTINGS")
        rows = screen.until(lambda rows: rows[0] == "IP SETTINGS")
        check(rows is not None and rows[1].endswith("10.0.3.20"),
              "the running address is the new one", rows)
        menus.open("CONTROLLER GATEWAY")
        screen.until(lambda rows: rows[0] == "CONTROLLER GATEWAY")
        type_address(screen, ["10", "0", "9", "9"])
        screen.until(lambda rows: rows[0] == "IP SETTINGS")
        restarts = console_count(dmsc)
        screen.press("esc")
        check(until(lambda: console_count(dmsc) > restarts, 30),
              "the unreachable gateway restarts the controller too")
        check(until(lambda: environment(board).get("GIPADD") == "10.0.9.9", 60),
              "it is stored as entered", environment(board))
        check(until(lambda: snmp(get, port, SYS_DESCR)[0] == 0, 90),
              "the fallback address keeps the controller reachable")
        dmsc.kill()
        monrc = os.path.join(root, "monrc")
        subprocess.run([args.flashdump, board, "extract", "monrc", monrc],
                       capture_output=True)
        text = open(monrc, errors="replace").read() if os.path.exists(monrc) else ""
        check("10.0.3.20" in text and "10.0.9.9" in text, "the flash's monrc holds them", text)

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
