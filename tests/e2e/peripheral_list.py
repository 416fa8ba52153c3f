#!/usr/bin/env python3
"""The peripheral list of a fresh dmsc, as a central system and a technician see it.

snmpwalk of the list branch shows the edit flag, the count and the factory entries (light
"42005,2", temperature "42105,2", both simulated on the board's CAN network) with status 0.
An editor writes the flag 1, changes entries with snmpset and nothing reloads; the flag 2 reloads
within a pass: the unknown id gets status 1 and the console reports it, the removed light sensor
is gone. `vms -d peripheral` over the telnet console lists the live peripherals with their state
texts, and the sign goes on showing the message activated before the edit.

Usage: peripheral_list.py DMSC FLASHDUMP"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from dmsc_process import Controller, free_offset, telnet_console  # noqa: E402
from sign_picture import lit_pixels  # noqa: E402

ADMIN = "quartermaster"
LIST = "1.3.6.1.4.1.1206.3.47.2.15"
DMS = "1.3.6.1.4.1.1206.4.2.3"
ENTRY = DMS + ".5.8.1"

failures = []


def check(ok, what):
    print("ok:" if ok else "FAIL:", what)
    if not ok:
        failures.append(what)


class Agent:
    def __init__(self, port):
        self.target = f"udp:127.0.0.1:{port}"

    def run(self, tool, *args):
        cmd = [tool, "-v1", "-m", "", "-On", "-c", ADMIN, "-t", "3", "-r", "1", self.target,
               *args]
        done = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
        return done.returncode, done.stdout + done.stderr

    def get(self, name):
        rc, out = self.run("snmpget", name)
        if rc != 0 or "=" not in out:
            return None
        value = out.split("=", 1)[1].strip()
        return value.split(":", 1)[1].strip() if ":" in value else value

    def set(self, *varbinds):
        rc, out = self.run("snmpset", *varbinds)
        check(rc == 0, f"snmpset {' '.join(varbinds)}: {out.strip()}")

    def walk(self, name):
        """{OID suffix below name: value text}."""
        rc, out = self.run("snmpwalk", name)
        values = {}
        for line in out.splitlines():
            if " = " in line:
                oid, value = line.split(" = ", 1)
                value = value.split(":", 1)[1].strip() if ":" in value else value.strip()
                values[oid.strip().lstrip(".")[len(name) + 1:]] = value
        return values

    def wait_for(self, name, wanted, timeout):
        deadline = time.monotonic() + timeout
        value = None
        while time.monotonic() < deadline:
            value = self.get(name)
            if value == wanted:
                return True
            time.sleep(0.1)
        print(name, "is", value, "not", wanted)
        return False


def show_message(agent, picture):
    """Changeable message 1 "HI" validated and activated; the sign's picture lights."""
    agent.set(f"{ENTRY}.9.3.1", "i", "6")
    agent.wait_for(f"{ENTRY}.9.3.1", "2", 30)
    agent.set(f"{ENTRY}.3.3.1", "s", "HI")
    agent.set(f"{ENTRY}.9.3.1", "i", "7")
    check(agent.wait_for(f"{ENTRY}.9.3.1", "4", 30), "changeable message 1 is valid")
    crc = int(agent.get(f"{ENTRY}.5.3.1") or 0)
    code = b"\xFF\xFF\xFF\x03\x00\x01" + crc.to_bytes(2, "big") + b"\x7F\x00\x00\x01"
    agent.set(f"{DMS}.6.3.0", "x", code.hex())
    return lit_after(picture, lambda n: n > 0)


def lit_after(picture, predicate, timeout=10.0):
    deadline = time.monotonic() + timeout
    lit = None
    while time.monotonic() < deadline:
        try:
            lit = lit_pixels(picture)
            if predicate(lit):
                return lit
        except Exception:  # a picture being rewritten
            pass
        time.sleep(0.2)
    return lit


def console(port):
    """The peripheral list and one status line over the telnet console."""
    return telnet_console(port, ["vms -d peripheral", "vms -d peripheral stat 5A"], ADMIN)


def main():
    dmsc, flashdump = sys.argv[1], sys.argv[2]
    root = tempfile.mkdtemp(prefix="dmsc_periph_")
    board = os.path.join(root, "board")
    os.mkdir(board)
    seed = os.path.join(root, "config.xml")
    with open(seed, "w") as f:
        f.write("<!-- CONFIG.XML Q2 V2.0 -->\nbrenFeatureSet[0000]:XXXX,1C\n")  # telnet on
    subprocess.run([flashdump, board, "add", "CONFIG.XML", seed, "p"], check=True,
                   stdout=subprocess.DEVNULL)
    offset = free_offset()
    agent = Agent(161 + offset)
    picture = os.path.join(board, "frames", "latest.png")
    controller = Controller(dmsc, board, "--port-offset", str(offset))
    try:
        start = controller.read_until("Launching Thread(s)", 60)
        check(start is not None, "dmsc starts")
        check("LCD01" not in start, "the panel manager is built")
        controller.drain()
        deadline = time.monotonic() + 60
        while agent.get("1.3.6.1.2.1.1.1.0") is None and time.monotonic() < deadline:
            time.sleep(0.2)
        start = controller.tail.decode(errors="replace")
        check("load failure" not in start and "TEMPCONTROLLER[10]" not in start,
              "the sensors of the factory list and the controller's own load")

        walk = agent.walk(LIST)
        check(walk.get("1.0") == "2" and walk.get("4.0") == "2",
              f"edit flag 2, two peripherals built from the list: {walk.get('1.0')}, "
              f"{walk.get('4.0')}")
        for row, (pid, text) in {1: ("2", '"42005,2"'), 2: ("13", '"42105,2"')}.items():
            got = (walk.get(f"3.1.2.{row}"), walk.get(f"3.1.3.{row}"), walk.get(f"3.1.4.{row}"))
            check(got == (pid, text, "0"), f"factory entry {row} with status 0: {got}")
        check(all(walk.get(f"3.1.4.{row}") == "0" for row in range(3, 256)),
              "the free rows have status 0")

        lit = show_message(agent, picture)
        check(lit is not None and lit > 0, f"the sign shows the message ({lit} pixels lit)")

        # Editing: nothing reloads until the flag is 2.
        agent.set(f"{LIST}.1.0", "i", "1")
        agent.set(f"{LIST}.3.1.2.4", "i", "999", f"{LIST}.3.1.3.4", "s", "1234,1")
        agent.set(f"{LIST}.3.1.2.1", "i", "0")
        time.sleep(2.0)  # four passes
        check(agent.get(f"{LIST}.3.1.4.4") == "0", "no reload while the flag is 1")
        check("load failure on UNKNOWN" not in controller.tail.decode(errors="replace"),
              "nothing loaded while editing")
        applied = time.monotonic()
        agent.set(f"{LIST}.1.0", "i", "2")
        check(agent.wait_for(f"{LIST}.3.1.4.4", "1", 30), "the unknown id has status 1")
        print(f"reloaded within {time.monotonic() - applied:.2f} s of the flag 2")
        # The console since the start: the reload's lines only (awaited: the host's pipe is slow
        # on a loaded host).
        deadline = time.monotonic() + 30
        while ("load failure on UNKNOWN\n" not in controller.tail.decode(errors="replace") and
               time.monotonic() < deadline):
            time.sleep(0.2)
        tail = controller.tail.decode(errors="replace")
        check("load failure on UNKNOWN\n" in tail and "load failure on TEMPSIGN1" not in tail,
              "the reload loads the sign sensor again and reports the unknown id")
        check("LGHTFRONT" not in tail, "the removed light sensor is not loaded again")
        check(agent.get(f"{LIST}.4.0") == "1", "the count after the reload")

        listing, status = console(23 + offset)
        for line in ("-CLOCK01(0x005A) state=VALID", "-DIRECTORY FILE(0x012C) state=VALID",
                     "-CONFIG FILE(0x012D) state=VALID", "-MONRC FILE(0x012E) state=VALID",
                     "-SCRIPT FILE(0x012F) state=VALID", "-FILE MANAGER(0x0130) state=VALID",
                     "-LCD01(0x0046) state=VALID"):
            check(line in listing, f"vms -d peripheral lists {line}")
        check("-TEMPCONTROLLER(0x000A) state=" in listing and "-TEMPSIGN1(0x000D) state=" in listing,
              "the temperature sensors are listed")
        check("LGHTFRONT" not in listing, "only live peripherals")
        check("CLOCK01 is currently enabled" in status, f"the clock's status: {status!r}")

        lit_now = lit_after(picture, lambda n: n == lit)
        check(lit_now == lit, f"the sign still shows the message ({lit_now} pixels lit)")
    finally:
        controller.kill()
        shutil.rmtree(root, ignore_errors=True)
    print("FAILED:" if failures else "passed", *failures, sep="\n  ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
