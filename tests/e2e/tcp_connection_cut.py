#!/usr/bin/env python3
"""Connections the controller ends because their clients take nothing reach those clients as a
reset, at the time the README states (30 s of taking nothing), not before and not much after:

- on TCP 161 a manager that pipelines GETs with blocking sends and never reads: its send, blocked
  once its window is full, fails with a reset;
- on TCP 14001 a manager that stops reading in the middle of an answer: its connection stays
  open until then; when it reads afterwards it gets what its own socket had taken, and the reset
  at once, none of what the host held for it.

Afterwards both ports answer again."""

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

COMMUNITY = "quartermaster"
SYS_DESCR = "1.3.6.1.2.1.1.1.0"
SYS_UPTIME = "1.3.6.1.2.1.1.3.0"
SNMP_PORT = 161
SNMP_TCP_ALTERNATE = 14001
# README, "SNMP": a connection whose client has taken nothing for 30 s is closed (reset).
STATED_SECONDS = 30.0
# How far from the stated time a reset may come: the controller's last progress and the moment
# the client's own sends stop are not quite the same (on a loaded host its sends may stop a few
# seconds after), and a loaded host adds its delays. A reset far earlier is a time of its own.
EARLY_SECONDS = 10.0
SLACK_SECONDS = 6.0
TCP_ESTABLISHED = 1
SEND_BUFFER = 8192
check = Checks()

BATCH = b"".join(ber.request(ber.GET, i, [(SYS_DESCR, (ber.NULL, None))], COMMUNITY, 0)
                 for i in range(1, 101))


def send_until_cut(sock, state):
    """Blocking sends, no time-out: when the last one that completed did (the window shut after
    it), and how the one that blocked ended."""
    state["last"] = time.monotonic()
    try:
        while True:
            sock.sendall(BATCH)
            state["last"] = time.monotonic()
    except OSError as e:
        state["error"] = e
        state["failed"] = time.monotonic()


def client(port, receive_buffer=None):
    """A connection with a small send buffer: its sends stop when the controller stops reading
    (with a large one they stop while the controller, behind, still reads and answers)."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, SEND_BUFFER)
    if receive_buffer is not None:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    sock.settimeout(10)
    sock.connect(("127.0.0.1", port))
    return sock


def never_reads(port, result):
    """Sends, never reads: how its blocked send ended, how long after its sends stopped."""
    sock = client(port)
    sock.settimeout(None)
    send_until_cut(sock, result)
    result["after"] = result["failed"] - result["last"]
    sock.close()


def tcp_state(sock):
    return struct.unpack("B", sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 8)[:1])[0]


def stops_reading(port, result):
    """Reads part of the first answer, then nothing, sending until its sends stop; watches its
    connection until it is no longer established, then reads what its socket took: that, and
    the end of the stream at once (the reset told to its send) or the reset."""
    sock = client(port, 16384)
    buffer = sock.getsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF)
    sock.sendall(BATCH)
    sock.recv(10)  # the middle of the first answer
    sock.settimeout(None)
    sending = {}
    sender = threading.Thread(target=send_until_cut, args=(sock, sending), daemon=True)
    sender.start()
    deadline = time.monotonic() + STATED_SECONDS + 8 * SLACK_SECONDS
    while tcp_state(sock) == TCP_ESTABLISHED and time.monotonic() < deadline:
        time.sleep(0.25)
    ended = time.monotonic()
    read = 0
    error = None
    sock.settimeout(5)
    try:
        while True:
            data = sock.recv(65536)
            if not data:
                break
            read += len(data)
    except OSError as e:
        error = e
    sender.join(10)
    # The socket tells its error once: to its blocked send, or to the read.
    result.update(after=ended - sending.get("last", ended), read=read, buffer=buffer,
                  error=error or sending.get("error"), reading=time.monotonic() - ended)
    sock.close()


def on_time(seconds):
    return STATED_SECONDS - EARLY_SECONDS <= seconds <= STATED_SECONDS + SLACK_SECONDS


def snmpget(target):
    done = subprocess.run(["snmpget", "-v1", "-c", COMMUNITY, "-m", "", "-On", "-t", "2", "-r",
                           "1", target, SYS_UPTIME], capture_output=True, text=True, timeout=30)
    return done.returncode == 0 and SYS_UPTIME in done.stdout


def main():
    exe = sys.argv[1]
    offset = free_offset()
    with tempfile.TemporaryDirectory(prefix="dms-tcp-cut-") as board:
        ctl = Controller(exe, board, "--port-offset", str(offset))
        ctl.drain()
        try:
            deadline = time.monotonic() + 120
            while not snmpget("udp:127.0.0.1:%d" % (SNMP_PORT + offset)):
                if time.monotonic() > deadline or ctl.proc.poll() is not None:
                    print("FAIL: the controller never answered")
                    return 1
            blocked, stopped = {}, {}
            clients = [
                threading.Thread(target=never_reads, args=(SNMP_PORT + offset, blocked),
                                 daemon=True),
                threading.Thread(target=stops_reading,
                                 args=(SNMP_TCP_ALTERNATE + offset, stopped), daemon=True),
            ]
            for t in clients:
                t.start()
            for t in clients:
                t.join(STATED_SECONDS + 8 * SLACK_SECONDS)
            print("never reads:", blocked)
            print("stops reading:", stopped)
            error = blocked.get("error")
            check(isinstance(error, ConnectionResetError),
                  "the blocked send of a client that never reads fails with a reset (%r)"
                  % error)
            check(on_time(blocked.get("after", 0)),
                  "...%.1f s after its sends stopped, the stated %.0f s"
                  % (blocked.get("after", 0), STATED_SECONDS))
            check(on_time(stopped.get("after", 0)),
                  "a client that stopped reading is reset %.1f s after, the stated %.0f s"
                  % (stopped.get("after", 0), STATED_SECONDS))
            check(isinstance(stopped.get("error"), ConnectionResetError),
                  "when it reads then it meets the reset (%r)" % stopped.get("error"))
            check(stopped.get("read", 1 << 30) <= stopped.get("buffer", 0)
                  and stopped.get("reading", 99) < 2,
                  "at once, after no more than its own socket held (%s of %s octets)"
                  % (stopped.get("read"), stopped.get("buffer")))
            for port in (SNMP_PORT, SNMP_TCP_ALTERNATE):
                check(snmpget("tcp:127.0.0.1:%d" % (port + offset)),
                      "TCP %d answers afterwards" % port)
            check(ctl.proc.poll() is None, "the controller runs")
        finally:
            ctl.kill(signal.SIGTERM)
    print("tcp connection cut e2e: %s" % ("FAILED" if check.failures else "passed"))
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
