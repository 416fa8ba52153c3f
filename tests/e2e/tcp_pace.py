#!/usr/bin/env python3
"""A connection is judged by what its client itself reads, not by what the host buffers for it.
(1) A manager pipelines GETs on TCP 161 and never reads; another polls once a second on its own
connection; from 10 s on a new manager connects every 2 s with one GET: each is answered within
3 s (the host's buffers keep taking the non-reader's answers for seconds; that is not progress),
and the non-reader, whose connection gave its slot up, is told: its connection ends within 30 s
of its answers beginning to wait.
(2) Three managers keep asking on TCP 161 (a connection per GET, net-snmp's snmpget with its
default tries), then a manager connects to 161, pipelines GETs and reads them at 4 KB a second:
it is not reset for 60 s and reads every answer in order, and the three are answered
throughout. (--seconds: how long the slow reader reads.)"""

import argparse
import os
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "soak"))
from dmsc_process import Checks, Controller, free_offset  # noqa: E402
import snmp_ber as ber  # noqa: E402
from tcp_slow_reader import (SNMP_PORT, SlowManager, answering, get_request,  # noqa: E402
                             manager)

NEW_MANAGERS = 6
NEW_FROM = 10.0
NEW_EVERY = 2.0
ANSWER_WITHIN = 3.0
# README, "SNMP": a client that has taken nothing for 30 s is reset; its answers begin to wait
# within a second of its start. Slack for a loaded host.
TOLD_WITHIN = 30.0 + 1.0 + 10.0
TCP_ESTABLISHED = 1
check = Checks()


def read_answer(sock, pending=b""):
    """One whole message from sock (with what was read before it); (message, rest)."""
    while True:
        try:
            _, _, end = ber.read_tlv(pending, 0)
            return pending[:end], pending[end:]
        except ber.BerError:
            pass
        data = sock.recv(65536)
        if not data:
            raise ConnectionError("closed")
        pending += data


class NonReader:
    """Sends GETs back to back and reads nothing."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.sent = 0
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.send, daemon=True)
        self.thread.start()

    def send(self):
        try:
            while not self.stop.is_set():
                first = self.sent + 1
                self.sock.sendall(b"".join(get_request(i) for i in range(first, first + 100)))
                self.sent = first + 99
        except OSError:
            pass


def tcp_state(sock):
    return struct.unpack("B", sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 8)[:1])[0]


def poller(port, stop, result):
    """One connection; a GET a second, each answer awaited."""
    answered = 0
    worst = 0.0
    error = None
    try:
        sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        rest = b""
        request_id = 0
        while not stop.is_set():
            request_id += 1
            started = time.monotonic()
            sock.sendall(get_request(request_id))
            _, rest = read_answer(sock, rest)
            answered += 1
            worst = max(worst, time.monotonic() - started)
            time.sleep(max(0.0, 1.0 - (time.monotonic() - started)))
        sock.close()
    except OSError as e:
        error = repr(e)
    result.update(answered=answered, worst=round(worst, 2), error=error)


def new_manager(port):
    """Connects, asks once: seconds to the answer, or None."""
    started = time.monotonic()
    try:
        sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        sock.settimeout(10)
        sock.sendall(get_request(1))
        read_answer(sock)
        sock.close()
        return time.monotonic() - started
    except OSError:
        return None


def non_reader_beside_a_poller(port):
    print("-- a non-reader and a poller, new managers from %.0f s" % NEW_FROM)
    started = time.monotonic()
    stop = threading.Event()
    polled = {}
    poll = threading.Thread(target=poller, args=(port, stop, polled), daemon=True)
    poll.start()
    non_reader = NonReader(port)
    times = []
    for i in range(NEW_MANAGERS):
        at = NEW_FROM + i * NEW_EVERY
        time.sleep(max(0.0, started + at - time.monotonic()))
        took = new_manager(port)
        times.append(None if took is None else round(took, 2))
        print("manager at %.0f s: %s" % (at, "no answer" if took is None else "%.2f s" % took))
    stop.set()
    non_reader.stop.set()
    poll.join(30)
    while tcp_state(non_reader.sock) == TCP_ESTABLISHED and \
            time.monotonic() < started + TOLD_WITHIN:
        time.sleep(0.25)
    told = tcp_state(non_reader.sock) != TCP_ESTABLISHED
    non_reader.sock.close()
    print("poller: %s; the non-reader sent %d requests" % (polled, non_reader.sent))
    check(told, "the non-reader's connection, ended by the controller, reached it within %.0f s"
          % TOLD_WITHIN)
    check(all(t is not None and t <= ANSWER_WITHIN for t in times),
          "each new manager is answered within %.0f s: %s" % (ANSWER_WITHIN, times))
    check(polled.get("error") is None and polled.get("answered", 0) >= NEW_FROM,
          "the poller is answered throughout: %s" % polled)


def slow_reader_among_managers(port, seconds):
    print("-- a 4 KB/s reader that comes while three managers ask")
    stop = threading.Event()
    results = [{} for _ in range(3)]
    managers = [threading.Thread(target=manager, args=(port, stop, r), daemon=True)
                for r in results]
    for m in managers:
        m.start()
    time.sleep(3)
    slow = SlowManager(port)
    slow.sender.start()
    read = slow.read_slowly(seconds)
    stop.set()
    slow.read_the_rest(60)
    for m in managers:
        m.join(60)
    print("slow reader: %d octets read slowly, %d requests sent, %d answered, %s"
          % (read, slow.sent, slow.answered, slow.error or "no error"))
    for i, r in enumerate(results):
        print("manager %d: %s" % (i, r))
    check(slow.error is None, "the slow reader keeps its connection for %.0f s (%s)"
          % (seconds, slow.error or "kept"))
    if slow.answered < slow.sent:
        # Where the rest waits: the host's ends of the connection (queues, windows, timers).
        try:
            print(subprocess.run(["ss", "-tnio", "sport = :%d or dport = :%d" % (port, port)],
                                 capture_output=True, text=True).stdout)
        except OSError as e:
            print("ss: %s" % e)
    check(slow.sent > 0 and slow.answered == slow.sent and slow.in_order,
          "the slow reader reads every answer, in order (%d of %d, %s)"
          % (slow.answered, slow.sent, "in order" if slow.in_order else "out of order"))
    check(all(r.get("answered", 0) >= 5 and r.get("missed", 1) == 0 for r in results),
          "the managers are answered throughout, each GET within net-snmp's tries")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dmsc")
    parser.add_argument("--seconds", type=float, default=60)
    args = parser.parse_args()
    offset = free_offset()
    with tempfile.TemporaryDirectory(prefix="dms-tcp-pace-") as board:
        ctl = Controller(args.dmsc, board, "--port-offset", str(offset))
        ctl.drain()
        try:
            if not answering(ctl, SNMP_PORT + offset):
                return 1
            non_reader_beside_a_poller(SNMP_PORT + offset)
            slow_reader_among_managers(SNMP_PORT + offset, args.seconds)
            check(ctl.proc.poll() is None, "the controller runs")
        finally:
            ctl.kill(signal.SIGTERM)
    print("tcp pace e2e: %s" % ("FAILED" if check.failures else "passed"))
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
