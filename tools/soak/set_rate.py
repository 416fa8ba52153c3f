#!/usr/bin/env python3
"""Sustained set rate: single-varbind sets of writable integer and string objects at a fixed rate.

Managers share the objects (each object has one owner), send sets paced to the rate asked for and
count the answers by error status. Every set must be answered noError; at the end every object
must read back its last acknowledged value. The controller's console is watched for restarts of
the board and for the journal's compactions.

    set_rate.py --dmsc build/app/dmsc --rows ntcip/mib/mib_rows.tsv --rate 2000 --seconds 600
"""

import argparse
import os
import random
import re
import shutil
import signal
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import snmp_ber as ber  # noqa: E402
import soak  # noqa: E402

# Objects whose refusals depend on the state of others (daylight saving code 1 and 20, class
# limits whose sum is bounded).
EXCLUDE = re.compile(r"^globalDaylightSaving$|^eventClassLimit$")
STATUS_NAMES = {0: "noError", 1: "tooBig", 2: "noSuchName", 3: "badValue", 4: "readOnly",
                5: "genErr"}


def usable(args, controller_port, items, rng, trials=6):
    """The objects whose sets of random values are all answered noError and read back as set
    (values that other objects constrain, or that the controller rewrites, are left out); string
    values at most --max-octets long."""
    manager = soak.Manager(controller_port, timeout=1.0)
    kept = []
    try:
        for item in items:
            if EXCLUDE.search(item.name):
                continue
            if item.tag == ber.OCTETS:
                item.high = min(item.high, args.max_octets)
                if item.high < item.low:
                    continue
            for _ in range(trials):
                value = item.random_value(rng)
                answer = manager.set(item, value)
                if answer is None or answer[0] != 0:
                    break
                if soak.value_of(manager.get(item.oid), item) != value:
                    break
            else:
                kept.append((item, value))
        # Objects that another object's set changes (two names of one object, values derived
        # from others) cannot be checked on their own: left out.
        reads = {item.oid: soak.value_of(manager.get(item.oid), item) for item, _ in kept}
        linked = set()
        for item, _ in kept:
            if item.oid in linked:
                continue
            manager.set(item, item.random_value(rng))
            for other, _ in kept:
                got = soak.value_of(manager.get(other.oid), other)
                if other is not item and got != reads[other.oid]:
                    linked.add(other.oid)
                reads[other.oid] = got
        kept = [(item, reads[item.oid]) for item, _ in kept if item.oid not in linked]
    finally:
        manager.close()
    return kept


class Sender:
    """One manager: its objects, paced to its share of the rate, one request outstanding."""

    def __init__(self, port, share, rate, seconds, rng, timeout):
        self.manager = soak.Manager(port, timeout=timeout)
        self.share, self.rate, self.seconds, self.rng = share, rate, seconds, rng
        self.acked = {item.oid: value for item, value in share}
        self.unsure = {item.oid: set() for item, _ in share}
        self.statuses = {}
        self.sent = self.unanswered = 0
        self.errors = []  # (time, object name, status) of the first few refusals
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        items = [item for item, _ in self.share]
        started = time.monotonic()
        while True:
            now = time.monotonic() - started
            if now >= self.seconds:
                break
            due = self.sent / self.rate
            if due > now:
                time.sleep(min(due - now, 0.05))
                continue
            item = self.rng.choice(items)
            value = item.random_value(self.rng)
            self.unsure[item.oid].add(value)
            answer = self.manager.set(item, value)
            self.sent += 1
            if answer is None:
                self.unanswered += 1
                continue
            status = answer[0]
            self.statuses[status] = self.statuses.get(status, 0) + 1
            if status == 0:
                self.acked[item.oid] = value
                self.unsure[item.oid] = set()
            else:
                self.unsure[item.oid].discard(value)
                if len(self.errors) < 5:
                    self.errors.append((now, item.name, STATUS_NAMES.get(status, status)))
        self.elapsed = time.monotonic() - started

    def verify(self):
        """Objects that read back neither their last acknowledged value nor a later unanswered
        one."""
        wrong = []
        for item, _ in self.share:
            got = soak.value_of(self.manager.get(item.oid), item)
            if got != self.acked[item.oid] and got not in self.unsure[item.oid]:
                wrong.append(f"{item.name} (reads {got!r}, acknowledged {self.acked[item.oid]!r})")
        return wrong


def count_lines(log, start, pattern):
    with open(log, "rb") as text:
        text.seek(start)
        return len(re.findall(pattern, text.read()))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dmsc", required=True)
    parser.add_argument("--rows", required=True, help="the agent's row table (mib_rows.tsv)")
    parser.add_argument("--rate", type=float, default=2000.0, help="sets per second")
    parser.add_argument("--seconds", type=float, default=600.0)
    parser.add_argument("--managers", type=int, default=8)
    parser.add_argument("--max-octets", type=int, default=255, help="longest string value")
    parser.add_argument("--request-timeout", type=float, default=1.0)
    soak.add_board_arguments(parser)
    args = parser.parse_args()
    soak.settle_board_arguments(args)
    rng = random.Random(args.seed)
    board = args.board or tempfile.mkdtemp(prefix="dms_set_rate_")
    os.makedirs(board, exist_ok=True)
    log = os.path.join(board, "console.log")
    settings = argparse.Namespace(dmsc=args.dmsc, offset=args.offset, time_scale=1.0)
    controller = soak.Controller(settings, board, log)
    port = args.offset + soak.SNMP_PORT
    failed = True
    try:
        if not controller.wait_for_snmp(60):
            sys.exit("set-rate: dmsc did not answer SNMP")
        kept = usable(args, port, soak.catalogue(args.rows), rng)
        if len(kept) < args.managers:
            sys.exit(f"set-rate: only {len(kept)} objects to write")
        rng.shuffle(kept)
        strings = sum(1 for item, _ in kept if item.tag == ber.OCTETS)
        print(f"set-rate: seed {args.seed}, port offset {args.offset}, {len(kept)} objects "
              f"({strings} strings), {args.rate:.0f} sets/s for {args.seconds:.0f} s", flush=True)
        log_start = os.path.getsize(log)
        senders = [Sender(port, kept[m::args.managers], args.rate / args.managers, args.seconds,
                          random.Random(args.seed * 100 + m), args.request_timeout)
                   for m in range(args.managers)]
        for s in senders:
            s.thread.start()
        for s in senders:
            s.thread.join()
        wrong = [name for s in senders for name in s.verify()]
        sent = sum(s.sent for s in senders)
        unanswered = sum(s.unanswered for s in senders)
        statuses = {}
        for s in senders:
            for status, n in s.statuses.items():
                statuses[status] = statuses.get(status, 0) + n
        elapsed = max(s.elapsed for s in senders)
        refused = sum(n for status, n in statuses.items() if status != 0)
        restarts = count_lines(log, log_start, rb"Booting ")
        compactions = count_lines(log, log_start, rb"StateMachine_Defrag: copying")
        counts = ", ".join(f"{STATUS_NAMES.get(k, k)} {v}" for k, v in sorted(statuses.items()))
        print(f"set-rate: {sent} sets in {elapsed:.0f} s ({sent / elapsed:.0f}/s): {counts}; "
              f"unanswered {unanswered}, board restarts {restarts}, journal compactions "
              f"{compactions}, objects not reading their last acknowledged value {len(wrong)}")
        for s in senders:
            for when, name, status in s.errors:
                print(f"set-rate: {status} for {name} at {when:.1f} s")
        for name in wrong[:10]:
            print(f"set-rate: {name} does not read its last acknowledged value")
        failed = refused + unanswered + len(wrong) + restarts > 0 or sent < 0.95 * args.rate * (
            args.seconds)
    finally:
        controller.kill(signal.SIGTERM)
        if not args.board:
            if failed:
                kept_log = board.rstrip("/") + ".console.log"
                shutil.copy(log, kept_log)
                print(f"set-rate: the controller's console is in {kept_log}")
            shutil.rmtree(board, ignore_errors=True)
    print(f"{0 if failed else 1} passed, {1 if failed else 0} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
