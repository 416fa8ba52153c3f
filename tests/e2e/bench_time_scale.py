#!/usr/bin/env python3
"""dmsc at a high time scale with a flashing three-page message on the sign: in windows of wall
time, how far the board's clock moved (the time scale kept up with) and how many display cycles
started late (the display task's "warning Display ticks" lines) out of the cycles due.

    python3 tests/e2e/bench_time_scale.py build/app/dmsc [--scale 1000] [--seconds 10]
"""

import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_support as bench  # noqa: E402

LATE = b"warning Display ticks:"
CYCLES_PER_SECOND = 10  # the display's default rate


class LateCount:
    """Counts the display's late-cycle lines in the console's chunks it takes."""

    def __init__(self):
        self.count = 0
        self.carry = b""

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
    counter = LateCount()
    with bench.fresh_controller(args.dmsc, "--time-scale", str(args.scale),
                                on_output=counter.take) as (_, port):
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
    print(f"time scale {args.scale:g}: kept up with " + ", ".join(f"{s:.0f}" for s in scales) +
          "; late display cycles " +
          ", ".join(f"{n} of {d}" for n, d in zip(late, due)) +
          f"; load {bench.load_average():.1f}")
    bench.report(scale=statistics.median(scales), late_cycles=statistics.median(late),
                 cycles=statistics.median(due))
    return 0


if __name__ == "__main__":
    sys.exit(main())
