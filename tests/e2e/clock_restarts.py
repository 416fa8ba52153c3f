#!/usr/bin/env python3
"""The board's battery-backed clock across restarts, at real time: a new board is started, then
stopped and started again five times, by SIGKILL (a power cut) and by SIGTERM (a clean stop)
in turn, after pauses of fractions of a second. At every start globalTime, read with net-snmp's
snmpget, must show the host's time: the board's clock neither falls a second behind nor runs a
second ahead, however many times it was restarted.

globalTime is the clock peripheral's reading, taken twice a second, in whole seconds: a reading
g taken between the host times `before` and `after` proves the board clock is less than a second
behind once g > after - 1 (the board clock had reached g by `after`). The readings are repeated
until one proves it, for a while at most; none may be a second or more ahead of `after`."""

import os
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from dmsc_process import Checks, Controller, free_offset, net_snmp  # noqa: E402

GLOBAL_TIME = "1.3.6.1.4.1.1206.4.2.6.3.1.0"
RESTARTS = 5
AGENT_TIMEOUT = 60.0  # the network comes up 10 s after start; more on a loaded machine
PROOF_TIMEOUT = 20.0


def read_global_time(port):
    """(globalTime, host time before the request, host time after the answer), or None."""
    before = time.time()
    rc, out = net_snmp("snmpget", port, GLOBAL_TIME, timeout=30)
    after = time.time()
    try:
        return (int(out), before, after) if rc == 0 else None
    except ValueError:
        return None


def wait_for_agent(port):
    deadline = time.monotonic() + AGENT_TIMEOUT
    while time.monotonic() < deadline:
        if read_global_time(port) is not None:
            return True
        time.sleep(0.2)
    return False


def board_keeps_host_time(port):
    """Readings until one proves the board clock less than a second behind the host's; the
    readings and whether it was proven, and the readings a second or more ahead."""
    readings = []
    deadline = time.monotonic() + PROOF_TIMEOUT
    while time.monotonic() < deadline:
        reading = read_global_time(port)
        if reading is None:
            continue
        readings.append(reading)
        if reading[0] > reading[2] - 1:
            break
        time.sleep(0.05)
    proven = any(g > after - 1 for g, _, after in readings)
    ahead = [r for r in readings if r[0] >= r[2] + 1]
    return readings, proven, ahead


def describe(readings):
    return ", ".join(f"{g} at {before:.2f}-{after:.2f}" for g, before, after in readings[-4:])


def main():
    exe = sys.argv[1]
    check = Checks()
    offset = free_offset()
    port = offset + 161
    args = ["--port-offset", str(offset), "--uart0", "none", "--uart1", "none"]
    with tempfile.TemporaryDirectory(prefix="dms_clock_restarts_") as board:
        for start in range(RESTARTS + 1):
            ending = signal.SIGKILL if start % 2 == 0 else signal.SIGTERM
            controller = Controller(exe, board, *args)
            try:
                started = controller.read_until("Launching Thread(s)", 60) is not None
                check(started, f"start {start}: dmsc starts")
                if not started:
                    break
                controller.drain()
                if not wait_for_agent(port):
                    check(False, f"start {start}: the agent answers")
                    break
                readings, proven, ahead = board_keeps_host_time(port)
                check(proven, f"start {start}: globalTime less than a second behind the host's "
                              f"({describe(readings)})")
                check(not ahead, f"start {start}: globalTime not a second ahead of the host's "
                                 f"({describe(ahead)})")
            finally:
                status = controller.kill(ending)
            if ending == signal.SIGTERM:
                check(status == 0, f"start {start}: SIGTERM stops dmsc (exit status {status})")
            # Off for a fraction of a second more each time, so that the starts fall at
            # different points of the host's second.
            time.sleep(0.3 + 0.17 * start)
    if check.failures:
        return 1
    print(f"clock: the host's time at each of {RESTARTS + 1} starts "
          f"({RESTARTS} restarts by SIGKILL and SIGTERM)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
