#!/usr/bin/env python3
"""The panel manager end to end: dmsc with the simulated panel, panelsim attached in tmux,
Debian's snmpget/snmpset and snmptrapd as the central system (the traps test's agent and trap
daemon), Debian's telnet for the console.
- the panel's switch to local sets dmsControlMode to local and snmptrapd logs trap 14; a central
  override over SNMP logs the panel out ('W'); back to remote gives central control and trap 13;
- with bit 0x10 of brenFeatureSet, `panelsim --remote 127.0.0.1:(15002 + offset)` shows the same
  picture as the panel once connected (a full redraw), and its keys reach the manager (the
  backlight and the key icon on both);
- `vms -d peripheral` over telnet lists the panel manager and is one busy section of the panel
  ('<' and ';' in its trace)."""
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
from traps import (ADMIN, PORT_TRAPS, REMOTE_ADDRESS, REMOTE_PORT, TRAPS_ENTERPRISE,  # noqa: E402
                   TRAPS_GENERIC, Agent, TrapDaemon)

ETHERNET_TRAPS = PORT_TRAPS + "5"
CONTROL_MODE = "1.3.6.1.4.1.1206.4.2.3.6.1.0"
LOCAL, CENTRAL, CENTRAL_OVERRIDE = "2", "4", "5"

failures = []


def check(ok, what, detail=""):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what + (f": {detail}" if detail else ""))


def snmp_set(agent, *args):
    rc, out = agent.run(agent.snmpset, *args)
    check(rc == 0, "snmpset " + " ".join(args), out)


def state_line(tmux):
    return next((line for line in tmux.capture() if "backlight" in line), "")


# Icon 3 (the key) at x 232: a frame is an 8 x 8 bitmap, the erasure a filled rectangle.
KEY_FRAME, KEY_ERASE = "d 232 0 239 7 (8 bytes)", "x 0 232 0 240 8"
KEY_ICON_RUN = " ".join([KEY_FRAME] * 3 + [KEY_ERASE])


def icon_three(trace):
    """The commands of a panel's trace that draw or erase icon 3."""
    return [line for line in trace if line in (KEY_FRAME, KEY_ERASE)]


def until(condition, timeout=15):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.2)
    return False


def next_trap(daemon, timeout=20):
    """The specific number of the next enterprise-specific trap snmptrapd logs."""
    got = daemon.take(1, timeout)
    fields = got[0][1].split("|") if got else []
    return fields[3].lstrip(".") if len(fields) > 3 and fields[2] == "6" else None


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--dmsc", required=True)
    parser.add_argument("--panelsim", required=True)
    parser.add_argument("--flashdump", required=True)
    parser.add_argument("--snmptrapd", required=True)
    parser.add_argument("--snmpbin", required=True, help="directory of snmpget and snmpset")
    args = parser.parse_args()

    with contextlib.ExitStack() as stack:
        board = tempfile.mkdtemp(prefix="dms-panel-manager-e2e-")
        stack.callback(shutil.rmtree, board, ignore_errors=True)
        # The telnet console (0x08) and the remote panel (0x10) on.
        config = os.path.join(board, "config.xml")
        with open(config, "w") as f:
            f.write("<!-- CONFIG.XML Q2 V2.0 -->\nbrenFeatureSet[0000]:XXXX,1C\n")
        subprocess.run([args.flashdump, board, "add", "CONFIG.XML", config, "p"], check=True,
                       capture_output=True)
        offset = free_offset()
        daemon = TrapDaemon(args.snmptrapd)
        trap_port = daemon.port
        stack.callback(daemon.stop)
        dmsc = Controller(args.dmsc, board, "--port-offset", str(offset))
        stack.callback(dmsc.kill)
        if dmsc.read_until("Launching Thread", 30) is None:
            check(False, "dmsc starts")
            return 1
        dmsc.drain()
        snmp = Agent(os.path.join(args.snmpbin, "snmpset"), 161 + offset)
        check(until(lambda: snmp.get(CONTROL_MODE) is not None, 60) and
              snmp.get(CONTROL_MODE) == CENTRAL, "the agent answers: central control at start")
        snmp_set(snmp, REMOTE_ADDRESS, "a", "10.0.2.2", REMOTE_PORT, "i", str(trap_port),
                 TRAPS_GENERIC, "i", "66", TRAPS_ENTERPRISE, "x", "FFFFFFFF",
                 ETHERNET_TRAPS, "i", "3")

        panel = Panel(os.path.join(board, "panel.sock"))
        tmux = Tmux(f"{args.panelsim} --board {board} --text")
        stack.callback(tmux.close)
        check(tmux.wait_for("keypad mode") is not None, "panelsim attaches", tmux.capture())
        check(tmux.wait_for("4:mains") is not None, "the manager draws the mains icon",
              tmux.capture())

        # The switch to local: local control and trap 14.
        tmux.keys(":local", "Enter")
        check(until(lambda: snmp.get(CONTROL_MODE) == LOCAL), "the switch to local sets dmsControlMode 2")
        check(next_trap(daemon) == "14", "snmptrapd logs trap 14 (local mode entered)")
        check(until(lambda: "local LED on" in state_line(tmux)), "the panel's local LED is on ('V')")
        # The central system overrides: the panel logs out.
        snmp_set(snmp, CONTROL_MODE, "i", CENTRAL_OVERRIDE)
        check(until(lambda: "local LED off" in state_line(tmux)), "a central override logs the panel out ('W')")
        check(snmp.get(CONTROL_MODE) == CENTRAL_OVERRIDE, "the override stays")
        # Back to remote: central control, trap 13.
        tmux.keys(":remote", "Enter")
        check(until(lambda: snmp.get(CONTROL_MODE) == CENTRAL), "the switch to remote gives central control")
        check(next_trap(daemon) == "13", "snmptrapd logs trap 13 (local mode left)")

        # The remote panel on 15002 + offset follows the panel and sends keys.
        remote_sock = os.path.join(board, "remote.sock")
        remote_tmux = Tmux(f"{args.panelsim} --remote 127.0.0.1:{15002 + offset} "
                           f"--serve {remote_sock} --text")
        stack.callback(remote_tmux.close)
        check(remote_tmux.wait_for("link on") is not None, "panelsim --remote connects",
              remote_tmux.capture())
        remote = Panel(remote_sock)
        check(until(lambda: panel.picture() == remote.picture(), 20), "the remote panel shows the panel's picture")
        panel.ask("trace clear")
        remote.ask("trace clear")
        remote_tmux.keys("5")
        check(until(lambda: "B 10" in panel.trace()), "a remote key reaches the manager (backlight on)")
        check(until(lambda: "backlight on (10)" in state_line(remote_tmux)), "the remote panel follows it")
        # The key icon's three frames, a pass each, then its erasure: drawn on the remote panel
        # as in its trace (the animation is over before a busy host may look at the screen).
        check(until(lambda: KEY_ICON_RUN in " ".join(icon_three(remote.trace())), 30),
              "the key icon runs on the remote panel", icon_three(remote.trace()))
        check(until(lambda: panel.picture() == remote.picture(), 20), "both pictures agree after the key")

        # The console's peripheral list is a busy section of the panel.
        telnet_console(23 + offset, ["help"], ADMIN, wait=60)
        panel.ask("trace clear")
        out = telnet_console(23 + offset, ["vms -d peripheral"], ADMIN)[0]
        check("-LCD01(0x0046)" in out, "vms -d peripheral lists the panel manager", out)
        busy = [line for line in panel.trace() if line in ("<", ";")]
        check(busy == ["<", ";"], "vms -d peripheral is one busy section of the panel", busy)

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
