#!/usr/bin/env python3
"""Benchmark: time from starting dmsc on a fresh board directory to its
"Launching Thread(s)" line. Usage: bench_startup.py [path/to/dmsc] [runs]

With --network, the communication task's first tick at real time instead: how long after the
tick is due (10 s after the "Launching Thread(s)" line, when the kernel starts) the first SNMP
answer comes, and the display's late cycles ("warning Display ticks") of the first 12 s.
Usage: bench_startup.py --network [path/to/dmsc] [runs]"""

import os
import select
import shutil
import signal
import socket
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_support  # noqa: E402
from dmsc_process import Controller, ber, ber_oid, ber_unsigned, free_offset  # noqa: E402

BUDGET_MS = 2000
FIRST_TICK_S = 10.0  # the communication task's first tick: 1,000 ticks
LATE = b"warning Display ticks:"


def launch(exe):
    """Start to the "Launching Thread(s)" line on a fresh board directory, in ms."""
    root = tempfile.mkdtemp(prefix="dmsc_bench_")
    try:
        c = Controller(exe, os.path.join(root, "board"))
        text = c.read_until("Launching Thread(s)", timeout=30)
        elapsed = (time.monotonic() - c.started) * 1000
        c.kill(signal.SIGTERM)
        return elapsed if text is not None else None
    finally:
        shutil.rmtree(root, ignore_errors=True)


def sys_up_time_get():
    varbind = ber(0x30, ber_oid("1.3.6.1.2.1.1.3.0") + b"\x05\x00")
    pdu = ber(0xA0, ber_unsigned(0x02, 1) + ber_unsigned(0x02, 0) + ber_unsigned(0x02, 0) +
              ber(0x30, varbind))
    return ber(0x30, ber_unsigned(0x02, 0) + ber(0x04, b"quartermaster") + pdu)


def first_answer(exe):
    """(ms from the first tick's due time to the first SNMP answer, late display cycles in the
    first 12 s) of one fresh start at real time."""
    root = tempfile.mkdtemp(prefix="dmsc_bench_")
    offset = free_offset()
    c = Controller(exe, os.path.join(root, "board"), "--port-offset", str(offset))
    try:
        if c.read_until("Launching Thread(s)", timeout=30) is None:
            return None
        launched = time.monotonic()
        console = [c.buffer]
        c.drain(console.append)
        request = sys_up_time_get()
        answered = None
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.connect(("127.0.0.1", offset + 161))
            # Until the network is up the port is not forwarded: refusals, then the answer.
            time.sleep(max(0.0, launched + FIRST_TICK_S - 0.5 - time.monotonic()))
            while answered is None and time.monotonic() < launched + FIRST_TICK_S + 5:
                try:
                    s.send(request)
                    if select.select([s], [], [], 0.002)[0] and s.recv(4096):
                        answered = time.monotonic()
                except OSError:
                    time.sleep(0.002)
        time.sleep(max(0.0, launched + 12 - time.monotonic()))
        late = b"".join(console).count(LATE)
        if answered is None:
            return None
        return (answered - launched - FIRST_TICK_S) * 1000, late
    finally:
        c.kill(signal.SIGTERM)
        shutil.rmtree(root, ignore_errors=True)


def main():
    args = sys.argv[1:]
    network = "--network" in args
    args = [a for a in args if a != "--network"]
    exe = args[0] if args else "build/app/dmsc"
    runs = int(args[1]) if len(args) > 1 else 5
    if network:
        results = [first_answer(exe) for _ in range(runs)]
        if None in results:
            print("no SNMP answer within 5 s of the first tick")
            return 1
        delays = [r[0] for r in results]
        late = [r[1] for r in results]
        print(f"first SNMP answer after the communication task's first tick, {runs} fresh "
              f"starts at real time: min {min(delays):.0f} ms, median "
              f"{statistics.median(delays):.0f} ms, max {max(delays):.0f} ms; late display "
              f"cycles in the first 12 s: {', '.join(str(n) for n in late)}; load "
              f"{bench_support.load_average():.1f}")
        bench_support.report(first_answer_ms=statistics.median(delays),
                             late_cycles=statistics.median(late))
        return 0
    times = []
    for _ in range(runs):
        elapsed = launch(exe)
        if elapsed is None:
            print("no 'Launching Thread(s)' line")
            return 1
        times.append(elapsed)
    print(f"start to 'Launching Thread(s)' on a fresh board directory, {runs} runs: "
          f"min {min(times):.1f} ms, median {statistics.median(times):.1f} ms, "
          f"max {max(times):.1f} ms (budget {BUDGET_MS} ms)")
    bench_support.report(ms=statistics.median(times))
    return 0 if max(times) < BUDGET_MS else 1


if __name__ == "__main__":
    sys.exit(main())
