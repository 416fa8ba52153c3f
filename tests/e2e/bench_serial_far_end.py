#!/usr/bin/env python3
"""PMPP round trips on the serial control port, one outstanding, both far ends with
--uart-unpaced: an SNMP GET of sysDescr in a frame to station 1 and its answer, timed from the
request's write to the answer's last flag, on the pseudo-terminal and then on the TCP far end
(--uart0 tcp:PORT) of a second controller. Prints the median of each in milliseconds and the
ratio of the TCP far end's to the pty's.

    python3 tests/e2e/bench_serial_far_end.py build/app/dmsc [--exchanges 300]
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import bench_support  # noqa: E402
from dmsc_process import Controller, free_offset  # noqa: E402

try:
    import pmpp_peer as peer  # noqa: E402
except ImportError:
    # The peer's modules are Debian's (python3-pysnmp4, python3-crcmod): run in its interpreter.
    if sys.executable != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

SYS_DESCR = "1.3.6.1.2.1.1.1.0"
TCP_PORT = 2000  # the far end's port before the offset
WARM_UP = 20
START_SECONDS = 60  # the first answer, on a loaded host


def answered(port, request_id, timeout):
    """One GET in a frame to station 1; whether its answer came within the time-out."""
    get = peer.snmp_message("get", SYS_DESCR, request_id=request_id)
    port.send(peer.info_frame(1, peer.SNMP, get))
    frames = port.frames(1, timeout)
    if not frames or frames[0] is None or frames[0][:3] != bytes([0x05, 0x13, 0xC1]):
        return False
    return peer.snmp_response(frames[0][3:])[0] == request_id


def round_trips(dmsc, tcp, exchanges):
    """Milliseconds of each exchange on one far end of a fresh controller."""
    board = tempfile.mkdtemp(prefix="dms_bench_serial_")
    offset = free_offset()
    extra = ["--uart0", f"tcp:{TCP_PORT}"] if tcp else []
    controller = Controller(dmsc, board, "--port-offset", str(offset), "--uart-unpaced", *extra)
    try:
        assert controller.read_until("Launching Thread(s)", 60), "no launch"
        controller.drain()
        if tcp:
            port = peer.Port(tcp_port=TCP_PORT + offset)
        else:
            with open(os.path.join(board, "uart0.pty")) as f:
                port = peer.Port(f.read().strip())
        try:
            deadline = time.monotonic() + START_SECONDS
            while not answered(port, 1, 2.0):
                assert time.monotonic() < deadline, "no answer on the serial control port"
                port.drain()
            for i in range(WARM_UP):
                assert answered(port, 2 + i, 10.0), "a warm-up exchange went unanswered"
            times = []
            for i in range(exchanges):
                started = time.perf_counter()
                assert answered(port, 100 + i, 10.0), "an exchange went unanswered"
                times.append((time.perf_counter() - started) * 1000)
            return times
        finally:
            port.close()
    finally:
        controller.kill()
        shutil.rmtree(board, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dmsc")
    parser.add_argument("--exchanges", type=int, default=300)
    args = parser.parse_args()
    medians = {}
    for name, tcp in (("pty", False), ("tcp", True)):
        times = round_trips(args.dmsc, tcp, args.exchanges)
        medians[name] = statistics.median(times)
        print(f"{name}: median {medians[name]:.3f} ms, 90th percentile "
              f"{statistics.quantiles(times, n=10)[-1]:.3f} ms over {len(times)} exchanges",
              flush=True)
    bench_support.report(pty_ms=medians["pty"], tcp_ms=medians["tcp"],
                         ratio=medians["tcp"] / medians["pty"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
