#!/usr/bin/env python3
"""A TCP connection the controller ends after 300 s without data (the clock ten times faster) ends
in order behind every answer: one whose client read every answer is closed; one whose client left
its answers unread in its own socket (fewer than its window holds, so none waits in the
controller) is closed behind them, and reads every answer, then the end of the stream. Neither
ends before the 300 s."""

import fcntl
import os
import signal
import socket
import struct
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "soak"))
from dmsc_process import Checks, Controller, free_offset  # noqa: E402
import snmp_ber as ber  # noqa: E402
from tcp_slow_reader import SNMP_PORT, answering, get_request  # noqa: E402

SCALE = 10
IDLE = 300.0 / SCALE  # host seconds
TCP_CLOSE = 7
TCP_CLOSE_WAIT = 8
check = Checks()


def tcp_state(sock):
    return struct.unpack("B", sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 8)[:1])[0]


def unread_octets(sock):
    return struct.unpack("i", fcntl.ioctl(sock, termios.FIONREAD, b"\0\0\0\0"))[0]


def main():
    dmsc = sys.argv[1]
    offset = free_offset()
    with tempfile.TemporaryDirectory(prefix="dms-idle-end-") as board:
        ctl = Controller(dmsc, board, "--port-offset", str(offset), "--time-scale", str(SCALE))
        ctl.drain()
        try:
            if not answering(ctl, SNMP_PORT + offset):
                return 1
            port = SNMP_PORT + offset
            unread = socket.create_connection(("127.0.0.1", port), timeout=10)
            unread.sendall(b"".join(get_request(i) for i in range(1, 51)))
            reader = socket.create_connection(("127.0.0.1", port), timeout=10)
            reader.sendall(get_request(1))
            got = b""
            while True:
                got += reader.recv(65536)
                try:
                    ber.read_tlv(got, 0)
                    break
                except ber.BerError:
                    pass
            started = time.monotonic()
            # Both wait; every answer of the first is on this host, unread.
            ended = {}
            while len(ended) < 2 and time.monotonic() - started < 3 * IDLE:
                for name, sock in (("unread", unread), ("reader", reader)):
                    if name not in ended and tcp_state(sock) in (TCP_CLOSE, TCP_CLOSE_WAIT):
                        ended[name] = (tcp_state(sock), round(time.monotonic() - started, 1))
                time.sleep(0.2)
            print("ended (state, host seconds): %s; the unread client holds %d octets" % (
                ended, unread_octets(unread) if "unread" in ended else -1))
            check("unread" in ended and ended["unread"][0] == TCP_CLOSE_WAIT,
                  "the client that left its answers unread is closed in order: %s"
                  % (ended.get("unread"),))
            answers, rest = 0, b""
            unread.settimeout(5)
            try:
                while True:
                    data = unread.recv(65536)
                    if not data:
                        break
                    rest += data
                    while True:
                        try:
                            _, _, end = ber.read_tlv(rest, 0)
                        except ber.BerError:
                            break
                        rest = rest[end:]
                        answers += 1
                ended_how = "the end of the stream"
            except OSError as e:
                ended_how = repr(e)
            check(answers == 50 and ended_how == "the end of the stream",
                  "it reads every answer, then the end of the stream (%d of 50, %s)"
                  % (answers, ended_how))
            check("reader" in ended and ended["reader"][0] == TCP_CLOSE_WAIT,
                  "the client that read its answers is closed in order: %s"
                  % (ended.get("reader"),))
            check(all(t >= IDLE * 0.9 for _, t in ended.values()),
                  "neither ends before %.0f s of board time" % (IDLE * SCALE))
            check(ctl.proc.poll() is None, "the controller runs")
        finally:
            ctl.kill(signal.SIGTERM)
    print("tcp idle end e2e: %s" % ("FAILED" if check.failures else "passed"))
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
