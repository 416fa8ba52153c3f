#!/usr/bin/python3
"""A DC I/O board and the site functions wired to its points, at 10 times real time, with
Debian's snmptrapd as the central system (trap port without offset, delivery over UDP):

- cansim adds a simulated board (0x42200, banks F0 FF F0 F0) to the board's CAN network; the
  peripheral list, edited over SNMP, gets the board (50), a surge suppressor on point 28 (75),
  a binary message switch on points 24-27 (560), the blank button on point 29 (640) and its
  indicator on output point 32 (641): every entry loads (status 0);
- a surge contact held: the power table walked over SNMP shows "SURGE FAILED" with status 3,
  shortErrorStatus has bit 0x4, enterprise-specific trap 4 arrives carrying shortErrorStatus
  with that bit already set;
- switch position 2: changeable message 3 is on the sign (frames/latest.png is lit), from
  source mode 3 (external);
- the blank button: the sign goes black, trap 5 arrives, and the last output command of the
  board in the CAN log (can/sensor.log) drives the indicator's point 32 to 0.

Usage: dcio.py DMSC CANSIM FLASHDUMP SNMPTRAPD"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
import sensors  # noqa: E402
from dmsc_process import Controller, free_offset  # noqa: E402
from sensors import Agent, TrapDaemon, brightest, cansim, check, until  # noqa: E402

DMS = "1.3.6.1.4.1.1206.4.2.3"
ENTRY = DMS + ".5.8.1"
SOURCE_MODE = DMS + ".6.7.0"
TABLE_SOURCE = DMS + ".6.5.0"
SHORT_ERROR = DMS + ".9.7.1.0"
POWER_TABLE = DMS + ".9.7.13"
BREN = "1.3.6.1.4.1.1206.3.47.2"
LIST = BREN + ".15"
SCALE = 10
BOARD_ID = 0x42200
# Inputs at rest: the switch's points 24-27 released (1), no surge on 28 (0), the button on 29
# released (1). Point 24 + n is bit n.
REST = 0x2F
SURGE, POSITION_2, BUTTON = 1 << 4, 1 << 2, 1 << 5

ENTRIES = [(3, 50, "42200,F0,FF,F0,F0,1"), (4, 75, "32,10,0,0,0"), (5, 560, "18,32,4,0,0,0,0"),
           (6, 640, "1D,32"), (7, 641, "20,32")]


def store_message(agent, number, text):
    agent.set(f"{ENTRY}.9.3.{number}", "i", "6")
    until(lambda: agent.get(f"{ENTRY}.9.3.{number}") == "2", 10)
    agent.set(f"{ENTRY}.3.3.{number}", "s", text)
    agent.set(f"{ENTRY}.9.3.{number}", "i", "7")
    check(until(lambda: agent.get(f"{ENTRY}.9.3.{number}") == "4", 10),
          f"changeable message {number} is valid")


def power_rows(agent):
    """The power table's first row as snmpwalk shows it: {column: value}, and the count."""
    done = subprocess.run(["snmpwalk", "-v2c", "-m", "", "-On", "-c", sensors.ADMIN,
                           agent.target, POWER_TABLE], capture_output=True, text=True, timeout=60)
    columns = {}
    for line in done.stdout.splitlines():
        m = re.match(rf"\.{re.escape(POWER_TABLE)}\.1\.(\d+)\.(\d+) = \w+: (.*)$", line)
        if m:
            columns.setdefault(int(m[1]), []).append(m[3].strip('"'))
    first = {column: values[0] for column, values in columns.items() if values}
    first["rows"] = agent.number(DMS + ".9.7.12.0")
    return first


def output_commands(board):
    """The data of the output commands to the board in the CAN log."""
    frames = []
    with open(os.path.join(board, "can", "sensor.log")) as f:
        for line in f:
            m = re.search(r" sensor ([0-9A-F]{8})#(01[0-9A-F]*)$", line.strip())
            if m and int(m[1], 16) == BOARD_ID:
                frames.append(bytes.fromhex(m[2]))
    return frames


def main():
    dmsc, cansim_exe, flashdump, snmptrapd = sys.argv[1:5]
    root = tempfile.mkdtemp(prefix="dmsc_dcio_")
    board = os.path.join(root, "board")
    os.mkdir(board)
    offset = free_offset()
    daemon = TrapDaemon(snmptrapd)
    trap_port = daemon.port
    agent = Agent(161 + offset)
    cansim(cansim_exe, board, "add", "sensor", "dcio", f"{BOARD_ID:X}", "version=5",
           f"in={REST:#x}")
    controller = Controller(dmsc, board, "--port-offset", str(offset), "--time-scale",
                            str(SCALE))
    try:
        check(controller.read_until("Launching Thread(s)", 60) is not None, "dmsc starts")
        controller.drain()
        check(until(lambda: agent.get("1.3.6.1.2.1.1.1.0"), 60) is not None, "the agent answers")
        check("sensor dcio 42200" in cansim(cansim_exe, board, "devices"), "the board is listed")
        # Traps over UDP to snmptrapd; types 4 and 5 let through (bits 2 and 3 of octet 0).
        agent.set(BREN + ".21.1.0", "a", "10.0.2.2", BREN + ".21.2.0", "i", str(trap_port),
                  BREN + ".17.2.1.4.5", "i", "3", BREN + ".16.2.0", "x", "CD2102")
        store_message(agent, 3, "SW")

        agent.set(f"{LIST}.1.0", "i", "1")
        for row, pid, descriptor in ENTRIES:
            agent.set(f"{LIST}.3.1.2.{row}", "i", str(pid), f"{LIST}.3.1.3.{row}", "s",
                      descriptor)
        agent.set(f"{LIST}.1.0", "i", "2")
        loaded = until(lambda: all(agent.get(f"{LIST}.3.1.4.{r}") == "0" for r, _, _ in ENTRIES)
                       and agent.number(f"{LIST}.4.0") == 7, 20)
        check(loaded, "the board and its four peripherals load (status 0, 7 live)")
        rows = until(lambda: (c := power_rows(agent)) and c.get(2) and c, 20) or {}
        check(rows.get(2) == "SURGE SUPPRESSOR1" and rows.get(3) == "SURGE PASSED"
              and rows.get(4) == "2" and rows.get("rows") == 1,
              f"the surge suppressor's power row: {rows}")
        check(until(lambda: any(f[4] == 0x01 for f in output_commands(board)), 20),
              "the indicator's point 32 is driven on")

        cansim(cansim_exe, board, "set", f"{BOARD_ID:X}", f"in={REST | SURGE:#x}")
        check(until(lambda: power_rows(agent).get(4) == "3", 20), "the power row's status 3")
        rows = power_rows(agent)
        check(rows.get(3) == "SURGE FAILED", f"snmpwalk shows SURGE FAILED: {rows}")
        check((agent.number(SHORT_ERROR) or 0) & 0x4, "shortErrorStatus has the power bit 0x4")
        variables = daemon.wait("4", 20)
        carried = re.search(rf"\.{re.escape(SHORT_ERROR)} = INTEGER: (\d+)", variables or "")
        check(carried is not None and int(carried[1]) & 0x4,
              f"trap 4 with shortErrorStatus, the power bit 0x4 set: {variables}")
        cansim(cansim_exe, board, "set", f"{BOARD_ID:X}", f"in={REST:#x}")

        cansim(cansim_exe, board, "set", f"{BOARD_ID:X}", f"in={REST & ~POSITION_2:#x}")
        check(until(lambda: (agent.get(TABLE_SOURCE) or "").replace(" ", "").startswith("030003"),
                    20), f"the switch's message 3 is on the sign ({agent.get(TABLE_SOURCE)})")
        check(until(lambda: (brightest(board) or 0) > 0, 10), "frames/latest.png is lit")
        check(agent.get(SOURCE_MODE) == "3", "dmsMsgSourceMode 3 (external)")

        cansim(cansim_exe, board, "set", f"{BOARD_ID:X}", f"in={REST & ~POSITION_2 & ~BUTTON:#x}")
        check(daemon.wait("5", 20) is not None, "trap 5: the blank button")
        check(until(lambda: brightest(board) == 0, 10), "the sign goes black")
        check(until(lambda: output_commands(board)[-1][4] == 0x00, 20),
              "the indicator's point 32 is driven off (can/sensor.log)")
        check(agent.get(SOURCE_MODE) == "3", "still under external control")
    finally:
        controller.kill()
        daemon.stop()
        if sensors.failures:
            print("console, last lines:")
            print("\n".join(controller.tail.decode(errors="replace").splitlines()[-30:]))
        shutil.rmtree(root, ignore_errors=True)
    print("FAILED:" if sensors.failures else "passed", *sensors.failures, sep="\n  ")
    return 1 if sensors.failures else 0


if __name__ == "__main__":
    sys.exit(main())
