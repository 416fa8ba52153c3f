#!/usr/bin/python3
"""A time server's kiss-o'-death (stratum 0) leaves the controller's clock alone. dmsc and a
small SNTP server of this test share a private network namespace, so that port 123 is free; the
controller's time server is the gateway 10.0.2.2, which slirp maps to the namespace's 127.0.0.1.
The server answers the first two requests with stratum 0 and a time five hours ahead (the
controller's own request time plus five hours), the next with stratum 2 and the same time: only
that one moves globalTime.

Usage: sntp_kiss.py DMSC STORE_HOST
Skipped (exit 77) with a message where network namespaces are refused."""

import os
import socket
import struct
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dmsc_process import Controller, in_network_namespace  # noqa: E402
from sntp_time import global_time, sntp_board  # noqa: E402

OFFSET = 37400  # the namespace's own ports
ERA = 2208988800  # 1900 to 1970
AHEAD = 5 * 3600
KISSES = 2


class Server:
    """SNTP on 127.0.0.1:123: the first KISSES requests get a kiss-o'-death, the others an
    answer from stratum 2; both say AHEAD seconds past the request's transmit time."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 123))
        self.sock.settimeout(0.5)
        self.requests = []  # (Unix seconds of the request's transmit time, stratum answered)
        self.stop = False
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop:
            try:
                data, peer = self.sock.recvfrom(512)
            except socket.timeout:
                continue
            if len(data) < 48 or data[0] & 7 != 3:
                continue
            sent = struct.unpack(">I", data[40:44])[0]
            with self.lock:
                stratum = 0 if len(self.requests) < KISSES else 2
                self.requests.append((sent - ERA, stratum))
            ahead = struct.pack(">II", sent + AHEAD, 0x80000000)
            answer = bytes([0x1C, stratum, 6, 0xEC]) + bytes(8) + \
                (b"RATE" if stratum == 0 else b"LOCL") + ahead + data[40:48] + ahead + ahead
            self.sock.sendto(answer, peer)

    def answered(self):
        with self.lock:
            return list(self.requests)


def wait_for(what, condition, seconds):
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        assert time.monotonic() < deadline, what
        time.sleep(0.2)


def inside(dmsc, store_host):
    port = 161 + OFFSET
    with tempfile.TemporaryDirectory(prefix="dms_sntp_kiss_") as work:
        board = os.path.join(work, "board")
        args = ["--port-offset", str(OFFSET), "--uart0", "none", "--uart1", "none"]
        sntp_board(dmsc, store_host, board, args, port)
        server = Server()
        controller = Controller(dmsc, board, *args, "--time-scale", "10")
        controller.drain()
        try:
            wait_for("no SNMP answer", lambda: global_time(port), 40)
            # Both kisses answered (a request every simulated minute until one is taken).
            wait_for("fewer than %d requests" % KISSES,
                     lambda: len(server.answered()) >= KISSES, 60)
            time.sleep(1)
            sent, stratum = server.answered()[KISSES - 1]
            now = global_time(port)
            assert stratum == 0 and now < sent + AHEAD / 2, \
                "a kiss-o'-death moved globalTime: %d, request at %d" % (now, sent)
            print("sntp kiss: %d kisses-o'-death dropped, globalTime %d s after the last "
                  "request" % (KISSES, now - sent))
            # The next answer, from stratum 2, is taken.
            wait_for("no request after the kisses", lambda: len(server.answered()) > KISSES, 60)
            sent = server.answered()[KISSES][0]
            now = wait_for("the stratum-2 answer left globalTime",
                           lambda: (lambda t: t if t and t >= sent + AHEAD - 60 else None)(
                               global_time(port)), 20)
            print("sntp kiss: the stratum-2 answer moved globalTime %d s past its request"
                  % (now - sent))
        finally:
            controller.kill(15)
            server.stop = True


def main():
    in_network_namespace("sntp kiss e2e", inside, sys.argv[1:3])


if __name__ == "__main__":
    main()
