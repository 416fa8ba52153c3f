#!/usr/bin/env python3
"""The explorer of TCP clients: from a seed, draws subjects and neighbours of the matrix's kinds
with values the matrix does not hold (read paces below and above the border, receive buffers,
read intervals, when and how the subject ends, batches, three-varbind GETs, its port) and runs
each drawn case on a fresh controller, several at once, for a given number of minutes; each is
judged by the matrix's invariants. Every failure is printed with the seed and a one-line command
that replays just that case. The exit status is 1 when any case failed.

    python3 tests/e2e/tcp_explore.py build/app/dmsc [--seed S] [--minutes M] [--jobs N]
    python3 tests/e2e/tcp_explore.py build/app/dmsc --seed S --case K    (one case again)

The subject's ends: "open" closes (FIN) once it has every answer, "shutwr" half-closes after its
batch, "rstmid" resets once it has read a drawn share of its answers, "keep" never ends it. Case
K of seed S is always the same draw; a case runs no longer than CAP seconds from its connect.
"""

import argparse
import json
import os
import random
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from tcp_matrix import (PAUSES, RATES, SNMP_PORT, SNMP_TCP_ALTERNATE, Cell,  # noqa: E402
                        describe_failure, failed, run_cell, run_children)

CAP = 90.0
PACES = ("all", "all") + tuple(RATES) + tuple(PAUSES) + ("stop", "never")
RCVBUFS = (None, 1024, 2048, 4096, 8192)
INTERVALS = (0.1, 0.25, 0.5, 1.0)
ENDS = ("open", "shutwr", "rstmid", "keep")
BATCHES = (1, 5, 20, 100, 300, 1000, 3000)
NEIGHBOURS = ("none", "managers", "managers", "nonread", "nonread5", "fullq")
PORTS = (SNMP_PORT, SNMP_TCP_ALTERNATE)


def draw(seed, case):
    """Case `case` of `seed`: a cell of its own."""
    rng = random.Random("%d:%d" % (seed, case))
    pace = rng.choice(PACES)
    batch = rng.choice(BATCHES)
    repeat_for = None
    if batch <= 100 and pace not in ("stop", "never") and rng.random() < 0.3:
        repeat_for = float(rng.choice((10, 20, 40)))
    resume_after = float(rng.choice((10, 45))) if pace == "stop" and rng.random() < 0.4 \
        else None
    return Cell("E%d" % case, pace, rng.choice(RCVBUFS),
                None if pace in ("all", "never") else rng.choice(INTERVALS),
                rng.choice(ENDS), batch, rng.choice(PORTS), rng.choice(NEIGHBOURS),
                varbinds=rng.choice((1, 1, 3)), repeat_for=repeat_for,
                resume_after=resume_after, reset_at=round(rng.uniform(0.05, 0.95), 2), cap=CAP)


def summary(cell):
    words = ["pace %s" % cell.pace]
    if cell.every is not None:
        words.append("a read every %g s" % cell.every)
    words.append("SO_RCVBUF %s" % (cell.rcvbuf or "default"))
    words.append("%d %sGETs%s" % (cell.batch, "three-varbind " if cell.varbinds == 3 else "",
                                  " a batch for %.0f s" % cell.repeat_for
                                  if cell.repeat_for else ""))
    words.append("end %s%s" % (cell.end, " at %d%% of its answers" % (cell.reset_at * 100)
                               if cell.end == "rstmid" else ""))
    if cell.resume_after is not None:
        words.append("reads again %.0f s after it stops" % cell.resume_after)
    words.append("port %d" % cell.port)
    words.append("neighbours %s" % cell.nbrs)
    return ", ".join(words)


def replay_line(exe, seed, case):
    return "python3 %s %s --seed %d --case %d" % (os.path.relpath(__file__), exe, seed, case)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("dmsc")
    parser.add_argument("--seed", type=int, default=None, help="default: a fresh one")
    parser.add_argument("--minutes", type=float, default=10.0,
                        help="no new case after this long (default 10)")
    parser.add_argument("--jobs", type=int, default=2, help="controllers at once (default 2)")
    parser.add_argument("--case", type=int, default=None, help="run only this case of the seed")
    parser.add_argument("--list", type=int, default=None, help="print the first N cases")
    parser.add_argument("--result", help=argparse.SUPPRESS)
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1 << 32)
    print("tcp explore: seed %d" % seed, flush=True)

    if args.list is not None:
        for case in range(args.list):
            print("E%d %s" % (case, summary(draw(seed, case))))
        return 0

    if args.case is not None:
        cell = draw(seed, args.case)
        if args.result:
            signal.signal(signal.SIGTERM, lambda *_: sys.exit(3))
        else:
            print("E%d %s" % (args.case, summary(cell)), flush=True)
        result = run_cell(args.dmsc, cell, False)
        if args.result:
            with open(args.result, "w") as f:
                json.dump(result, f)
            return 0
        for line in describe_failure(result, "") + result.get("notes", []):
            print(line)
        print("E%d %s" % (args.case, "FAIL" if failed(result) else "ok"))
        return 1 if failed(result) else 0

    deadline = time.monotonic() + args.minutes * 60
    me = [sys.executable, os.path.abspath(__file__), args.dmsc, "--seed", str(seed)]

    def tasks():
        case = 0
        while time.monotonic() < deadline:
            cell = draw(seed, case)
            yield (case, cell), me + ["--case", str(case)], cell.limit(False) + 200
            case += 1

    results = []

    def done(key, result, seconds):
        case, cell = key
        results.append((case, cell, result))
        faults = [k for k, m in result.get("marks", {}).items() if m == "FAIL"]
        print("%5.0f s  E%-4d %s: %s" % (
            seconds, case, summary(cell),
            result.get("error") or ("FAIL " + " ".join(faults) if faults else "ok")),
            flush=True)

    seconds = run_children(tasks(), max(1, args.jobs), done)
    bad = sorted((r for r in results if failed(r[2])), key=lambda r: r[0])
    for case, cell, result in bad:
        print("\nE%d (seed %d) %s" % (case, seed, summary(cell)))
        for line in describe_failure(result):
            print(line)
        print("   again: %s" % replay_line(args.dmsc, seed, case))
    print("\ntcp explore: seed %d, %d cases in %.0f s, %d failed" % (seed, len(results),
                                                                   seconds, len(bad)))
    for case, cell, result in bad:
        print("  " + replay_line(args.dmsc, seed, case))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
