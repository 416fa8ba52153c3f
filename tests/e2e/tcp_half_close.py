#!/usr/bin/env python3
"""A manager that sends its GETs on TCP 161 back to back, shuts its sending side and then reads
its answers slowly (4,000-octet reads 0.1 s apart) gets every answer, in order, and then the end
of the stream: the controller answers every request that came before the client's close and
closes its end behind the last answer. Five runs, each on a connection of its own. (--runs,
--requests: how many runs, and GETs a run.)"""

import argparse
import os
import signal
import socket
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "soak"))
from dmsc_process import Checks, Controller, free_offset  # noqa: E402
import snmp_ber as ber  # noqa: E402
from tcp_slow_reader import SNMP_PORT, answering, get_request  # noqa: E402

READ_SIZE = 4000
READ_EVERY = 0.1
# Far longer than the slow reads of every answer take; a reader that meets neither the end
# nor a reset within it was left waiting.
RUN_LIMIT = 240.0
check = Checks()


def half_closing_client(port, requests):
    """Sends `requests` GETs, shuts its sending side, reads slowly until the stream ends:
    (the request ids answered, in the order read, how the stream ended)."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=30)
    sock.sendall(b"".join(get_request(i) for i in range(1, requests + 1)))
    sock.shutdown(socket.SHUT_WR)
    answered = []
    pending = b""
    ending = "no end within %.0f s" % RUN_LIMIT
    until = time.monotonic() + RUN_LIMIT
    while time.monotonic() < until:
        started = time.monotonic()
        try:
            data = sock.recv(READ_SIZE)
        except socket.timeout:
            continue
        except OSError as e:
            ending = "reset (%r)" % e
            break
        if not data:
            ending = "end of stream"
            break
        pending += data
        while True:
            try:
                _, _, end = ber.read_tlv(pending, 0)
            except ber.BerError:
                break
            answered.append(ber.response(pending[:end])[0])
            pending = pending[end:]
        time.sleep(max(0.0, READ_EVERY - (time.monotonic() - started)))
    sock.close()
    if pending:
        ending += " after %d octets of a cut answer" % len(pending)
    return answered, ending


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dmsc")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--requests", type=int, default=3000)
    args = parser.parse_args()
    offset = free_offset()
    with tempfile.TemporaryDirectory(prefix="dms-half-close-") as board:
        ctl = Controller(args.dmsc, board, "--port-offset", str(offset))
        ctl.drain()
        try:
            if not answering(ctl, SNMP_PORT + offset):
                return 1
            for run in range(1, args.runs + 1):
                started = time.monotonic()
                answered, ending = half_closing_client(SNMP_PORT + offset, args.requests)
                print("run %d: %d answers in %.1f s, then %s"
                      % (run, len(answered), time.monotonic() - started, ending))
                check(answered == list(range(1, args.requests + 1)) and ending == "end of stream",
                      "run %d: every one of %d answers, in order, then the end of the stream"
                      % (run, args.requests))
            check(ctl.proc.poll() is None, "the controller runs")
        finally:
            ctl.kill(signal.SIGTERM)
    print("tcp half close e2e: %s" % ("FAILED" if check.failures else "passed"))
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
