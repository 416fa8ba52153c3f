#!/usr/bin/env python3
"""dmsc at a high time scale with a flashing three-page message on the sign: in windows of wall
time, how far the board's clock moved (the time scale kept up with) and how many display cycles
started late (the display task's "warning Display ticks" lines) out of the cycles due.

    python3 tests/e2e/bench_time_scale.py build/app/dmsc [--scale 1000] [--seconds 10]
"""

import argparse
import os
import signal
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_support as bench  # noqa: E402
from dmsc_process import Controller, free_offset  # noqa: E402

LATE = b"warning Display ticks:"
CYCLES_PER_SECOND = 10  # the display's default rate


class LateCount:
    """Counts the display's late-cycle lines of the console from now on."""

    def __init__(self, controller):
        self.count = 0
        self.carry = b""
        controller.drain(on_output=self.take)

    def take(self, chunk):
        text = self.carry + chunk
        self.count += text.count(LATE)
        self.carry = text[-(len(LATE) - 1):]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dmsc")
    parser.add_argument("--scale", type=float, default=1000.0)
    parser.add_argument("--seconds", type=float, default=10.0, help="length of a window")
    parser.add_argument("--windows", type=int, default=3)
    args = parser.parse_args()
    offset = free_offset()
    port = offset + 161
    with tempfile.TemporaryDirectory(prefix="dms_scale_") as board:
        controller = Controller(args.dmsc, board, "--port-offset", str(offset), "--time-scale",
                                str(args.scale))
        try:
            assert controller.read_until("Launching Thread(s)", 60), "no launch"
            counter = LateCount(controller)
            assert bench.wait_for_agent(port), "no SNMP answer"
            assert bench.show_flashing_message(port), "the message is not on the sign"
            time.sleep(1)
            scales, late, due = [], [], []
            for _ in range(args.windows):
                seen = counter.count
                board_start, start = bench.board_seconds(port), time.monotonic()
                time.sleep(args.seconds)
                board_end, wall = bench.board_seconds(port), time.monotonic() - start
                scales.append((board_end - board_start) / wall)
                due.append((board_end - board_start) * CYCLES_PER_SECOND)
                late.append(counter.count - seen)
        finally:
            controller.kill(signal.SIGTERM)
    print(f"time scale {args.scale:g}: kept up with " + ", ".join(f"{s:.0f}" for s in scales) +
          "; late display cycles " +
          ", ".join(f"{n} of {d}" for n, d in zip(late, due)) +
          f"; load {bench.load_average():.1f}")
    bench.report(scale=statistics.median(scales), late_cycles=statistics.median(late),
                 cycles=statistics.median(due))
    return 0


if __name__ == "__main__":
    sys.exit(main())
