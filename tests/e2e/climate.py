#!/usr/bin/python3
"""A beacon on a DC I/O board and the timed climate request, at 20 times real time:

- cansim adds a simulated board (0x42200, version 6, bank 3 outputs); the peripheral list,
  edited over SNMP, gets the board (50) and "GEN2 BEACON1" (700) on points 48 and 49 with
  synchronisation: both load (status 0);
- a changeable message whose dmsMessageBeacon is 1 goes on the sign (frames/latest.png is lit):
  the board's output commands in can/sensor.log drive points 48 and 49, synchronisation frames
  go to the board, and the beacon's aux io row (found by snmpwalk of the descriptions) reads 1
  by snmpget;
- the next message, without beacon: the points go off and the aux io row reads 0;
- snmpset of timed request A (1.3.6.1.4.1.1206.3.35.1.0) to 1: snmpgetnext walking into the
  branch (from the last object of the subtree before it) reads 1, and 2 again 180 s of board
  time later.

Usage: climate.py DMSC CANSIM"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
import sensors  # noqa: E402
from dmsc_process import Controller, free_offset  # noqa: E402
from sensors import Agent, brightest, cansim, check, until  # noqa: E402

DMS = "1.3.6.1.4.1.1206.4.2.3"
ENTRY = DMS + ".5.8.1"
ACTIVATE = DMS + ".6.3.0"
LIST = "1.3.6.1.4.1.1206.3.47.2.15"
AUX_DESCRIPTION = "1.3.6.1.4.1.1206.2.1.1.3.1.3.3"
AUX_VALUE = "1.3.6.1.4.1.1206.2.1.1.3.1.5.3"
NVDOT = "1.3.6.1.4.1.1206.3.35"
TIMED_A = NVDOT + ".1.0"
# The last object of the subtree before the branch: a get-next from it lands on timed request
# A and answers the stored request (a get answers the output state).
BEFORE_NVDOT = "1.3.6.1.4.1.1206.3.32.1.7.0"
SCALE = 20
BOARD_ID = 0x42200
LAMPS = 0x03  # points 48 and 49: octet 6 of an output command
ENTRIES = [(3, 50, "42200,F0,F0,F0,FF,1"), (4, 700, "32,3000000,2,0,0,1")]


def store_message(agent, number, text, beacon):
    agent.set(f"{ENTRY}.9.3.{number}", "i", "6")
    until(lambda: agent.get(f"{ENTRY}.9.3.{number}") == "2", 10)
    agent.set(f"{ENTRY}.3.3.{number}", "s", text, f"{ENTRY}.6.3.{number}", "i", str(beacon))
    agent.set(f"{ENTRY}.9.3.{number}", "i", "7")
    check(until(lambda: agent.get(f"{ENTRY}.9.3.{number}") == "4", 10),
          f"changeable message {number} (beacon {beacon}) is valid")
    return agent.number(f"{ENTRY}.5.3.{number}") or 0


def activate(agent, number, crc):
    agent.set(ACTIVATE, "x", f"FFFFFF03{number:04X}{crc:04X}7F000001")


def board_frames(board, code):
    """The data of the frames of a code (first octet) to the board in the CAN log."""
    frames = []
    with open(os.path.join(board, "can", "sensor.log")) as f:
        for line in f:
            m = re.search(r" sensor ([0-9A-F]{8})#([0-9A-F]*)$", line.strip())
            if m and int(m[1], 16) == BOARD_ID and m[2][:2] == f"{code:02X}":
                frames.append(bytes.fromhex(m[2]))
    return frames


def lamps(board):
    """Points 48 and 49 in the last output command, None before any."""
    commands = board_frames(board, 0x01)
    return commands[-1][6] & LAMPS if commands else None


def beacon_aux_row(agent):
    """The aux io port number whose description is the beacon's (snmpwalk)."""
    done = subprocess.run(["snmpwalk", "-v2c", "-m", "", "-On", "-c", sensors.ADMIN,
                           agent.target, AUX_DESCRIPTION], capture_output=True, text=True,
                          timeout=60)
    for line in done.stdout.splitlines():
        m = re.match(rf"\.{re.escape(AUX_DESCRIPTION)}\.(\d+) = STRING: \"?GEN2 BEACON1", line)
        if m:
            return int(m[1])
    return None


def timed_request_a(agent):
    """(name, value) of the get-next that walks into the branch."""
    done = subprocess.run(["snmpgetnext", "-v1", "-m", "", "-On", "-c", sensors.ADMIN,
                           agent.target, BEFORE_NVDOT], capture_output=True, text=True,
                          timeout=60)
    m = re.match(r"\.([\d.]+) = INTEGER: (\d+)", done.stdout.strip())
    return (m[1], m[2]) if m else (None, None)


def main():
    dmsc, cansim_exe = sys.argv[1:3]
    root = tempfile.mkdtemp(prefix="dmsc_climate_")
    board = os.path.join(root, "board")
    os.mkdir(board)
    offset = free_offset()
    agent = Agent(161 + offset)
    cansim(cansim_exe, board, "add", "sensor", "dcio", f"{BOARD_ID:X}", "version=6")
    controller = Controller(dmsc, board, "--port-offset", str(offset), "--time-scale",
                            str(SCALE))
    try:
        check(controller.read_until("Launching Thread(s)", 60) is not None, "dmsc starts")
        controller.drain()
        check(until(lambda: agent.get("1.3.6.1.2.1.1.1.0"), 60) is not None, "the agent answers")
        lit = store_message(agent, 3, "BC", 1)
        plain = store_message(agent, 4, "PL", 0)

        agent.set(f"{LIST}.1.0", "i", "1")
        for row, pid, descriptor in ENTRIES:
            agent.set(f"{LIST}.3.1.2.{row}", "i", str(pid), f"{LIST}.3.1.3.{row}", "s",
                      descriptor)
        agent.set(f"{LIST}.1.0", "i", "2")
        check(until(lambda: all(agent.get(f"{LIST}.3.1.4.{r}") == "0" for r, _, _ in ENTRIES),
                    20), "the board and the beacon load (status 0)")
        row = until(lambda: beacon_aux_row(agent), 20)
        check(row is not None, f"the beacon's aux io row: {row}")
        check(until(lambda: board_frames(board, 0x03) and any(
            f[3:6] == bytes([3, LAMPS, 2]) for f in board_frames(board, 0x03)), 20),
            "the board got the beacon's set-up frame 03 01 01 03 03 02 00 00")

        activate(agent, 3, lit)
        check(until(lambda: (brightest(board) or 0) > 0, 10), "frames/latest.png is lit")
        check(until(lambda: lamps(board) == LAMPS, 20),
              "the board's points 48 and 49 are driven on (can/sensor.log)")
        check(until(lambda: agent.number(f"{AUX_VALUE}.{row}") == 1, 20),
              f"snmpget of the beacon's aux io value {AUX_VALUE}.{row} reads 1")
        check(until(lambda: len(board_frames(board, 0x07)) >= 2, 20),
              "synchronisation frames go to the version-6 board")

        activate(agent, 4, plain)
        check(until(lambda: lamps(board) == 0, 20), "the next message turns the points off")
        check(until(lambda: agent.number(f"{AUX_VALUE}.{row}") == 0, 20),
              "the aux io value reads 0")

        agent.set(TIMED_A, "i", "1")
        started = time.monotonic()
        name, value = timed_request_a(agent)
        check(name == TIMED_A and value == "1", f"snmpgetnext into {NVDOT}: {name} = {value}")
        back = until(lambda: timed_request_a(agent) == (TIMED_A, "2"), 60, step=0.5)
        seconds = (time.monotonic() - started) * SCALE
        check(back and 150 <= seconds <= 300,
              f"timed request A back to 2 after about 180 s of board time ({seconds:.0f} s)")
    finally:
        controller.kill()
        if sensors.failures:
            print("console, last lines:")
            print("\n".join(controller.tail.decode(errors="replace").splitlines()[-30:]))
        shutil.rmtree(root, ignore_errors=True)
    print("FAILED:" if sensors.failures else "passed", *sensors.failures, sep="\n  ")
    return 1 if sensors.failures else 0


if __name__ == "__main__":
    sys.exit(main())
