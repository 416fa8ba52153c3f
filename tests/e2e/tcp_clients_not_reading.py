#!/usr/bin/env python3
"""Managers that send SNMP requests back to back over TCP and read the answers slowly (4 KB a
second) or never, on both TCP SNMP ports at once, are held back by their own windows: meanwhile
another manager's UDP and TCP GETs (net-snmp's snmpget with its default timeout and retries) are
each answered within their tries (a TCP GET waits for a slot on 161, which the clients that never
read give up in turn; one whose connection is cut is asked again). Then the same with managers
among them that close in the middle of an answer, some with a reset: UDP is answered throughout.
After each, once the clients have gone, UDP and TCP answer again; at the end the process is
alive, its console shows no assertion, and its memory has not grown beyond a small bound (not
checked for a sanitizer's build, which holds freed memory back). (--seconds: how long the first
clients run.)"""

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
from dmsc_process import Controller, free_offset  # noqa: E402
import snmp_ber as ber  # noqa: E402

COMMUNITY = "quartermaster"
SYS_UPTIME = "1.3.6.1.2.1.1.3.0"
SYS_DESCR = "1.3.6.1.2.1.1.1.0"
SNMP_PORT = 161
SNMP_TCP_ALTERNATE = 14001
SLOW_OCTETS_A_SECOND = 4096
RSS_GROWTH_KB = 24 * 1024
# How long the other manager goes on asking again a GET whose connection is cut, or asking once
# the clients have gone (a loaded host is slow).
PATIENCE = 60


def get_request(request_id):
    return ber.request(ber.GET, request_id, [(SYS_DESCR, (ber.NULL, None))], COMMUNITY, 0)


BATCH = b"".join(get_request(i) for i in range(1, 101))


class Pipelining(threading.Thread):
    """Sends batches of GETs without waiting for answers until `until`, reading the answers
    slowly or never; a connection the controller cuts is opened again."""

    def __init__(self, port, slow, until):
        super().__init__(daemon=True)
        self.port, self.slow, self.until = port, slow, until
        self.sent = 0
        self.read = 0
        self.connections = 0
        self.answers_ok = True
        self.held = threading.Event()  # a send was held back by the window

    def run(self):
        while time.monotonic() < self.until:
            try:
                s = socket.create_connection(("127.0.0.1", self.port), timeout=2)
            except OSError:
                time.sleep(0.2)
                continue
            self.connections += 1
            reader = None
            if self.slow:
                reader = threading.Thread(target=self.read_slowly, args=(s,), daemon=True)
                reader.start()
            # A send of a client that never reads is held back once it has waited 0.1 s: while a
            # port lacks a slot, such a client is cut soon after its window shuts.
            s.settimeout(0.5 if self.slow else 0.1)
            try:
                while time.monotonic() < self.until:
                    try:
                        s.sendall(BATCH)
                        self.sent += 100
                    except socket.timeout:
                        self.held.set()
            except OSError:
                pass  # cut by the controller: a new connection
            finally:
                s.close()  # with answers unread: a reset
            if reader is not None:
                reader.join(timeout=3)

    def read_slowly(self, s):
        first = True
        while time.monotonic() < self.until:
            started = time.monotonic()
            try:
                data = s.recv(SLOW_OCTETS_A_SECOND)
            except socket.timeout:
                continue  # nothing yet (the connection may wait for a slot)
            except OSError:
                return
            if not data:
                return
            if first and data[0] != 0x30:
                self.answers_ok = False
            first = False
            self.read += len(data)
            time.sleep(max(0.0, 1.0 - (time.monotonic() - started)))


def close_in_the_middle(port, rounds):
    """Connections that send requests and leave after part of the first answer, every other one
    with a reset."""
    for i in range(rounds):
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=2)
            s.settimeout(2)
            s.sendall(BATCH)
            s.recv(10)
            if i % 2 == 0:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            s.close()
        except OSError:
            pass
        time.sleep(0.05)


def snmpget(target):
    """A GET as a manager makes it: net-snmp's default timeout and retries. Over TCP a GET whose
    connection is cut (a connection that brings no whole message in its first 0.5 s gives its
    slot up while its port lacks one, and a loaded host can hold a request back that long) is
    asked again. True once answered, False when its tries ran out."""
    deadline = time.monotonic() + PATIENCE
    while True:
        done = subprocess.run(
            ["snmpget", "-v1", "-c", COMMUNITY, "-On", target, SYS_UPTIME],
            capture_output=True, text=True, timeout=60)
        if done.returncode == 0 and SYS_UPTIME in done.stdout:
            return True
        if "Timeout" in done.stderr or time.monotonic() > deadline:
            return False


def sanitized(exe):
    with open(exe, "rb") as f:
        return b"__asan_init" in f.read()


def rss_anon_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("RssAnon:"):
                return int(line.split()[1])
    return 0


def run_phase(name, clients, threads, seconds, probes, failures, offset, slow_share):
    """Runs the clients; once the window has held back every client that never reads, the other
    manager's GETs for `seconds` (`probes`: targets each answered within its tries, every
    second); then every target answers once the clients have gone. A slow client must have read
    SNMP answers, at least `slow_share` of its pace over `seconds` (0: any)."""
    for t in clients + threads:
        t.start()
    for client in clients:
        if not client.slow and not client.held.wait(60):
            failures.append("%s: the client on %d that never reads was never held back"
                            % (name, client.port - offset))
    until = time.monotonic() + seconds
    for client in clients:
        client.until = until
    asked = 0
    while time.monotonic() < until:
        started = time.monotonic()
        for target in probes:
            asked += 1
            if not snmpget(target):
                failures.append("%s: a GET over %s at %.0f s of %.0f went unanswered through "
                                "net-snmp's tries" % (name, target.split(":")[0],
                                                      seconds - (until - time.monotonic()),
                                                      seconds))
        time.sleep(max(0.0, 1.0 - (time.monotonic() - started)))
    for t in clients + threads:
        t.join(timeout=10)
    gone = time.monotonic()
    for target in ("udp:127.0.0.1:%d" % (SNMP_PORT + offset),
                   "tcp:127.0.0.1:%d" % (SNMP_PORT + offset)):
        while not snmpget(target):
            if time.monotonic() - gone > PATIENCE:
                failures.append("%s: %s unanswered %d s after the clients had gone"
                                % (name, target.split(":")[0], PATIENCE))
                break
    print("%s: %d GETs of the other manager while the clients ran" % (name, asked))
    for client in clients:
        kind = "slow" if client.slow else "never reading"
        print("%s: %s client on %d: %d requests sent, %d octets read, %d connections"
              % (name, kind, client.port - offset, client.sent, client.read, client.connections))
        if client.slow and (client.read == 0 or
                            client.read < SLOW_OCTETS_A_SECOND * seconds * slow_share):
            failures.append("%s: the slow client on %d read only %d octets"
                            % (name, client.port - offset, client.read))
        if not client.answers_ok:
            failures.append("%s: the slow client on %d read no SNMP answer"
                            % (name, client.port - offset))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dmsc")
    parser.add_argument("--seconds", type=float, default=45)
    args = parser.parse_args()

    offset = free_offset()
    udp = "udp:127.0.0.1:%d" % (SNMP_PORT + offset)
    tcp = "tcp:127.0.0.1:%d" % (SNMP_PORT + offset)
    ports = (SNMP_PORT + offset, SNMP_TCP_ALTERNATE + offset)
    failures = []
    with tempfile.TemporaryDirectory() as board:
        c = Controller(args.dmsc, board, "--port-offset", str(offset))
        c.drain()
        try:
            deadline = time.monotonic() + 120
            while not snmpget(udp):
                if time.monotonic() > deadline or c.proc.poll() is not None:
                    print("FAIL: the controller never answered")
                    return 1
            rss_start = rss_anon_kb(c.proc.pid)

            # On each TCP SNMP port a client that never reads and one that reads slowly.
            run_phase("held back", [Pipelining(port, slow, time.monotonic() + 120)
                                    for port in ports for slow in (False, True)], [],
                      args.seconds, (udp, tcp), failures, offset, 0.25)
            # Then the same with clients that leave in the middle of an answer among them: the
            # connections come and go faster than the slots serve them, so only UDP is timed,
            # and a slow client, which gives its slot up at the pauses of its first reads and is
            # then reset, losing the answers the host held for it, need only have read some.
            stress = 10
            run_phase("leaving midway", [Pipelining(port, slow, time.monotonic() + 120)
                                         for port in ports for slow in (False, True)],
                      [threading.Thread(target=close_in_the_middle, args=(port, 40), daemon=True)
                       for port in ports], stress, (udp,), failures, offset, 0)

            if c.proc.poll() is not None:
                failures.append("the controller ended with status %s" % c.proc.returncode)
            else:
                rss_end = rss_anon_kb(c.proc.pid)
                print("anonymous RSS %d kB at the start, %d kB at the end" % (rss_start, rss_end))
                if sanitized(args.dmsc):
                    print("(a sanitizer's build keeps freed memory: RSS not bounded here)")
                elif rss_end > rss_start + RSS_GROWTH_KB:
                    failures.append("anonymous RSS grew from %d kB to %d kB"
                                    % (rss_start, rss_end))
            if "Assertion" in c.tail.decode(errors="replace"):
                failures.append("the console shows an assertion")
        finally:
            c.kill(signal.SIGTERM)
    for f in failures:
        print("FAIL:", f)
    if not failures:
        print("PASS")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
