#!/usr/bin/env python3
"""The five TCP slots under clients that hold them without reading, and a reader of one port
beside another port that lacks a slot.
(1) Five clients on TCP 161 and five on 14001 send GETs in batches of 20 and never read (a
receive buffer of 4096 octets, set before the connect); whenever the controller cuts one, it
connects again at once. Meanwhile a manager connects every 0.5 s with one GET on a fresh
connection: each of its connections is answered within 3 s or reset (then it asks again on a new
one), every manager is answered, the median within 3 s (the median and the worst are printed),
and the clients that do not read are cut and come back throughout. Once they have stopped, the
manager is timed again.
(2) Two managers keep asking on 161 (a GET every 0.2 s, each answer read, on their own
connections), which holds 161's slots while a third connection waits on 161 with its GET; a
reader on 14001 pauses for 3.5 s, once with its answers all read, once with answers it has not
read yet: it keeps its connection each time (giving its slot up would free nothing for 161) and
reads every answer; the connection that waited on 161 is reset within 3 s, never left waiting in
silence.
(--seconds: how long the manager is timed in (1).)"""

import argparse
import os
import signal
import socket
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "soak"))
from dmsc_process import Checks, Controller, free_offset  # noqa: E402
import snmp_ber as ber  # noqa: E402
from tcp_pace import read_answer  # noqa: E402
from tcp_slow_reader import SNMP_PORT, SNMP_TCP_ALTERNATE, answering, get_request  # noqa: E402

NON_READERS_A_PORT = 5
NON_READER_RCVBUF = 4096
BATCH = b"".join(get_request(i) for i in range(1, 21))
PROBE_EVERY = 0.5
ANSWER_WITHIN = 3.0  # a connection's answer, or its reset
# A slot holder that takes nothing gives way 2 s after it stalled, so the managers' waits gather
# near 2 s; clients that shut the managers out would put the median at tens of seconds.
MEDIAN_WITHIN = 3.0
# A manager asks again when its connection is cut, for this long; then it is unanswered.
PROBE_PATIENCE = 30.0
POLL_EVERY = 0.2
PAUSE = 3.5
check = Checks()


class NonReader(threading.Thread):
    """Sends batches of GETs and reads nothing; connects again at once whenever it is cut."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.port = port
        self.stop = threading.Event()
        self.connections = 0
        self.cut = 0

    def run(self):
        while not self.stop.is_set():
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            try:
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, NON_READER_RCVBUF)
                sock.settimeout(2)
                sock.connect(("127.0.0.1", self.port))
            except OSError:
                sock.close()
                time.sleep(0.05)
                continue
            self.connections += 1
            sock.settimeout(0.5)
            out = b""
            try:
                while not self.stop.is_set():
                    out = out or BATCH
                    try:
                        out = out[sock.send(out):]
                    except socket.timeout:
                        pass  # held back by its window
            except OSError:
                self.cut += 1
            finally:
                sock.close()  # with answers unread: a reset


SILENT = []  # connections whose answer or reset took longer than ANSWER_WITHIN


def one_get(port, request_id=1):
    """A manager that connects and asks once: seconds to the answer (asked again on a new
    connection while its connection is cut), or None after PROBE_PATIENCE. A connection that
    gets neither its answer nor its end within ANSWER_WITHIN is noted in SILENT."""
    started = time.monotonic()
    while time.monotonic() - started < PROBE_PATIENCE:
        asked = time.monotonic()
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
                sock.settimeout(10)
                sock.sendall(get_request(request_id))
                asked = time.monotonic()
                read_answer(sock)
            if time.monotonic() - asked > ANSWER_WITHIN:
                SILENT.append(round(time.monotonic() - asked, 2))
            return time.monotonic() - started
        except OSError:
            if time.monotonic() - asked > ANSWER_WITHIN:
                SILENT.append(round(time.monotonic() - asked, 2))
            time.sleep(0.01)
    return None


def timed_managers(port, seconds):
    """A manager every PROBE_EVERY seconds for `seconds`: the seconds each waited (None: never
    answered)."""
    times = []
    until = time.monotonic() + seconds
    next_at = time.monotonic()
    while time.monotonic() < until:
        time.sleep(max(0.0, next_at - time.monotonic()))
        next_at += PROBE_EVERY
        times.append(one_get(port))
    return times


def summary(times):
    answered = [t for t in times if t is not None]
    if not answered:
        return "none answered of %d" % len(times)
    return "%d of %d answered, median %.3f s, worst %.3f s" % (
        len(answered), len(times), statistics.median(answered), max(answered))


def non_readers_come_and_go(offset, seconds):
    print("-- five and five clients that never read and reconnect when cut; a manager every "
          "%.1f s" % PROBE_EVERY)
    clients = [NonReader(port + offset) for port in (SNMP_PORT, SNMP_TCP_ALTERNATE)
               for _ in range(NON_READERS_A_PORT)]
    for c in clients:
        c.start()
    time.sleep(3)  # every slot taken, connections waiting on both ports
    cut_before = sum(c.cut for c in clients)
    times = timed_managers(SNMP_PORT + offset, seconds)
    cut_during = sum(c.cut for c in clients) - cut_before
    for c in clients:
        c.stop.set()
    for c in clients:
        c.join(10)
    print("managers beside the clients: %s" % summary(times))
    print("sorted: %s" % sorted(round(t, 3) for t in times if t is not None))
    print("clients: %d connections, cut %d times while the managers were timed"
          % (sum(c.connections for c in clients), cut_during))
    answered = [t for t in times if t is not None]
    check(len(answered) == len(times), "every manager is answered (%d of %d)"
          % (len(answered), len(times)))
    check(not SILENT, "each manager's connection is answered or reset within %.0f s (silent: %s)"
          % (ANSWER_WITHIN, SILENT))
    check(bool(answered) and statistics.median(answered) <= MEDIAN_WITHIN,
          "the median manager is answered within %.0f s: %s" % (MEDIAN_WITHIN, summary(times)))
    check(cut_during >= len(clients),
          "the clients that never read were cut and came back (%d cuts)" % cut_during)
    time.sleep(2)
    print("managers once the clients have gone: %s"
          % summary([one_get(SNMP_PORT + offset) for _ in range(6)]))


class Poller(threading.Thread):
    """A GET every POLL_EVERY seconds on one connection, each answer read."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.stop = threading.Event()
        self.answered = 0
        self.error = None

    def run(self):
        rest = b""
        try:
            while not self.stop.is_set():
                self.sock.sendall(get_request(self.answered + 1))
                _, rest = read_answer(self.sock, rest)
                self.answered += 1
                time.sleep(POLL_EVERY)
        except OSError as e:
            self.error = repr(e)
        finally:
            self.sock.close()


def ask(sock, first, count, rest=b""):
    """Sends `count` GETs from request id `first`; their answers' ids and what was read past
    them."""
    sock.sendall(b"".join(get_request(i) for i in range(first, first + count)))
    return read_answers(sock, count, rest)


def read_answers(sock, count, rest=b""):
    ids = []
    for _ in range(count):
        message, rest = read_answer(sock, rest)
        ids.append(ber.response(message)[0])
    return ids, rest


def a_reader_pauses_beside_a_lacking_port(offset):
    print("-- a reader on 14001 pauses while 161 lacks a slot")
    reader = socket.create_connection(("127.0.0.1", SNMP_TCP_ALTERNATE + offset), timeout=10)
    ids, rest = ask(reader, 1, 1)
    check(ids == [1], "the reader on 14001 is answered: %s" % ids)
    pollers = [Poller(SNMP_PORT + offset) for _ in range(2)]
    for p in pollers:
        p.start()
    time.sleep(1)
    waiter = socket.create_connection(("127.0.0.1", SNMP_PORT + offset), timeout=10)
    waiter.sendall(get_request(1))
    asked = time.monotonic()
    waiter.settimeout(0.5)
    try:
        waiter.recv(1)
        waited = False
    except socket.timeout:
        waited = True
    check(waited, "a third connection on 161 waits while two managers keep asking there")
    waiter.settimeout(10)
    try:
        ended = "answered" if waiter.recv(1) else "closed"
    except OSError as e:
        ended = repr(e)
    waited = time.monotonic() - asked
    check("Reset" in ended and waited <= ANSWER_WITHIN,
          "the connection that waits on 161 is reset within %.0f s: %s after %.1f s"
          % (ANSWER_WITHIN, ended, waited))
    request_id = 2
    for case, unread in (("with its answers read", 0), ("with answers unread", 5)):
        try:
            reader.settimeout(10)
            if unread:
                reader.sendall(b"".join(get_request(i)
                                        for i in range(request_id, request_id + unread)))
            time.sleep(PAUSE)
            got, rest = read_answers(reader, unread, rest)
            after, rest = ask(reader, request_id + unread, 1, rest)
            got += after
            expected = list(range(request_id, request_id + unread + 1))
            check(got == expected, "the reader pausing %.1f s %s keeps its connection and reads "
                  "every answer: %s" % (PAUSE, case, got))
        except OSError as e:
            check(False, "the reader pausing %.1f s %s keeps its connection: %r"
                  % (PAUSE, case, e))
        request_id += unread + 1
    for p in pollers:
        p.stop.set()
    for p in pollers:
        p.join(10)
    check(all(p.error is None and p.answered >= 10 for p in pollers),
          "the managers on 161 were answered throughout: %s"
          % [(p.answered, p.error) for p in pollers])
    waiter.close()
    reader.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dmsc")
    parser.add_argument("--seconds", type=float, default=20)
    args = parser.parse_args()
    offset = free_offset()
    with tempfile.TemporaryDirectory(prefix="dms-tcp-slots-") as board:
        ctl = Controller(args.dmsc, board, "--port-offset", str(offset))
        ctl.drain()
        try:
            if not answering(ctl, SNMP_PORT + offset):
                return 1
            non_readers_come_and_go(offset, args.seconds)
            a_reader_pauses_beside_a_lacking_port(offset)
            check(ctl.proc.poll() is None, "the controller runs")
        finally:
            ctl.kill(signal.SIGTERM)
    print("tcp slots e2e: %s" % ("FAILED" if check.failures else "passed"))
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
