#!/usr/bin/env python3
"""The matrix of TCP clients: one subject client of a given behaviour beside given neighbours on
one SNMP TCP port, each cell on a fresh controller (time scale 1), checked from the clients' side
against the rules a TCP client meets; a table of cells, one row each.

The subject (one connection; GETs of sysUpTime.0 with request ids 1..N, sent pipelined right
after the connect, a send the window holds back going on while the client reads):
- read pace: all at once (every read takes what has come, at once), 8, 2 or 1 KB/s (1,000
  octets), "stop" (8 KB/s for 2 s, then never again), "pause5" and "pause35" (8 KB/s, after
  2 s a pause that long, then 8 KB/s again); the cells of their own also read at 4,096, 512
  (the border, READ_PACE_BORDER) and 256 octets a second, or never;
- receive buffer: the default, or SO_RCVBUF 1024, 2048 or 4096 set before the connect;
- read interval: every 0.1 s or once a second, each read taking pace x interval octets at most
  (all at once has none; a read the host made late takes what the pace allowed since the last,
  up to twice that);
- end: "open" (keeps the connection 2 s once it has every answer, then closes it), "shutwr"
  (shutdown(SHUT_WR) right after its batch; then reads to the end of the stream) or "rstmid"
  (closes with SO_LINGER 0 once it has read half its answers); a cell of its own may also
  "keep" (never ends it);
- batch: 1, 20 or 3,000 GETs;
- port: 161 or 14001 (plus the port offset).
The neighbours, on the subject's port unless said:
- none;
- "managers": three managers, each a connection of 10 GETs 0.2 s apart (each answer read), then
  a new connection, from 3 s before the subject connects;
- "nonread": five clients on 161 and five on 14001 that never read (SO_RCVBUF 4096, batches of
  20 GETs; cut, each connects again at once), and a probe: a manager that connects every 0.5 s
  with one GET on a new connection (their slots turn over only as they are cut: a subject cut
  at its connect, or reset unserved, connects again, for up to 30 s); "nonread5" is five of
  them on the subject's port, without the probe;
- "fullq": a full queue: two managers that keep asking (a GET every 0.2 s, each answer read)
  hold the port's slots and five connections that send nothing wait on it, so that the subject,
  coming next, is cut at once.

The cells: a pairwise table over these factors (every pair of values of two factors meets in at
least one cell; the interval pairs with the paces that have one), made by a greedy covering of
the pairs in a fixed order (each row the first of the combinations that covers the most pairs not
yet covered, the shorter cell first), and the examples of the faults found from outside, each a
cell of its own (X...): a half-closer of 3,000 GETs reading 1,000 octets every 0.5 s and every
second; one that reads for 2 s, stops and reads again after 45 s; a half-closer of 10 GETs
behind a full queue; three-varbind GETs (1, 20, 300) beside the managers; a reader with a 4 KB
buffer that pipelines 20-GET batches and reads 4,096 octets a second for 60 s beside the
managers; a client that never reads beside five that never read (on its port only); and two of
the rules themselves: a 5 s pause of a 3,000-GET reader without neighbours, and a 1 KB/s reader
of 3,000 GETs beside the non-readers. The case cells (C...), each run --repeat times (a fault in
any one run fails the cell): a half-closer of 3,000 GETs with a 4 KB buffer that reads all that
comes, on each port; pipelined 20-GET batches with a 1 KB and with a 4 KB buffer while the
managers poll; readers of 1,000 octets once a second with 1 KB and 2 KB buffers, and the border
reader, beside the managers; a non-reader of 200 three-varbind GETs with a 4 KB buffer; the
probe's median wait beside the non-readers; one pipelining connection's pace; a reader of 1 KB/s
with a 1 KB buffer on 14001 beside the non-readers (the explorer's find: it was reset unserved
connect after connect, never served in 30 s in about one run in seven).

The invariants (from the clients' side, wherever they apply):
- I1 every end short of the answers is a reset: a subject's, manager's or probe's stream that
  ends in order (recv returns 0) has had every answer it asked for; any other end is a reset.
  Answers come in order: request ids ascending, none missing, none twice.
- I2 a reader at the border or faster (all at once, or READ_PACE_BORDER octets a second or
  more; not "rstmid") is never reset, meets no end of stream before its last answer (nor,
  asking again whenever it has read its answers, before it stops asking) and gets every answer
  (a half-closer then the end of the stream); a cell's time limit may cut it off,
  still open, with every answer so far in order. A reader never served fails it, except when
  cut at its connect behind a full queue; beside the non-readers it connects again for up to
  30 s, and the last connection is judged.
- I3 a client that takes nothing for 30 s while answers wait is reset at 30 s (within 2 s): a
  subject that stops (or pauses 35 s, or never reads) with answers to come (WAITING_OCTETS of
  them) is reset no later than 32 s after its last read (when it read none before its stall,
  after its first answer came, also for one that never reads), and, without
  neighbours, not before 28 s; one whose pause ends before those 32 s is not reset before 28 s
  without neighbours. A subject that pauses 5 s without neighbours keeps its connection and gets
  every answer (up to its own reset for "rstmid").
- I4 a waiting client with a whole request is answered within 3 s or reset: the subject's first
  answer (its first octets), every probe connection's and each manager connection's first answer
  come within 3 s of the request being sent, or that connection is reset within it; never an
  end of stream instead. Beside the managers, whose slots turn over, the subject is not reset
  unserved: it gets a slot within those 3 s.
- I5 the managers beside are answered throughout: each manager and the probe gets an answer in
  every 10 s of the cell (asking again after a reset).
- I6 (where the cell says) the probe's median wait, from its connect to its answer, is at most
  PROBE_MEDIAN.
- I7 (where the cell says) one pipelining connection gets at least PIPELINE_FLOOR answers a
  second, from its first request to its last answer (a floor a loaded host holds).
No excuses: every invariant a cell is built to try (Cell.own) must be applied in every run, or
the run fails.

Each cell runs in a process of its own with its own controller and port offset; --jobs runs
several at once. --sample runs the cells that CI runs (a few minutes on two cores; slow readers
cut off after 40 s); --cases the case cells; --cells chosen cells; --list prints the cells.
--repeat runs each case cell, or each chosen cell, that many times. The exit status is 1 when
any invariant fails in any run.

    python3 tests/e2e/tcp_matrix.py build/app/dmsc [--sample | --cases | --cells P01,X2]
        [--repeat N] [--jobs N]
"""

import argparse
import fcntl
import itertools
import json
import math
import os
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "soak"))
from dmsc_process import Controller, free_offset  # noqa: E402
import snmp_ber as ber  # noqa: E402
from tcp_slots import NonReader  # noqa: E402
from tcp_slow_reader import SNMP_PORT, SNMP_TCP_ALTERNATE, answering  # noqa: E402

COMMUNITY = "quartermaster"
SYS_UPTIME = "1.3.6.1.2.1.1.3.0"
THREE_OBJECTS = (SYS_UPTIME, "1.3.6.1.2.1.1.5.0", "1.3.6.1.2.1.1.6.0")

KB = 1000
# The slowest read pace the rules keep: a client that takes at least this many octets a second
# keeps its connection, whatever its receive buffer and whoever else asks.
READ_PACE_BORDER = 512
STALL_FROM = 2.0  # a subject that stops or pauses reads this long first
STALL_RATE = 8 * KB
HOLD = 2.0  # a subject that stays open keeps its connection this long after its last answer
END_WAIT = 10.0  # a half-closer with every answer waits this long for the end of the stream
WARM_UP = 3.0  # neighbours run this long before the subject connects
MIN_BESIDE = 12.0  # and at least this long after it connected
ANSWER_WITHIN = 3.0
CUT_AT_ONCE = 1.0  # a connection cut at once (behind a full queue) ends within this
SLOW_TURNOVER = ("nonread", "nonread5")  # neighbours whose slots turn over only as they are cut
TURNING_OVER = ("managers",)  # neighbours whose slots turn over every few seconds
RETRY_FOR = 30.0  # a subject cut at its connect, or reset unserved, connects again this long
IDLE_RESET = 30.0
RESET_SLACK = 2.0
ANSWER_GAP = 10.0
SAMPLE_READ_LIMIT = 40.0
MANAGERS = 3
MANAGER_GETS = 10
MANAGER_EVERY = 0.2
PROBE_EVERY = 0.5
NON_READERS_A_PORT = 5
HOLDERS = 2  # a port's serving slots while the other ports are idle
WAITERS = 5  # a port's queue
ANSWER_OCTETS = {1: 50, 3: 145}  # an answer's size, for the cells' time limits
WAITING_OCTETS = 20000  # a batch with this much to answer has answers waiting for its reader
KEEP_FOR = 10.0  # a subject that never ends keeps its connection this long after its answers
PROBE_MEDIAN = 0.5  # the probe's median wait for its answer beside the non-readers
# Answers a second of one pipelining connection: a floor that holds on a loaded two-core host (at
# load 20-28 beside three other controllers one read 20,000 a second). It catches a collapse,
# not which of the host's threads fed the connection; the bench measures the pace.
PIPELINE_FLOOR = 10000
POLL = 0.02

INVARIANTS = ("I1", "I2", "I3", "I4", "I5", "I6", "I7")
TCP_OPEN_STATES = (1, 2, 4, 5)  # ESTABLISHED, SYN_SENT, FIN_WAIT1, FIN_WAIT2
TCP_CLOSE_WAIT = 8


# ---------------------------------------------------------------------------------------------
# The cells

PACES = ("all", "8K", "2K", "1K", "stop", "pause5", "pause35")
RATES = {"8K": 8 * KB, "4K": 4096, "2K": 2 * KB, "1K": KB, "512": READ_PACE_BORDER,
         "256": READ_PACE_BORDER // 2}
PAUSES = {"pause5": 5.0, "pause35": 35.0}
FACTORS = (
    ("pace", PACES),
    ("rcvbuf", (None, 1024, 2048, 4096)),
    ("every", (0.1, 1.0)),
    ("end", ("open", "shutwr", "rstmid")),
    ("batch", (1, 20, 3000)),
    ("port", (SNMP_PORT, SNMP_TCP_ALTERNATE)),
    ("nbrs", ("none", "managers", "nonread", "fullq")),
)
NAMES = [name for name, _ in FACTORS]


class Cell:
    def __init__(self, cell_id, pace, rcvbuf, every, end, batch, port, nbrs, example="",
                 varbinds=1, repeat_for=None, resume_after=None, reset_at=0.5, cap=None,
                 probe_median=None, min_rate=None):
        self.id = cell_id
        self.pace, self.rcvbuf, self.every, self.end = pace, rcvbuf, every, end
        self.batch, self.port, self.nbrs = batch, port, nbrs
        self.example = example
        self.varbinds = varbinds
        self.repeat_for = repeat_for  # a new batch whenever the last one is read, this long
        self.resume_after = resume_after  # a stopped reader reads again this long after
        self.reset_at = reset_at  # "rstmid" resets once it has read this share of its answers
        self.cap = cap  # the subject's time limit at most this
        self.probe_median = probe_median  # I6: the probe's median wait at most this
        self.min_rate = min_rate  # I7: the subject's answers a second at least this
        self.new_pairs = None
        self.pairs = None
        self.repeat = 1  # runs of the cell; a fault in any one fails it

    def rate(self):
        if self.pace in RATES:
            return RATES[self.pace]
        return None if self.pace in ("all", "never") else STALL_RATE

    def mode(self, t):
        """What the subject does t seconds after its connect: "fast" (reads what comes),
        "paced" (a read every interval) or "idle"."""
        if self.pace == "all":
            return "fast"
        if self.pace in RATES:
            return "paced"
        if self.pace == "never":
            return "idle"
        if t < STALL_FROM:
            return "paced"
        if self.pace == "stop":
            if self.resume_after is not None and t >= STALL_FROM + self.resume_after:
                return "fast"
            return "idle"
        return "paced" if t >= STALL_FROM + PAUSES[self.pace] else "idle"

    def stalls(self):
        return self.pace in ("stop", "pause35", "never")

    def reads_again_at(self):
        """Seconds from its connect at which a subject that stopped or paused reads again
        (inf: never)."""
        if self.pace in PAUSES:
            return STALL_FROM + PAUSES[self.pace]
        if self.pace == "stop" and self.resume_after is not None:
            return STALL_FROM + self.resume_after
        return math.inf

    def stalls_to_reset(self):
        """It takes nothing for the whole reset time while its answers wait."""
        return self.stalls() and self.waiting() and \
            STALL_FROM + IDLE_RESET + RESET_SLACK <= self.reads_again_at()

    def waiting(self):
        """Its batch leaves answers waiting for a client that stops taking them."""
        return self.batch * ANSWER_OCTETS[self.varbinds] >= WAITING_OCTETS

    def resets_first(self):
        """A "rstmid" that may reach its own reset before it stops reading (twice the answers
        it reads before it stops, for the margin)."""
        before = STALL_FROM * STALL_RATE / ANSWER_OCTETS[self.varbinds]
        return self.end == "rstmid" and self.pace != "never" and \
            self.batch * self.reset_at <= 2 * before

    def reader(self):
        """A client the rules keep: it takes what comes, or at least the border's pace."""
        return self.pace == "all" or RATES.get(self.pace, 0) >= READ_PACE_BORDER

    def own(self):
        """The invariants the cell is built to try: each must be applied in every run."""
        own = {"I1", "I4"}
        if self.nbrs != "fullq":
            if self.reader() and self.end != "rstmid":
                own.add("I2")
            if self.stalls_to_reset() and not self.resets_first() or \
                    self.pace == "pause5" and self.nbrs == "none":
                own.add("I3")
        if self.nbrs in ("managers", "nonread", "fullq"):
            own.add("I5")
        if self.probe_median is not None:
            own.add("I6")
        if self.min_rate is not None:
            own.add("I7")
        return own

    def limit(self, sample):
        """Seconds from the subject's connect after which it is cut off, still open."""
        seconds = self.uncapped_limit(sample)
        return seconds if self.cap is None else min(seconds, self.cap)

    def uncapped_limit(self, sample):
        octets = (self.batch if self.repeat_for is None else 20) * ANSWER_OCTETS[self.varbinds]
        if self.repeat_for is not None:
            return self.repeat_for + 30.0
        if self.pace == "all":
            return 60.0
        if self.pace in RATES:
            seconds = octets / RATES[self.pace] * 1.3 + 20.0
            return min(seconds, SAMPLE_READ_LIMIT) if sample else seconds
        if self.pace in ("stop", "never"):
            return 50.0 + (self.resume_after or 0.0)
        return STALL_FROM + PAUSES[self.pace] + octets / STALL_RATE * 1.3 + 20.0

    def estimate(self, sample=False):
        """Seconds the cell runs, roughly, once its controller answers."""
        warm = 0.0 if self.nbrs == "none" else WARM_UP
        octets = (self.batch if self.repeat_for is None else 20) * ANSWER_OCTETS[self.varbinds]
        if self.nbrs == "fullq":
            subject = 0.0
        elif self.repeat_for is not None:
            subject = self.repeat_for + HOLD
        elif self.stalls() and self.waiting():
            subject = STALL_FROM + IDLE_RESET + (self.resume_after or 0.0) / 3
        elif self.pace == "all":
            subject = 1.0 + HOLD
        elif self.pace == "never":
            subject = self.limit(sample)
        else:
            rate = self.rate()
            subject = octets / rate + HOLD + (PAUSES.get(self.pace, 0.0))
        subject = min(subject, self.limit(sample))
        if self.nbrs != "none":
            subject = max(subject, MIN_BESIDE)
        return warm + subject + 2.0

    def values(self):
        return [self.pace, self.rcvbuf, self.every, self.end, self.batch, self.port, self.nbrs]

    def to_row(self):
        every = "-" if self.every is None else "%g" % self.every
        return [self.id, self.pace, str(self.rcvbuf or "dflt"), every, self.end,
                "%d%s" % (self.batch, "x3" if self.varbinds == 3 else "")
                + ("+" if self.repeat_for else ""),
                str(self.port), self.nbrs]


def row_pairs(row):
    """The pairs of factor values a row holds: ((factor, value), (factor, value)). An interval
    without a pace that has one counts for nothing, nor do two of the subject's own values
    behind a full queue (it is cut at its connect): there only the pairs with the neighbours
    count."""
    pairs = set()
    nbrs = NAMES.index("nbrs")
    for i, j in itertools.combinations(range(len(row)), 2):
        if row[i] is None and NAMES[i] == "every" or row[j] is None and NAMES[j] == "every":
            continue
        if row[nbrs] == "fullq" and nbrs not in (i, j):
            continue
        pairs.add(((i, row[i]), (j, row[j])))
    return pairs


def pairwise_cells():
    """A covering of every pair of factor values, greedy and deterministic: each new row is the
    first combination, in order, that covers the most pairs not yet covered, the cheaper cell
    first among equals."""
    candidates = []
    seen = set()
    for values in itertools.product(*[v for _, v in FACTORS]):
        row = list(values)
        if row[0] == "all":
            row[2] = None  # reading at once has no interval
        key = tuple(row)
        if key not in seen:
            seen.add(key)
            candidates.append((key, row_pairs(row), Cell("", *row).estimate()))
    uncovered = set().union(*(pairs for _, pairs, _ in candidates))
    total = len(uncovered)
    cells = []
    while uncovered:
        best = None
        for index, (row, pairs, cost) in enumerate(candidates):
            score = (len(pairs & uncovered), -cost, -index)
            if best is None or score > best[0]:
                best = (score, row, pairs)
        _, row, pairs = best
        cell = Cell("P%02d" % (len(cells) + 1), *row)
        cell.new_pairs = len(pairs & uncovered)
        cell.pairs = len(pairs)
        uncovered -= pairs
        cells.append(cell)
    return cells, total


def example_cells():
    p = SNMP_PORT
    return [
        Cell("X1a", "2K", None, 0.5, "shutwr", 3000, p, "none",
             "3,000 GETs, SHUT_WR, 1,000 octets every 0.5 s: every answer, then the end"),
        Cell("X1b", "1K", None, 1.0, "shutwr", 3000, p, "none",
             "3,000 GETs, SHUT_WR, 1,000 octets once a second: every answer, then the end"),
        Cell("X2", "stop", None, 0.1, "shutwr", 3000, p, "none",
             "3,000 GETs, SHUT_WR, reads 2 s and stops: reset 30 s after; reading again "
             "45 s later meets no orderly end", resume_after=45.0),
        Cell("X3", "all", None, None, "shutwr", 10, p, "fullq",
             "a full queue, the eighth client sends 10 GETs and SHUT_WR: a reset"),
        Cell("X4a", "all", None, None, "open", 1, p, "managers",
             "one three-varbind GET beside the managers: answered within 3 s or reset",
             varbinds=3),
        Cell("X4b", "all", None, None, "open", 20, p, "managers",
             "20 three-varbind GETs beside the managers: answered within 3 s or reset",
             varbinds=3),
        Cell("X4c", "all", None, None, "open", 300, p, "managers",
             "300 three-varbind GETs beside the managers: answered within 3 s or reset",
             varbinds=3),
        Cell("X5", "4K", 4096, 1.0, "open", 20, p, "managers",
             "SO_RCVBUF 4096, 20-GET batches, 4,096 octets a second beside the managers: keeps "
             "its connection 60 s, every answer", repeat_for=60.0),
        Cell("X6", "never", None, None, "open", 3000, p, "nonread5",
             "3,000 GETs never read beside five non-readers: reset within 32 s of its connect"),
        Cell("X7", "pause5", None, 0.1, "open", 3000, p, "none",
             "3,000 GETs, a 5 s pause with answers waiting, no neighbours: keeps its "
             "connection, every answer"),
        Cell("X8", "1K", None, 0.1, "open", 3000, p, "nonread",
             "3,000 GETs read at 1 KB/s beside the non-readers and the probe: keeps its "
             "connection"),
    ] + case_cells()


def case_cells():
    """The faults seen from outside, each a cell run many times."""
    p, q = SNMP_PORT, SNMP_TCP_ALTERNATE
    return [
        Cell("C1a", "all", 4096, None, "shutwr", 3000, p, "none",
             "SO_RCVBUF 4096, 3,000 GETs at once, SHUT_WR, reads all that comes: every "
             "answer, then the end"),
        Cell("C1b", "all", 4096, None, "shutwr", 3000, q, "none",
             "C1a on the other port"),
        Cell("C2", "all", 1024, None, "open", 20, p, "managers",
             "SO_RCVBUF 1024, 20-GET batches pipelined while the managers poll: never an "
             "orderly end short of an answer, served and kept", repeat_for=20.0),
        Cell("C3", "all", 4096, None, "open", 20, p, "managers",
             "SO_RCVBUF 4096, 20-GET batches pipelined while the managers poll: a slot within "
             "3 s, kept", repeat_for=20.0),
        Cell("C4a", "1K", 1024, 1.0, "open", 20, p, "managers",
             "SO_RCVBUF 1024, 1,000 octets once a second beside the managers: kept 40 s",
             repeat_for=40.0),
        Cell("C4b", "1K", 2048, 1.0, "open", 20, p, "managers",
             "SO_RCVBUF 2048, 1,000 octets once a second beside the managers: kept 40 s",
             repeat_for=40.0),
        Cell("C4c", "512", None, 1.0, "open", 20, p, "managers",
             "the border: %d octets once a second beside the managers: kept 50 s"
             % READ_PACE_BORDER, repeat_for=50.0),
        Cell("C5", "never", 4096, None, "open", 200, p, "none",
             "SO_RCVBUF 4096, 200 three-varbind GETs, never read: reset at 30 s",
             varbinds=3),
        Cell("C6", "all", None, None, "open", 1, p, "nonread",
             "a GET on a new connection every 0.5 s beside 5+5 reconnecting non-readers: "
             "answered within %.1f s, the median" % PROBE_MEDIAN, probe_median=PROBE_MEDIAN),
        Cell("C7", "all", None, None, "open", 10000, p, "none",
             "10,000 GETs pipelined on one connection: at least %d answers a second"
             % PIPELINE_FLOOR, min_rate=PIPELINE_FLOOR),
        Cell("C8", "1K", 1024, 0.25, "open", 3000, q, "nonread",
             "SO_RCVBUF 1024, 3,000 GETs read at 1 KB/s every 0.25 s on 14001 beside 5+5 "
             "reconnecting non-readers and the probe there: served within its 30 s of "
             "reconnecting, then kept", cap=45.0),
    ]


def all_cells():
    cells, total = pairwise_cells()
    return cells + example_cells(), total


SAMPLE = ("X2", "X3", "X4c", "X5", "X6", "X7", "X8")


def sample_ids(cells):
    """The CI sample: every invariant exercised in a few minutes. I1 everywhere; I2 beside the
    managers (X5) and beside the non-readers (X8, cut off after 40 s); I3 a stop without
    neighbours (X2), a non-reader beside non-readers (X6) and a 5 s pause without neighbours
    (X7); I4 a full queue (X3), three-varbind GETs (X4c) and the probe (X8); I5 the managers
    (X4c, X5) and the probe (X8)."""
    ids = {c.id for c in cells}
    return [i for i in SAMPLE if i in ids]


# ---------------------------------------------------------------------------------------------
# The clients

def get_request(request_id, varbinds=1):
    objects = (SYS_UPTIME,) if varbinds == 1 else THREE_OBJECTS
    return ber.request(ber.GET, request_id, [(o, (ber.NULL, None)) for o in objects],
                       COMMUNITY, 0)


def tcp_state(sock):
    return struct.unpack("B", sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 8)[:1])[0]


def unread_octets(sock):
    buf = fcntl.ioctl(sock.fileno(), termios.FIONREAD, b"\0\0\0\0")
    return struct.unpack("i", buf)[0]


def take_messages(pending):
    """Whole messages off the front of pending: ([request ids], rest)."""
    ids = []
    while True:
        try:
            _, _, end = ber.read_tlv(pending, 0)
        except ber.BerError:
            return ids, pending
        try:
            ids.append(ber.response(pending[:end])[0])
        except ber.BerError:
            ids.append(-1)
        pending = pending[end:]


class Conn:
    """One connection of a manager or the probe, as its client saw it (times: monotonic)."""

    def __init__(self, who):
        self.who = who
        self.began = time.monotonic()
        self.opened = None
        self.first_sent = None
        self.asked = 0
        self.answers = []  # times
        self.ids = []
        self.end = None  # eof, reset, closed (by the client), stopped, no connect, error
        self.end_at = None


def end_of(sock):
    """How a connection that nobody asked anything of stands: None (open), "eof" or "reset"."""
    try:
        ready, _, _ = select.select([sock], [], [], 0)
        if not ready:
            return None
        data = sock.recv(1, socket.MSG_PEEK)
        return None if data else "eof"
    except ConnectionResetError:
        return "reset"
    except (socket.timeout, BlockingIOError):
        return None


def manager_connection(port, stop, count, spacing, conn):
    """A connection with `count` GETs (None: until stopped), each sent once the last is
    answered, `spacing` apart."""
    try:
        sock = socket.create_connection(("127.0.0.1", port), timeout=5)
    except OSError as e:
        conn.end, conn.end_at = "no connect (%s)" % e, time.monotonic()
        return
    conn.opened = time.monotonic()
    sock.settimeout(0.2)
    pending = b""
    try:
        request_id = 0
        while count is None or request_id < count:
            if request_id and stop.wait(spacing):
                conn.end = "stopped"
                return
            if stop.is_set():
                conn.end = "stopped"
                return
            ended = end_of(sock)
            if ended:
                conn.end = ended
                return
            request_id += 1
            sock.sendall(get_request(request_id))
            conn.asked = request_id
            if request_id == 1:
                conn.first_sent = time.monotonic()
            while True:
                ids, pending = take_messages(pending)
                if ids:
                    conn.answers.extend(time.monotonic() for _ in ids)
                    conn.ids.extend(ids)
                    break
                try:
                    data = sock.recv(65536)
                except socket.timeout:
                    if stop.is_set():
                        conn.end = "stopped"
                        return
                    continue
                if not data:
                    conn.end = "eof"
                    return
                pending += data
        conn.end = "closed"
    except ConnectionResetError:
        conn.end = "reset"
    except BrokenPipeError:
        conn.end = "reset"
    except OSError as e:
        conn.end = "error (%s)" % e
    finally:
        conn.end_at = time.monotonic()
        sock.close()


class Manager(threading.Thread):
    """Connections one after the other: `count` GETs each (None: until stopped or cut), a new
    connection as soon as one ends; `every` seconds from one connection's start to the next
    (the probe), or none."""

    def __init__(self, who, port, stop, count, spacing=MANAGER_EVERY, every=None):
        super().__init__(daemon=True)
        self.who, self.port, self.stop = who, port, stop
        self.count, self.spacing, self.every = count, spacing, every
        self.conns = []

    def run(self):
        next_at = time.monotonic()
        while not self.stop.is_set():
            if self.every is not None:
                if self.stop.wait(max(0.0, next_at - time.monotonic())):
                    return
                next_at = max(next_at + self.every, time.monotonic())
            conn = Conn(self.who)
            self.conns.append(conn)
            manager_connection(self.port, self.stop, self.count, self.spacing, conn)
            if conn.end and conn.end.startswith("no connect"):
                self.stop.wait(0.1)


class Waiter(threading.Thread):
    """A connection that sends nothing and waits; connects again when it ends."""

    def __init__(self, port, stop):
        super().__init__(daemon=True)
        self.port, self.stop = port, stop
        self.connections = 0
        self.ended = 0
        self.connected = threading.Event()

    def run(self):
        while not self.stop.is_set():
            try:
                sock = socket.create_connection(("127.0.0.1", self.port), timeout=5)
            except OSError:
                self.stop.wait(0.1)
                continue
            self.connections += 1
            self.connected.set()
            try:
                while not self.stop.wait(0.2):
                    if end_of(sock):
                        self.ended += 1
                        break
            finally:
                sock.close()


class Neighbours:
    def __init__(self, kind, port, offset):
        self.kind = kind
        self.stop = threading.Event()
        self.managers = []  # Manager threads whose answers count (I4, I5)
        self.others = []
        self.notes = []
        if kind == "managers":
            self.managers = [Manager("manager %d" % (i + 1), port, self.stop, MANAGER_GETS)
                             for i in range(MANAGERS)]
        elif kind in ("nonread", "nonread5"):
            ports = (port,) if kind == "nonread5" else (SNMP_PORT + offset,
                                                         SNMP_TCP_ALTERNATE + offset)
            self.others = [NonReader(p) for p in ports for _ in range(NON_READERS_A_PORT)]
            if kind == "nonread":
                self.managers = [Manager("probe", port, self.stop, 1, every=PROBE_EVERY)]
        elif kind == "fullq":
            self.managers = [Manager("holder %d" % (i + 1), port, self.stop, None)
                             for i in range(HOLDERS)]
            self.others = [Waiter(port, self.stop) for _ in range(WAITERS)]
        self.port = port

    def start(self):
        """Starts them; returns once they are in place."""
        self.started = time.monotonic()
        if self.kind == "none":
            return
        if self.kind == "fullq":
            for m in self.managers:
                m.start()
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and \
                    not all(any(c.answers for c in m.conns) for m in self.managers):
                time.sleep(0.05)
            if not all(any(c.answers for c in m.conns) for m in self.managers):
                self.notes.append("the holders were not both answered within 10 s")
            for w in self.others:
                w.start()
                w.connected.wait(5)
                time.sleep(0.1)
            time.sleep(1.0)
            return
        for t in self.managers + self.others:
            t.start()
        time.sleep(WARM_UP)

    def finish(self):
        self.stop.set()
        for t in self.others:
            t.stop.set()
        for t in self.managers + self.others:
            t.join(10)

    def summary(self):
        lines = []
        for m in self.managers:
            answers = sum(len(c.answers) for c in m.conns)
            ends = {}
            for c in m.conns:
                ends[c.end] = ends.get(c.end, 0) + 1
            firsts = [c.answers[0] - c.first_sent for c in m.conns if c.answers]
            # When its unanswered connections were reset, from their connect.
            resets = sorted(c.end_at - c.opened for c in m.conns
                            if c.end == "reset" and not c.answers and c.opened is not None)
            lines.append("%s: %d connections, %d answers, first answers worst %.2f s, ends %s%s"
                         % (m.who, len(m.conns), answers, max(firsts) if firsts else 0.0,
                            ", ".join("%s %d" % kv for kv in sorted(ends.items(), key=str)),
                            "; unanswered reset %.2f/%.2f/%.2f s after connect (min/median/max)"
                            % (resets[0], resets[len(resets) // 2], resets[-1])
                            if resets else ""))
        if self.kind in ("nonread", "nonread5"):
            lines.append("non-readers: %d connections" % sum(o.connections for o in self.others))
        if self.kind == "fullq":
            lines.append("waiters: %d connections, %d ended"
                         % (sum(o.connections for o in self.others),
                            sum(o.ended for o in self.others)))
        return lines


class Subject:
    """The cell's client: connects, sends its batch (a sender thread), reads at its pace (this
    thread), ends as its cell says; a watcher thread times the first octets that come and the
    moment the connection leaves its open states."""

    def __init__(self, cell, port, limit):
        self.cell, self.port, self.limit = cell, port, limit
        self.lock = threading.Lock()
        self.got = 0
        self.ids_in_order = True
        self.first_wrong = None
        self.pending = b""
        self.asked = 0
        self.sending_done = False
        self.sender_reset_at = None
        self.sender_error = None
        self.first_sent = None
        self.first_octets = None
        self.reads = []  # times of the reads that took octets
        self.state_end_at = None
        self.state_end = None
        self.saw_fin = False
        self.kind = None  # eof, reset, open, closed, aborted, error
        self.kind_at = None
        self.error = None
        self.complete_at = None
        self.stop_sending = threading.Event()
        self.stop_watching = threading.Event()
        self.presend = 0

    # -- the threads

    def batch(self, first, count):
        """GETs first..first+count-1: their octets, and where each ends."""
        requests = [get_request(i, self.cell.varbinds) for i in range(first, first + count)]
        return b"".join(requests), list(itertools.accumulate(len(r) for r in requests))

    def sent_octets(self, first, ends, sent):
        if self.first_sent is None:
            self.first_sent = time.monotonic()
        done = 0
        while done < len(ends) and ends[done] <= sent:
            done += 1
        self.asked = first - 1 + done

    def send_error(self, e):
        with self.lock:
            self.sender_error = e
            if isinstance(e, ConnectionResetError):
                self.sender_reset_at = time.monotonic()

    def send_first(self):
        """The first of its batch, at once after the connect, on the connecting thread (a
        connection cut at once may end within a millisecond)."""
        count = self.cell.batch
        data, ends = self.batch(1, count)
        try:
            self.presend = self.sock.send(data[:65536])
        except BlockingIOError:
            return
        except OSError as e:
            self.send_error(e)
            return
        self.sent_octets(1, ends, self.presend)
        if self.presend == len(data) and self.cell.repeat_for is None:
            self.shut()

    def shut(self):
        """Its end after the batch: SHUT_WR for a half-closer."""
        if self.cell.end == "shutwr" and not self.sending_done:
            try:
                self.sock.shutdown(socket.SHUT_WR)
            except OSError as e:
                self.send_error(e)
                return
        self.sending_done = True

    def send_all(self, first, count, sent=0):
        """Sends GETs first..first+count-1 (less the `sent` octets already gone), as the window
        lets it; False when stopped or failed."""
        data, ends = self.batch(first, count)
        while sent < len(data):
            if self.stop_sending.is_set():
                return False
            _, ready, _ = select.select([], [self.sock], [], 0.1)
            if not ready:
                continue
            try:
                # Nothing more once the stream has ended: a send then would only draw a reset
                # (and take the error its read would have met).
                if tcp_state(self.sock) not in TCP_OPEN_STATES:
                    return False
                n = self.sock.send(data[sent:sent + 65536])
            except BlockingIOError:
                continue
            except OSError as e:
                self.send_error(e)
                return False
            sent += n
            self.sent_octets(first, ends, sent)
        return True

    def send(self):
        cell = self.cell
        if self.sender_error is not None or self.sending_done:
            return
        if not self.send_all(1, cell.batch, self.presend):
            return
        if cell.repeat_for is not None:
            until = self.connected + cell.repeat_for
            while True:
                while self.got < self.asked and not self.stop_sending.is_set():
                    time.sleep(POLL)
                if self.stop_sending.is_set():
                    return
                if time.monotonic() >= until:
                    break
                if not self.send_all(self.asked + 1, cell.batch):
                    return
        self.shut()

    def watch(self):
        while not self.stop_watching.is_set():
            try:
                state = tcp_state(self.sock)
                unread = unread_octets(self.sock)
            except OSError:
                return
            now = time.monotonic()
            if unread > 0 and self.first_octets is None:
                self.first_octets = now
            if state == TCP_CLOSE_WAIT:
                self.saw_fin = True
            if state not in TCP_OPEN_STATES and self.state_end_at is None:
                self.state_end_at, self.state_end = now, state
            time.sleep(POLL)

    # -- reading

    def recv(self, size):
        """One read; sets kind when the stream ended."""
        try:
            data = self.sock.recv(size)
        except (BlockingIOError, InterruptedError):
            return
        except ConnectionResetError:
            self.kind, self.kind_at = "reset", time.monotonic()
            return
        except OSError as e:
            self.kind, self.kind_at, self.error = "error", time.monotonic(), repr(e)
            return
        now = time.monotonic()
        if not data:
            with self.lock:
                # A reset its own send met first leaves the read an end of stream.
                reset = self.sender_reset_at is not None and not self.saw_fin
            self.kind, self.kind_at = ("reset" if reset else "eof"), now
            return
        if self.first_octets is None:
            self.first_octets = now
        self.reads.append(now)
        self.pending += data
        ids, self.pending = take_messages(self.pending)
        for request_id in ids:
            self.got += 1
            if request_id != self.got and self.ids_in_order:
                self.ids_in_order = False
                self.first_wrong = (self.got, request_id)

    def drain(self, seconds=10.0):
        until = time.monotonic() + seconds
        while self.kind is None and time.monotonic() < until:
            ready, _, _ = select.select([self.sock], [], [], 0.1)
            if ready:
                self.recv(65536)

    def complete(self):
        return self.sending_done and self.got >= self.asked

    def abort(self):
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))

    def run(self):
        cell = self.cell
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if cell.rcvbuf:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, cell.rcvbuf)
        sock.settimeout(10)
        self.connected = time.monotonic()
        try:
            sock.connect(("127.0.0.1", self.port))
        except ConnectionResetError:
            self.kind, self.kind_at = "reset", time.monotonic()  # cut before its connect ended
            sock.close()
            return
        except OSError as e:
            self.kind, self.kind_at, self.error = "error", time.monotonic(), "connect: %r" % e
            sock.close()
            return
        sock.setblocking(False)
        self.sock = sock
        self.connected = time.monotonic()
        sender = threading.Thread(target=self.send, daemon=True)
        watcher = threading.Thread(target=self.watch, daemon=True)
        self.send_first()
        watcher.start()
        sender.start()
        try:
            self.read()
        finally:
            self.stop_sending.set()
            sender.join(5)
            self.stop_watching.set()
            watcher.join(5)
            if self.kind in ("open", "aborted"):
                self.abort()
            sock.close()

    def read(self):
        cell = self.cell
        half = max(1, math.ceil(cell.batch * cell.reset_at))
        next_tick = self.connected
        last_paced = None
        deadline = self.connected + self.limit
        while self.kind is None:
            now = time.monotonic()
            if now >= deadline:
                if self.state_end_at is not None:
                    self.drain()  # ended while it read slowly: how
                if self.kind is None:
                    self.kind, self.kind_at = "open", now
                return
            if cell.end == "rstmid" and self.got >= half:
                if self.state_end_at is not None:
                    # The controller ended it first, while it read nothing: how (its own reset
                    # now would be no end of its connection's).
                    self.drain()
                if self.kind is None:
                    self.kind, self.kind_at = "aborted", now
                return
            if self.complete_at is None and self.complete():
                self.complete_at = now
            if self.complete_at is not None:
                if cell.end == "open" and now >= self.complete_at + HOLD:
                    self.kind, self.kind_at = "closed", now
                    return
                if cell.end == "shutwr" and now >= self.complete_at + END_WAIT or \
                        cell.end == "keep" and now >= self.complete_at + KEEP_FOR:
                    self.kind, self.kind_at = "open", now
                    return
                ready, _, _ = select.select([self.sock], [], [], 0.05)
                if ready:
                    self.recv(65536)
                continue
            mode = cell.mode(now - self.connected)
            if mode == "fast":
                ready, _, _ = select.select([self.sock], [], [], 0.05)
                if ready:
                    self.recv(65536)
                continue
            if mode == "idle":
                # It has ended: how (a connection that never brought an answer at once, so
                # that a client beside the non-readers connects again).
                if self.state_end_at is not None and (
                        cell.pace in ("stop", "never") and cell.resume_after is None or
                        self.first_octets is None):
                    self.drain()
                    if self.kind is None:
                        self.kind, self.kind_at = "error", time.monotonic()
                        self.error = "ended, yet nothing to read"
                    return
                time.sleep(0.05)
                next_tick = time.monotonic()
                continue
            if now < next_tick:
                time.sleep(min(next_tick - now, 0.05))
                continue
            next_tick = max(next_tick + cell.every, now)
            ready, _, _ = select.select([self.sock], [], [], 0)
            if ready:
                # A read the host made late takes what the pace allowed since the last one (up
                # to two reads' worth), so that a loaded host does not slow the client's pace.
                since = cell.every if last_paced is None else now - last_paced
                since = min(max(since, cell.every), 2 * cell.every)
                last_paced = now
                self.recv(max(1, int(cell.rate() * since)))

    # -- what it saw

    def ended_at(self):
        """When the controller ended the stream (None: it did not)."""
        if self.kind not in ("eof", "reset") and self.state_end_at is None:
            return None
        times = [t for t in (self.state_end_at, self.sender_reset_at,
                             self.kind_at if self.kind in ("eof", "reset") else None)
                 if t is not None]
        return min(times) if times else None

    def cut_at_connect(self):
        """Ended at once, before any answer: a full queue's cut."""
        ended = self.ended_at()
        return self.got == 0 and self.first_octets is None and ended is not None and \
            ended - self.connected <= CUT_AT_ONCE

    def never_served(self):
        """Reset before any answer, at once or once its wait for a slot had lasted its limit."""
        ended = self.ended_at()
        return self.got == 0 and self.first_octets is None and ended is not None and \
            self.kind == "reset" and ended - self.connected <= ANSWER_WITHIN + RESET_SLACK

    def stall_reference(self):
        """Since when it has taken nothing while answers wait for it: its last read before it
        stopped or paused, or, when it read none then, the first answer's coming (None: none
        came); for a client that never reads, the first answer's coming too (its connect when
        none came: beside the managers it may wait seconds for a slot)."""
        if self.cell.pace == "never":
            return self.connected if self.first_octets is None else self.first_octets
        before = [t for t in self.reads if t < self.connected + STALL_FROM + 0.5]
        if before:
            return before[-1]
        return self.first_octets


# ---------------------------------------------------------------------------------------------
# The invariants

class Verdicts:
    def __init__(self):
        self.marks = {k: "-" for k in INVARIANTS}
        self.reasons = []

    def apply(self, name):
        if self.marks[name] == "-":
            self.marks[name] = "ok"

    def fail(self, name, why):
        self.marks[name] = "FAIL"
        self.reasons.append("%s %s" % (name, why))


def conn_faults(conn, cell_end):
    """I1 and I4 for a manager's or the probe's connection: [(invariant, fault, seconds)]."""
    faults = []
    if conn.opened is None:
        return faults
    if conn.ids != list(range(1, len(conn.ids) + 1)):
        faults.append(("I1", "answers out of order", 0.0))
    if conn.end == "eof" and len(conn.ids) < conn.asked:
        faults.append(("I1", "an end of stream short of its answers",
                       conn.end_at - conn.opened))
    if conn.first_sent is None:
        return faults
    if conn.answers and conn.answers[0] - conn.first_sent <= ANSWER_WITHIN:
        return faults
    end_at = conn.end_at if conn.end_at is not None else cell_end
    waited = end_at - conn.first_sent
    if not conn.answers and waited <= ANSWER_WITHIN and conn.end in ("reset", "stopped", None):
        return faults  # reset in time, or the cell ended first
    if conn.answers:
        faults.append(("I4", "the first answer later than %.0f s" % ANSWER_WITHIN,
                       conn.answers[0] - conn.first_sent))
    else:
        faults.append(("I4", "no answer and no reset within %.0f s (then %s)"
                       % (ANSWER_WITHIN, conn.end.split(" ")[0]), waited))
    return faults


def neighbour_checks(v, manager, cell_end):
    conns = [c for c in manager.conns if c.opened is not None]
    if not conns:
        return
    v.apply("I1")
    if any(c.first_sent is not None for c in conns):
        v.apply("I4")
    found = {}
    for conn in conns:
        for name, fault, seconds in conn_faults(conn, cell_end):
            found.setdefault((name, fault), []).append(seconds)
    for (name, fault), seconds in sorted(found.items()):
        v.fail(name, "%s: %d of %d connections: %s (worst %.1f s)"
               % (manager.who, len(seconds), len(conns), fault, max(seconds)))


def gaps(times, start, end):
    points = [start] + sorted(times) + [end]
    return max(b - a for a, b in zip(points, points[1:]))


def judge(cell, attempts, nbrs, cell_end, controller_ran):
    v = Verdicts()
    s = attempts[-1]
    t0 = s.connected
    for kind in ("eof", "error"):
        cut = [a for a in attempts[:-1] if a.kind == kind]
        if cut:
            v.fail("I1", "subject: %d of %d connects cut at once by %s, without an answer"
                   % (len(cut), len(attempts), "an end of stream" if kind == "eof"
                      else cut[0].error))
            if kind == "eof":
                v.fail("I4", "subject: %d of %d connects met an end of stream, not an answer"
                       % (len(cut), len(attempts)))
    # I1: the subject
    v.apply("I1")
    if not s.ids_in_order:
        v.fail("I1", "subject: answer %d carried request id %d" % s.first_wrong)
    if s.kind == "eof" and s.got < s.asked:
        v.fail("I1", "subject: end of stream after %d of %d answers asked, %.1f s after its "
               "connect%s" % (s.got, s.asked, s.kind_at - t0,
                              " (%d octets of a cut answer)" % len(s.pending)
                              if s.pending else ""))
    if s.kind == "error":
        v.fail("I1", "subject: %s" % s.error)
    ended = s.ended_at()
    # Behind a full queue that does not turn over the subject is cut at its connect (how: I1);
    # anywhere else a reader that is never served is a reader not kept.
    refused = cell.nbrs == "fullq" and s.cut_at_connect()
    # I2
    reader = cell.reader() and cell.end != "rstmid" and not refused
    # (and I3's 5 s pause without neighbours, up to its own reset for "rstmid")
    if reader or (cell.pace == "pause5" and cell.nbrs == "none"):
        name = "I2" if reader else "I3"
        v.apply(name)
        total = s.asked if cell.repeat_for else cell.batch
        if s.kind == "reset":
            v.fail(name, "subject reset %.1f s after its connect, with %d of %d answers%s"
                   % (ended - t0, s.got, total, "" if s.got else
                      " (never served; %d connects)" % len(attempts)))
        elif s.kind == "eof" and s.got < total:
            v.fail(name, "subject: end of stream %.1f s after its connect, with %d of %d "
                   "answers" % (s.kind_at - t0, s.got, total))
        elif s.kind == "eof" and cell.repeat_for is not None and s.kind_at - t0 < cell.repeat_for:
            # It asks again as soon as it has read its answers: it was never idle.
            v.fail(name, "subject: end of stream %.1f s after its connect while it kept asking "
                   "(%d answers)" % (s.kind_at - t0, s.got))
        elif s.kind == "open" and s.complete_at is None:
            if s.state_end_at is not None:
                v.fail(name, "subject: its connection left its open states %.1f s after its "
                       "connect (%d of %d answers)" % (s.state_end_at - t0, s.got, total))
            # else cut off by its time limit, still open
        elif s.kind == "open" and cell.end == "shutwr":
            v.fail(name, "subject: every answer, but no end of stream within %.0f s"
                   % END_WAIT)
        elif s.kind == "error":
            v.fail(name, "subject: %s" % s.error)
        elif s.kind in ("closed", "eof") and s.got < total:
            v.fail(name, "subject: %d of %d answers" % (s.got, total))
        if not s.ids_in_order:
            v.fail(name, "subject: answers out of order")
    # I3: a stalled subject with answers waiting
    ref = s.stall_reference()
    own_reset = s.kind == "aborted" and ref is not None and s.kind_at < ref + IDLE_RESET + \
        RESET_SLACK
    if cell.stalls() and cell.waiting() and not refused and ref is not None and not own_reset:
        resumes = t0 + cell.reads_again_at()
        low = IDLE_RESET - RESET_SLACK if cell.nbrs == "none" else 0.0
        high = IDLE_RESET + RESET_SLACK
        if ref + high <= resumes:
            v.apply("I3")
            if s.kind != "reset" or ended is None:
                v.fail("I3", "subject took nothing from %.1f s: %s%s, %d of %d answers"
                       % (ref - t0, s.kind, "" if s.kind_at is None else
                          " %.1f s after its connect" % (s.kind_at - t0), s.got, cell.batch))
            elif not low <= ended - ref <= high:
                v.fail("I3", "subject reset %.1f s after it last took an answer (at %.1f s), "
                       "not within %.0f-%.0f s" % (ended - ref, ref - t0, low, high))
        elif s.kind == "reset" and ended is not None and ended < min(ref + low, resumes):
            # It reads again before its time is up (its answers came late): no reset before.
            v.apply("I3")
            v.fail("I3", "subject reset %.1f s after it last took an answer, before %.0f s"
                   % (ended - ref, low))
    # I4: the subject's first answer
    if s.first_sent is not None:
        v.apply("I4")
        first = s.first_octets
        if first is None or first - s.first_sent > ANSWER_WITHIN:
            if ended is not None and s.kind == "reset" and ended - s.first_sent <= \
                    ANSWER_WITHIN and (first is None or first > ended):
                if cell.nbrs in TURNING_OVER:
                    v.fail("I4", "subject: reset %.1f s after its request, unserved, while the "
                           "slots turned over" % (ended - s.first_sent))
            elif first is not None:
                v.fail("I4", "subject: first answer %.1f s after its request" %
                       (first - s.first_sent))
            else:
                v.fail("I4", "subject: no answer, %s %.1f s after its request"
                       % (s.kind, (ended or s.kind_at) - s.first_sent))
    # the neighbours: I1, I4, I5
    for m in nbrs.managers:
        neighbour_checks(v, m, cell_end)
        v.apply("I5")
        answers = [t for c in m.conns for t in c.answers]
        worst = gaps(answers, nbrs.started, cell_end)
        if worst > ANSWER_GAP:
            v.fail("I5", "%s: %.1f s without an answer (%d answers)" % (m.who, worst,
                                                                         len(answers)))
    # I6: the probe's median wait beside the non-readers
    if cell.probe_median is not None:
        for m in nbrs.managers:
            waits = sorted(c.answers[0] - c.began if c.answers else math.inf for c in m.conns
                           if c.first_sent is not None)
            if waits:
                v.apply("I6")
                median = waits[len(waits) // 2]
                if median > cell.probe_median:
                    answered = [w for w in waits if w != math.inf]
                    v.fail("I6", "%s: median wait %.2f s over %d connections (%d unanswered, "
                           "worst answered %.2f s)" % (m.who, median, len(waits),
                                                       len(waits) - len(answered),
                                                       max(answered, default=0.0)))
    # I7: the pace of one pipelining connection
    if cell.min_rate is not None and s.got == cell.batch and s.first_sent is not None:
        v.apply("I7")
        rate = s.got / max(s.reads[-1] - s.first_sent, 1e-3)
        if rate < cell.min_rate:
            v.fail("I7", "subject: %.0f answers a second" % rate)
    if not controller_ran:
        v.fail("I1", "the controller stopped")
    for name in sorted(cell.own()):
        if v.marks[name] == "-":
            v.fail(name, "never applied: the run never met what the cell is built to try")
    return v


# ---------------------------------------------------------------------------------------------
# Running

def describe_attempts(attempts):
    lines = [describe_subject(attempts[-1])]
    if len(attempts) > 1:
        kinds = {}
        for a in attempts[:-1]:
            how = "%s at once" % a.kind if a.cut_at_connect() else "%s unserved" % a.kind \
                if a.never_served() else a.kind
            kinds[how] = kinds.get(how, 0) + 1
        lines.append("subject: connected %d times, cut before (%s)"
                     % (len(attempts), ", ".join("%s %d" % kv for kv in sorted(kinds.items()))))
    return lines


def describe_subject(s):
    t0 = s.connected
    parts = ["subject: %d of %d asked answered%s" % (s.got, s.asked,
                                                    "" if s.ids_in_order else " OUT OF ORDER")]
    if s.first_sent is not None and s.first_octets is not None:
        parts.append("first octets %.2f s after its first request"
                     % (s.first_octets - s.first_sent))
    if s.reads:
        parts.append("last read at %.1f s" % (s.reads[-1] - t0))
    if s.state_end_at is not None:
        parts.append("left its open states at %.1f s (state %d%s)"
                     % (s.state_end_at - t0, s.state_end, ", after a FIN" if s.saw_fin else ""))
    if s.sender_error is not None:
        parts.append("its send: %r" % s.sender_error)
    parts.append("%s%s" % (s.kind, "" if s.kind_at is None else " at %.1f s" % (s.kind_at - t0)))
    return "; ".join(parts)


def run_cell(exe, cell, sample):
    limit = cell.limit(sample)
    offset = free_offset()
    port = cell.port + offset
    with tempfile.TemporaryDirectory(prefix="dms-tcp-matrix-") as board:
        ctl = Controller(exe, board, "--port-offset", str(offset))
        ctl.drain()
        try:
            if not answering(ctl, SNMP_PORT + offset):
                return {"id": cell.id, "error": "the controller never answered"}
            nbrs = Neighbours(cell.nbrs, port, offset)
            nbrs.start()
            attempts = []
            while True:
                subject = Subject(cell, port, limit)
                subject.run()
                attempts.append(subject)
                # Beside the non-readers the slots turn over only as they are cut: the queue may
                # be full when it comes, or its wait for a slot reach its limit, and it connects
                # again, as a manager asks again.
                again = cell.nbrs in SLOW_TURNOVER and \
                    (subject.cut_at_connect() or subject.never_served())
                if not again or time.monotonic() > attempts[0].connected + RETRY_FOR:
                    break
                time.sleep(0.05)
            if cell.nbrs != "none":
                time.sleep(max(0.0, subject.connected + MIN_BESIDE - time.monotonic()))
            cell_end = time.monotonic()
            nbrs.finish()
            ran = ctl.proc.poll() is None
        finally:
            ctl.kill(signal.SIGTERM)
    v = judge(cell, attempts, nbrs, cell_end, ran)
    if cell.nbrs == "fullq" and not subject.cut_at_connect():
        nbrs.notes.append("the subject was not cut at its connect: the queue was not full")
    ended = subject.ended_at()
    if subject.kind in ("eof", "reset"):
        end = "%s %.1f" % (subject.kind, ended - subject.connected)
    elif subject.kind == "open":
        end = "open"
    else:
        end = "%s %.1f" % (subject.kind, subject.kind_at - subject.connected)
    first = "-"
    if subject.first_sent is not None and subject.first_octets is not None:
        first = "%.2f" % (subject.first_octets - subject.first_sent)
    return {"id": cell.id, "got": subject.got, "asked": subject.asked, "end": end,
            "first": first, "marks": v.marks, "reasons": v.reasons,
            "details": ["port offset %d" % offset] + describe_attempts(attempts) +
            nbrs.summary(), "notes": nbrs.notes,
            "seconds": round(cell_end - nbrs.started, 1)}


COLUMNS = (("cell", 4), ("pace", 7), ("rcvbuf", 6), ("every", 5), ("end", 6), ("batch", 7),
           ("port", 5), ("neighbours", 10), ("got/asked", 11), ("stream end", 12),
           ("first", 6)) + tuple((name, 4) for name in INVARIANTS) + \
    (("runs", 6), ("pairs", 5), ("secs", 5))


def table_line(values):
    return " ".join(str(v).ljust(w) for v, (_, w) in zip(values, COLUMNS)).rstrip()


def failed(result):
    return bool(result.get("error")) or "FAIL" in result.get("marks", {}).values()


def merged_marks(runs):
    """A cell's marks over its runs: FAIL where any run failed, ok where any applied."""
    marks = {}
    for name in INVARIANTS:
        seen = [r["marks"][name] for r in runs if "marks" in r]
        marks[name] = "FAIL" if "FAIL" in seen else "ok" if "ok" in seen else "-"
    return marks


def print_table(cells, results):
    print(table_line([name for name, _ in COLUMNS]))
    for cell in cells:
        runs = results.get(cell.id, [])
        pairs = "-" if cell.new_pairs is None else cell.new_pairs
        bad = [r for r in runs if failed(r)]
        shown = (bad or runs or [{}])[0]
        count = "%d/%d" % (len(runs) - len(bad), len(runs))
        if "marks" in shown:
            marks = merged_marks(runs)
            print(table_line(cell.to_row() + ["%d/%d" % (shown["got"], shown["asked"]),
                                              shown["end"], shown["first"]] +
                             [marks[k] for k in INVARIANTS] + [count, pairs,
                                                               shown["seconds"]]))
        else:
            print(table_line(cell.to_row() + [shown.get("error", "not run"), "", ""] +
                             [""] * len(INVARIANTS) + [count, pairs, ""]))


def describe_failure(result, indent="   "):
    """The lines that tell how a run failed."""
    lines = []
    if result.get("error"):
        lines.append(indent + result["error"])
        if result.get("log"):
            lines.append(indent + result["log"].replace("\n", "\n" + indent))
    lines += [indent + line for line in result.get("details", [])]
    lines += [indent + "FAIL " + line for line in result.get("reasons", [])]
    return lines


def run_children(tasks, jobs, on_result):
    """Runs the tasks, `jobs` at once, each a child process that writes its result (JSON) to
    the file named after its --result: tasks yields (key, argv, seconds), a child still running
    `seconds` after its start is stopped; on_result(key, result) as each ends. Returns the
    seconds the whole took."""
    tasks = iter(tasks)
    running = []
    started = time.monotonic()
    more = True
    # Each child's files are its own: a task's id() is taken again once the task is freed, while
    # its child may still run.
    numbers = itertools.count()
    with tempfile.TemporaryDirectory(prefix="dms-tcp-runs-") as folder:
        try:
            while more or running:
                while more and len(running) < jobs:
                    task = next(tasks, None)
                    if task is None:
                        more = False
                        break
                    key, argv, seconds = task
                    name = os.path.join(folder, "run-%d" % next(numbers))
                    log = open(name + ".log", "w")
                    proc = subprocess.Popen(argv + ["--result", name + ".json"], stdout=log,
                                            stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
                    running.append((key, proc, name, log, time.monotonic() + seconds))
                time.sleep(0.2)
                for item in list(running):
                    key, proc, name, log, due = item
                    overdue = time.monotonic() > due
                    if proc.poll() is None and not overdue:
                        continue
                    stop(proc)
                    running.remove(item)
                    log.close()
                    try:
                        with open(name + ".json") as f:
                            result = json.load(f)
                    except (OSError, ValueError):
                        with open(name + ".log") as f:
                            tail = f.read()[-2000:]
                        result = {"error": "no result (exit %s%s)" % (
                            proc.returncode, ", overdue" if overdue else ""), "log": tail}
                    on_result(key, result, time.monotonic() - started)
        finally:
            for _, proc, *_ in running:
                stop(proc)
    return time.monotonic() - started


def stop(proc):
    if proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(20)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def run_all(exe, cells, sample, jobs):
    """Every run of the cells: {cell id: [result of each run]}, and the seconds taken."""
    results = {c.id: [] for c in cells}

    def tasks():
        for cell in sorted(cells, key=lambda c: -c.estimate(sample) * c.repeat):
            for run in range(cell.repeat):
                argv = [sys.executable, os.path.abspath(__file__), exe, "--run-cell", cell.id,
                        "--run", str(run + 1)] + (["--sample"] if sample else [])
                yield cell, argv, cell.limit(sample) + 200

    def done(cell, result, seconds):
        result.setdefault("run", len(results[cell.id]) + 1)
        results[cell.id].append(result)
        faults = [k for k, m in result.get("marks", {}).items() if m == "FAIL"]
        print("%5.0f s  %-4s run %d/%d %s" % (
            seconds, cell.id, len(results[cell.id]), cell.repeat,
            result.get("error") or ("FAIL " + " ".join(faults) if faults else "ok")),
            flush=True)

    return results, run_children(tasks(), jobs, done)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("dmsc", nargs="?")
    parser.add_argument("--sample", action="store_true", help="the cells CI runs")
    parser.add_argument("--cases", action="store_true",
                        help="the cells of the faults seen from outside (C...)")
    parser.add_argument("--cells", help="cell ids, comma-separated")
    parser.add_argument("--repeat", type=int, default=1,
                        help="runs of each case cell (C...), or of each cell chosen by --sample, "
                        "--cases or --cells; a fault in any one run fails the cell")
    parser.add_argument("--jobs", type=int, default=None,
                        help="cells at once, each with its controller (default 2)")
    parser.add_argument("--list", action="store_true", help="print the cells, run none")
    parser.add_argument("--run-cell", help=argparse.SUPPRESS)
    parser.add_argument("--run", type=int, default=1, help=argparse.SUPPRESS)
    parser.add_argument("--result", help=argparse.SUPPRESS)
    args = parser.parse_args()
    cells, total_pairs = all_cells()
    by_id = {c.id: c for c in cells}
    chosen_only = args.cells or args.sample or args.cases
    for c in cells:
        if c.id.startswith("C") or chosen_only:
            c.repeat = max(1, args.repeat)

    if args.run_cell:
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(3))
        result = run_cell(args.dmsc, by_id[args.run_cell], args.sample)
        result["run"] = args.run
        for line in result.get("details", []) + result.get("notes", []) + \
                result.get("reasons", []):
            print(line)
        with open(args.result, "w") as f:
            json.dump(result, f)
        return 0

    if args.cells:
        wanted = [x.strip() for x in args.cells.split(",") if x.strip()]
        unknown = [x for x in wanted if x not in by_id]
        if unknown:
            parser.error("no such cell: %s" % ", ".join(unknown))
        chosen = [by_id[x] for x in wanted]
    elif args.sample:
        chosen = [by_id[x] for x in sample_ids(cells)]
    elif args.cases:
        chosen = [c for c in cells if c.id.startswith("C")]
    else:
        chosen = cells
    pairwise = [c for c in cells if c.new_pairs is not None]
    if args.list:
        print(table_line([name for name, _ in COLUMNS[:8]] + ["pairs", "est s", "example"]))
        for c in chosen:
            pairs = "-" if c.new_pairs is None else "%d/%d" % (c.new_pairs, c.pairs)
            print(table_line(c.to_row() + [pairs, "%.0f" % c.estimate(args.sample),
                                           c.example]))
        print("%d pairwise cells cover %d pairs; %d cells of their own; about %.0f s of runs"
              % (len(pairwise), total_pairs, len(cells) - len(pairwise),
                 sum((c.estimate(args.sample) + 12) * c.repeat for c in chosen)))
        return 0
    if not args.dmsc:
        parser.error("the controller executable is needed")

    jobs = args.jobs or 2
    print("tcp matrix: %d cells (%d runs), %d at once; %d pairwise cells cover %d pairs"
          % (len(chosen), sum(c.repeat for c in chosen), jobs, len(pairwise), total_pairs),
          flush=True)
    results, seconds = run_all(args.dmsc, chosen, args.sample, jobs)
    print()
    print_table(chosen, results)
    bad = [c for c in chosen if any(failed(r) for r in results[c.id])]
    counts = {k: sum(1 for c in chosen if merged_marks(results[c.id])[k] == "FAIL")
              for k in INVARIANTS}
    noted = [(c, line) for c in chosen for r in results[c.id] for line in r.get("notes", [])]
    if noted:
        print("\nNotes (the cell did not stand as built):")
    for cell, line in noted:
        print("%s %s" % (cell.id, line))
    if bad:
        print("\nFailing cells (a run again: python3 %s %s --cells ID):"
              % (os.path.relpath(__file__), args.dmsc))
    for cell in bad:
        runs = results[cell.id]
        faulty = [r for r in runs if failed(r)]
        print("%s %s: failed %d of %d runs" % (cell.id, cell.example or
                                              " ".join(cell.to_row()[1:]), len(faulty),
                                              len(runs)))
        for r in faulty:
            print("  run %s:" % r.get("run"))
            for line in describe_failure(r, "     "):
                print(line)
    print("\ntcp matrix: %d cells (%d runs) in %.0f s, %d failed (%s)"
          % (len(chosen), sum(len(results[c.id]) for c in chosen), seconds, len(bad),
             ", ".join("%s in %d" % kv for kv in counts.items())))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
