#!/usr/bin/env python3
"""One TCP connection pipelining SNMP GETs of sysUpTime.0 to dmsc: a thread writes the GETs back
to back while the answers are read, each matched to its request in order. Ten runs, each on a
new connection; the median run's answers per second and the median against the slowest run.

    python3 tests/e2e/bench_tcp_pipeline.py build/app/dmsc [--gets 10000] [--runs 10]
"""

import argparse
import os
import socket
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(__file__))
import bench_support  # noqa: E402
from bench_snmp_get import messages  # noqa: E402
from snmp_ethernet import get_request, response_id  # noqa: E402

NO_PROGRESS = 20.0  # seconds without an answer: the run is given up


def pipeline(port, gets):
    """Answers per second of one run; None when an answer is missing or out of order."""
    requests = b"".join(get_request(i, community=bench_support.ADMIN) for i in range(1, gets + 1))
    with socket.create_connection(("127.0.0.1", port), timeout=NO_PROGRESS) as s:
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        start = time.monotonic()
        writer = threading.Thread(target=s.sendall, args=(requests,), daemon=True)
        writer.start()
        stream = b""
        answered = 0
        try:
            while answered < gets:
                data = s.recv(65536)
                if not data:
                    return None
                got, stream = messages(stream + data)
                for message in got:
                    answered += 1
                    if response_id(message) != answered:
                        return None
        except socket.timeout:
            return None
        rate = gets / (time.monotonic() - start)
    writer.join(NO_PROGRESS)
    return rate


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dmsc")
    parser.add_argument("--gets", type=int, default=10000)
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()
    with bench_support.fresh_controller(args.dmsc) as (_, port):
        pipeline(port, 100)  # the agent's first answers
        rates = []
        for run in range(args.runs):
            rate = pipeline(port, args.gets)
            print(f"run {run + 1}: " + (f"{rate:.0f} answers/s" if rate else "incomplete"),
                  flush=True)
            rates.append(rate or 0.0)
    median, slowest = statistics.median(rates), min(rates)
    print(f"median {median:.0f}/s, slowest {slowest:.0f}/s")
    bench_support.report(median=median, slowest=slowest,
                         ratio=median / slowest if slowest > 0 else 1e9)
    return 0


if __name__ == "__main__":
    sys.exit(main())
