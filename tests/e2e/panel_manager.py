#!/usr/bin/env python3
"""The panel manager end to end: dmsc with the simulated panel, panelsim attached in tmux,
Debian's snmpget/snmpset and snmptrapd as the central system, telnet for the console.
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
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dmsc_process import Controller, free_offset, free_port  # noqa: E402
from panel_link import Panel, Tmux  # noqa: E402
import pexpect  # noqa: E402

ADMIN = "quartermaster"
BREN = "1.3.6.1.4.1.1206.3.47.2"
REMOTE_ADDRESS, REMOTE_PORT = BREN + ".21.1.0", BREN + ".21.2.0"
TRAPS_GENERIC, TRAPS_ENTERPRISE = BREN + ".16.1.0", BREN + ".16.2.0"
ETHERNET_TRAPS = BREN + ".17.2.1.4.5"
CONTROL_MODE = "1.3.6.1.4.1.1206.4.2.3.6.1.0"
LOCAL, CENTRAL, CENTRAL_OVERRIDE = "2", "4", "5"

failures = []


def check(ok, what, detail=""):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what + (f": {detail}" if detail else ""))


class Snmp:
    def __init__(self, bindir, port):
        self.bindir = bindir
        self.target = f"udp:127.0.0.1:{port}"

    def run(self, tool, *args):
        done = subprocess.run([os.path.join(self.bindir, tool), "-v1", "-m", "", "-On", "-Oqv",
                               "-c", ADMIN, "-t", "2", "-r", "3", self.target, *args],
                              capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout.strip() + done.stderr.strip()

    def get(self, name):
        rc, out = self.run("snmpget", name)
        return out if rc == 0 else None

    def set(self, *args):
        rc, out = self.run("snmpset", *args)
        check(rc == 0, "snmpset " + " ".join(args), out)

    def wait_for(self, name, value, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.get(name) == value:
                return True
            time.sleep(0.2)
        return False


class TrapDaemon:
    """snmptrapd on a UDP port of the host: the specific trap numbers it logs."""

    def __init__(self, exe, port):
        self.proc = subprocess.Popen(
            [exe, "-f", "-Lo", "-C", "-m", "", "-On", "--disableAuthorization=yes", "-F",
             "trap %w %q\n", f"udp:127.0.0.1:{port}"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.traps = queue.Queue()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.proc.stdout:
            parts = line.split()
            if len(parts) == 3 and parts[0] == "trap" and parts[1] == "6":
                self.traps.put(parts[2].lstrip("."))

    def next(self, timeout):
        try:
            return self.traps.get(timeout=timeout)
        except queue.Empty:
            return None

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def state_line(tmux):
    lines = tmux.capture()
    return next((line for line in lines if "backlight" in line), "")


def wait_state(tmux, text, timeout=15):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if text in state_line(tmux):
            return True
        time.sleep(0.2)
    return False


def same_pictures(a, b, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if a.picture() == b.picture():
            return True
        time.sleep(0.3)
    return False


def wait_trace(panel, line, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if line in panel.trace():
            return True
        time.sleep(0.2)
    return False


def console(port, command, timeout=60):
    """One command on the telnet console (the network may still be coming up): its output."""
    deadline = time.monotonic() + timeout
    while True:
        session = pexpect.spawn("telnet", ["127.0.0.1", str(port)], timeout=20,
                                encoding="latin-1")
        try:
            session.expect("Password: ")
            break
        except (pexpect.EOF, pexpect.TIMEOUT):
            session.close()
            if time.monotonic() > deadline:
                return ""
            time.sleep(0.5)
    session.send(ADMIN + "\r")
    session.expect("VMS>")
    session.send(command + "\r")
    session.expect("VMS>")
    out = session.before
    session.sendcontrol("]")
    session.expect("telnet>")
    session.sendline("quit")
    session.expect(pexpect.EOF)
    return out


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
        trap_port = free_port()
        daemon = TrapDaemon(args.snmptrapd, trap_port)
        stack.callback(daemon.stop)
        dmsc = Controller(args.dmsc, board, "--port-offset", str(offset))
        stack.callback(dmsc.kill)
        if dmsc.read_until("Launching Thread", 30) is None:
            check(False, "dmsc starts")
            return 1
        dmsc.drain()
        snmp = Snmp(args.snmpbin, 161 + offset)
        deadline = time.monotonic() + 60
        while snmp.get(CONTROL_MODE) is None and time.monotonic() < deadline:
            time.sleep(0.5)
        check(snmp.get(CONTROL_MODE) == CENTRAL, "the agent answers: central control at start")
        snmp.set(REMOTE_ADDRESS, "a", "10.0.2.2", REMOTE_PORT, "i", str(trap_port),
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
        check(snmp.wait_for(CONTROL_MODE, LOCAL), "the switch to local sets dmsControlMode 2")
        check(daemon.next(20) == "14", "snmptrapd logs trap 14 (local mode entered)")
        check(wait_state(tmux, "local LED on"), "the panel's local LED is on ('V')")
        # The central system overrides: the panel logs out.
        snmp.set(CONTROL_MODE, "i", CENTRAL_OVERRIDE)
        check(wait_state(tmux, "local LED off"), "a central override logs the panel out ('W')")
        check(snmp.get(CONTROL_MODE) == CENTRAL_OVERRIDE, "the override stays")
        # Back to remote: central control, trap 13.
        tmux.keys(":remote", "Enter")
        check(snmp.wait_for(CONTROL_MODE, CENTRAL), "the switch to remote gives central control")
        check(daemon.next(20) == "13", "snmptrapd logs trap 13 (local mode left)")

        # The remote panel on 15002 + offset follows the panel and sends keys.
        remote_sock = os.path.join(board, "remote.sock")
        remote_tmux = Tmux(f"{args.panelsim} --remote 127.0.0.1:{15002 + offset} "
                           f"--serve {remote_sock} --text")
        stack.callback(remote_tmux.close)
        check(remote_tmux.wait_for("link on") is not None, "panelsim --remote connects",
              remote_tmux.capture())
        remote = Panel(remote_sock)
        check(same_pictures(panel, remote), "the remote panel shows the panel's picture")
        panel.ask("trace clear")
        remote_tmux.keys("5")
        check(wait_trace(panel, "B 10"), "a remote key reaches the manager (backlight on)")
        check(wait_state(remote_tmux, "backlight on (10)"), "the remote panel follows it")
        check(remote_tmux.wait_for("3:hourglass", 5) is not None,
              "the key icon runs on the remote panel")
        check(same_pictures(panel, remote), "both pictures agree after the key")

        # The console's peripheral list is a busy section of the panel.
        console(23 + offset, "help")
        panel.ask("trace clear")
        out = console(23 + offset, "vms -d peripheral")
        check("-LCD01(0x0046)" in out, "vms -d peripheral lists the panel manager", out)
        busy = [line for line in panel.trace() if line in ("<", ";")]
        check(busy == ["<", ";"], "vms -d peripheral is one busy section of the panel", busy)

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
