#!/usr/bin/env python3
"""SNMP GETs over TCP with a new connection per request, as central systems poll: answers per
second of one client alone, then of several clients at once (each a process of its own, so that
the clients do not share one interpreter's lock, on the SNMP port and on 14001 in turn), and the
ratio of the two totals; then the same one client and the same clients against Debian's snmpd on
a port of its own (its runs between dmsc's), and the ratios of dmsc's totals to snmpd's. While dmsc serves the clients,
the CPU its host helper threads take ("slirp wire", "lwIP", "host closer": the host's side of
the network) is
measured against the CPU of the threads that run the firmware.

    python3 tests/e2e/bench_tcp_clients.py build/app/dmsc [--seconds 5] [--clients 3]
        [--port-offset N] [--runs 1]
"""

import argparse
import multiprocessing
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "soak"))
import bench_support  # noqa: E402
import ethernet_load  # noqa: E402
from bench_snmp_get import start_snmpd  # noqa: E402
from dmsc_process import Controller, free_offset, free_port  # noqa: E402
from snmp_ethernet import get_request, response_id, wait_for_agent  # noqa: E402

SNMP_PORT, SNMP_TCP_ALTERNATE = 161, 14001


def client(port, start_at, stop_at, index, results):
    request_id = index * 1000000
    answered = failed = 0
    latencies = []
    time.sleep(max(0.0, start_at - time.monotonic()))
    while time.monotonic() < stop_at:
        request_id += 1
        started = time.monotonic()
        data = ethernet_load.ask_tcp(port, get_request(request_id))
        if data is not None and response_id(data) == request_id:
            answered += 1
            latencies.append(time.monotonic() - started)
        else:
            failed += 1
    results.put((index, answered, failed, latencies))


HELPERS = ("slirp wire", "lwIP", "host closer")  # the host's side of the network


def thread_cpu(pid):
    """CPU seconds of each of the process's threads, by thread id: (name, seconds)."""
    ticks = os.sysconf("SC_CLK_TCK")
    taken = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        taken[tid] = (name, (int(fields[11]) + int(fields[12])) / ticks)
    return taken


def helper_share(before, after):
    """The helpers' CPU over the firmware threads' between two samples (the firmware's threads
    carry the names of the tasks they run, so every thread that is not a helper counts)."""
    helpers = firmware = 0.0
    for tid, (name, seconds) in after.items():
        used = seconds - before.get(tid, (name, 0.0))[1]
        if name in HELPERS:
            helpers += used
        else:
            firmware += used
    return helpers / firmware if firmware else float("nan")


def load(offset, clients, seconds, ports=None):
    """Total answers per second, per-client answers and failures, median latency in ms."""
    results = multiprocessing.Queue()
    start_at = time.monotonic() + 0.5  # every client started before the clock runs
    stop_at = start_at + seconds
    ports = ports or (offset + SNMP_PORT, offset + SNMP_TCP_ALTERNATE)
    processes = [multiprocessing.Process(target=client,
                                         args=(ports[i % len(ports)], start_at, stop_at, i, results))
                 for i in range(clients)]
    for p in processes:
        p.start()
    got = sorted(results.get() for _ in processes)
    for p in processes:
        p.join()
    counts = [(answered, failed) for _, answered, failed, _ in got]
    latencies = [t for *_, times in got for t in times]
    total = sum(a for a, _ in counts)
    median = statistics.median(latencies) * 1000 if latencies else float("nan")
    return total / seconds, counts, median


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dmsc")
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--clients", type=int, default=3)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--port-offset", type=int, default=0)
    args = parser.parse_args()
    offset = args.port_offset or free_offset()
    snmpd_port = free_port()
    with tempfile.TemporaryDirectory(prefix="dms_bench_tcp_") as board, \
            tempfile.TemporaryDirectory(prefix="dms_bench_snmpd_") as work:
        controller = Controller(args.dmsc, board, "--port-offset", str(offset))
        controller.drain()
        snmpd = start_snmpd(snmpd_port, "quartermaster", work)
        try:
            assert wait_for_agent(offset + SNMP_PORT, time.monotonic() + 40), "no answer"
            assert wait_for_agent(snmpd_port, time.monotonic() + 40), "snmpd: no answer"
            ratios, ones, manys, snmpds, against, shares = [], [], [], [], [], []
            one_against = []
            for run in range(args.runs):
                one, one_counts, one_ms = load(offset, 1, args.seconds)
                other_one, _, other_one_ms = load(offset, 1, args.seconds, (snmpd_port,))
                before = thread_cpu(controller.proc.pid)
                many, many_counts, many_ms = load(offset, args.clients, args.seconds)
                share = helper_share(before, thread_cpu(controller.proc.pid))
                other, other_counts, other_ms = load(offset, args.clients, args.seconds,
                                                     (snmpd_port,))
                ratio = many / one if one else float("inf")
                ratios.append(ratio)
                ones.append(one)
                manys.append(many)
                snmpds.append(other)
                against.append(many / other if other else float("inf"))
                one_against.append(one / other_one if other_one else float("inf"))
                shares.append(share)
                print(f"run {run}: 1 client {one:7.0f}/s (median {one_ms:.2f} ms, "
                      f"failed {one_counts[0][1]}); {args.clients} clients {many:7.0f}/s "
                      f"(median {many_ms:.2f} ms, per client "
                      f"{[a for a, _ in many_counts]}, failed {sum(f for _, f in many_counts)}): "
                      f"{ratio:.2f}x; snmpd {other:7.0f}/s (median {other_ms:.2f} ms, failed "
                      f"{sum(f for _, f in other_counts)}): dmsc {against[-1]:.2f}x snmpd; "
                      f"1 client against snmpd's {other_one:7.0f}/s (median {other_one_ms:.2f} "
                      f"ms): {one_against[-1]:.2f}x; "
                      f"host helpers' CPU {share:.3f} of the firmware's", flush=True)
            print(f"median {statistics.median(ratios):.2f}x of one client's total, "
                  f"{statistics.median(against):.2f}x snmpd's, one client "
                  f"{statistics.median(one_against):.2f}x snmpd's, over {args.runs} runs")
            bench_support.report(one=statistics.median(ones), many=statistics.median(manys),
                                 ratio=statistics.median(ratios),
                                 snmpd=statistics.median(snmpds),
                                 vs_snmpd=statistics.median(against),
                                 one_snmpd=statistics.median(one_against),
                                 helper_share=statistics.median(shares))
        finally:
            controller.kill()
            snmpd.terminate()
            snmpd.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
