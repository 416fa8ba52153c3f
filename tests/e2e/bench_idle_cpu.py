#!/usr/bin/env python3
"""CPU that an idle dmsc takes in real time, as a share of one core: a fresh board, the network
up, then windows of a fixed length measured from the scheduler's accounting of every thread.
With --message the sign shows a flashing three-page message meanwhile.

    python3 tests/e2e/bench_idle_cpu.py build/app/dmsc [--message] [--seconds 20] [--windows 3]
"""

import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_support as bench  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dmsc")
    parser.add_argument("--message", action="store_true", help="a flashing three-page message")
    parser.add_argument("--seconds", type=float, default=20.0, help="length of a window")
    parser.add_argument("--windows", type=int, default=3)
    parser.add_argument("--settle", type=float, default=5.0, help="seconds before the first")
    args = parser.parse_args()
    with bench.fresh_controller(args.dmsc) as (controller, port):
        if args.message:
            assert bench.show_flashing_message(port), "the message is not on the sign"
        time.sleep(args.settle)
        pid = controller.proc.pid
        shares, rates, loads = [], [], []
        for _ in range(args.windows):
            cpu, cs, start = bench.cpu_seconds(pid), bench.switches(pid), time.monotonic()
            time.sleep(args.seconds)
            wall = time.monotonic() - start
            shares.append(100 * (bench.cpu_seconds(pid) - cpu) / wall)
            rates.append((bench.switches(pid) - cs) / wall)
            loads.append(bench.load_average())
    what = "with a flashing three-page message" if args.message else "no message"
    print(f"dmsc idle, {what}: " +
          ", ".join(f"{s:.3f} %" for s in shares) + " of one core; " +
          ", ".join(f"{r:.0f}" for r in rates) + " context switches/s; load " +
          ", ".join(f"{x:.1f}" for x in loads))
    bench.report(cpu_percent=statistics.median(shares), switches=statistics.median(rates))
    return 0


if __name__ == "__main__":
    sys.exit(main())
