#!/usr/bin/env python3
"""A manager that pipelines GETs on TCP 14001 and reads its answers slowly (4 KB a second, for
40 s) keeps its connection while three other managers connect to TCP 161 and keep asking from
15 s on (net-snmp's snmpget with its default timeout and retries, a connection per GET, asked
again when its connection is cut): it is never reset, and reads every answer, in order, to the
last request it sent; the other managers are answered throughout, each GET within its tries.
(--seconds: how long the slow manager reads slowly.)"""

import argparse
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "soak"))
from dmsc_process import Checks, Controller, free_offset  # noqa: E402
import snmp_ber as ber  # noqa: E402

COMMUNITY = "quartermaster"
SYS_DESCR = "1.3.6.1.2.1.1.1.0"
SYS_UPTIME = "1.3.6.1.2.1.1.3.0"
SNMP_PORT = 161
SNMP_TCP_ALTERNATE = 14001
OCTETS_A_SECOND = 4096
# Requests the slow manager keeps unanswered: answers for far more than the controller and the
# host hold on the way to it, so that its answers always wait for it.
IN_FLIGHT = 6000
BATCH = 100
MANAGERS = 3
MANAGERS_FROM = 15.0
check = Checks()


def get_request(request_id):
    return ber.request(ber.GET, request_id, [(SYS_DESCR, (ber.NULL, None))], COMMUNITY, 0)


class SlowManager:
    """Sends GETs while fewer than IN_FLIGHT are unanswered; reads OCTETS_A_SECOND a second."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.sent = 0
        self.answered = 0
        self.in_order = True
        self.error = None
        self.stop = threading.Event()
        self.pending = b""
        self.sender = threading.Thread(target=self.send, daemon=True)

    def send(self):
        try:
            while not self.stop.is_set():
                if self.sent - self.answered >= IN_FLIGHT:
                    time.sleep(0.05)
                    continue
                first = self.sent + 1
                self.sock.sendall(b"".join(get_request(i) for i in range(first, first + BATCH)))
                self.sent = first + BATCH - 1
        except OSError as e:
            self.error = "its send failed: %r" % e

    def take(self, data):
        self.pending += data
        while True:
            try:
                _, _, end = ber.read_tlv(self.pending, 0)
            except ber.BerError:
                return
            request_id = ber.response(self.pending[:end])[0]
            self.pending = self.pending[end:]
            self.in_order = self.in_order and request_id == self.answered + 1
            self.answered = request_id

    def read_slowly(self, seconds):
        """Reads at the slow pace for `seconds`; the octets read."""
        read = 0
        until = time.monotonic() + seconds
        while time.monotonic() < until and self.error is None:
            started = time.monotonic()
            try:
                data = self.sock.recv(OCTETS_A_SECOND)
            except socket.timeout:
                continue
            except OSError as e:
                self.error = "reset at %.0f s of %.0f: %r" % (
                    seconds - (until - time.monotonic()), seconds, e)
                break
            if not data:
                self.error = "closed at %.0f s of %.0f" % (
                    seconds - (until - time.monotonic()), seconds)
                break
            read += len(data)
            self.take(data)
            time.sleep(max(0.0, 1.0 - (time.monotonic() - started)))
        return read

    def read_the_rest(self, seconds):
        """Stops sending, then reads at full speed until the last request sent is answered."""
        self.stop.set()
        self.sender.join(30)
        until = time.monotonic() + seconds
        while self.answered < self.sent and self.error is None and time.monotonic() < until:
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                continue
            except OSError as e:
                self.error = "reset while the rest was read: %r" % e
                break
            if not data:
                self.error = "closed while the rest was read"
                break
            self.take(data)


def manager(port, stop, result):
    """Keeps asking as a central system does: one GET after the other, each on a connection of
    its own, with net-snmp's own timeout and retries. A GET whose connection is cut (a loaded
    host can delay its request past the 0.5 s in which a connection must bring one while its
    port lacks a slot) is asked again; one that goes unanswered through all its tries is
    missed."""
    answered = missed = cut = 0
    worst = 0.0
    while not stop.is_set():
        started = time.monotonic()
        while True:
            done = subprocess.run(
                ["snmpget", "-v1", "-c", COMMUNITY, "-m", "", "-On",
                 "tcp:127.0.0.1:%d" % port, SYS_UPTIME],
                capture_output=True, text=True, timeout=60)
            if done.returncode == 0 and SYS_UPTIME in done.stdout:
                answered += 1
                worst = max(worst, time.monotonic() - started)
            elif "Timeout" in done.stderr:
                missed += 1
            else:
                cut += 1
                if not stop.is_set():
                    continue
            break
    result.update(answered=answered, missed=missed, cut=cut, worst=round(worst, 1))


def snmpget_udp(port):
    done = subprocess.run(
        ["snmpget", "-v1", "-c", COMMUNITY, "-m", "", "-On", "-t", "1", "-r", "0",
         "udp:127.0.0.1:%d" % port, SYS_UPTIME], capture_output=True, text=True, timeout=30)
    return done.returncode == 0


def answering(ctl, port, seconds=120):
    """Waits until the controller answers a GET over UDP; False (said) when it never does."""
    deadline = time.monotonic() + seconds
    while not snmpget_udp(port):
        if time.monotonic() > deadline or ctl.proc.poll() is not None:
            print("FAIL: the controller never answered")
            return False
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dmsc")
    parser.add_argument("--seconds", type=float, default=40)
    args = parser.parse_args()
    offset = free_offset()
    with tempfile.TemporaryDirectory(prefix="dms-slow-reader-") as board:
        ctl = Controller(args.dmsc, board, "--port-offset", str(offset))
        ctl.drain()
        try:
            if not answering(ctl, SNMP_PORT + offset):
                return 1
            slow = SlowManager(SNMP_TCP_ALTERNATE + offset)
            slow.sender.start()
            stop = threading.Event()
            results = [{} for _ in range(MANAGERS)]
            managers = [threading.Thread(target=manager, args=(SNMP_PORT + offset, stop, r),
                                         daemon=True) for r in results]
            read = slow.read_slowly(min(MANAGERS_FROM, args.seconds))
            for m in managers:
                m.start()
            read += slow.read_slowly(args.seconds - MANAGERS_FROM)
            stop.set()
            slow.read_the_rest(60)
            for m in managers:
                m.join(60)
            print("slow manager: %d octets read slowly, %d requests sent, %d answered, %s"
                  % (read, slow.sent, slow.answered, slow.error or "no error"))
            for i, r in enumerate(results):
                print("manager %d: %s" % (i, r))
            check(slow.error is None, "the slow manager keeps its connection (%s)"
                  % (slow.error or "kept"))
            check(read >= OCTETS_A_SECOND * args.seconds / 2,
                  "the slow manager is served at its pace: %d octets in %.0f s"
                  % (read, args.seconds))
            check(slow.sent > 0 and slow.answered == slow.sent and slow.in_order,
                  "the slow manager reads every answer, in order")
            check(all(r.get("answered", 0) >= 5 and r.get("missed", 1) == 0 for r in results),
                  "the other managers are answered throughout, each GET within net-snmp's "
                  "tries")
            check(ctl.proc.poll() is None, "the controller runs")
        finally:
            ctl.kill(signal.SIGTERM)
    print("slow reader e2e: %s" % ("FAILED" if check.failures else "passed"))
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
