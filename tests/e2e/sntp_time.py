#!/usr/bin/python3
"""SNTP at real time: Debian's chronyd (local stratum 8) and dmsc in one private network
namespace, so that port 123 is free. The controller's time server is the gateway 10.0.2.2,
which slirp maps to the namespace's 127.0.0.1, and bit 0x40 of brenFeatureSet starts its SNTP
client. globalTime is set five hours off; after an answer (the first about a minute after the
network came up, then one a minute) it is within 3 s of the host's clock: the exchange is in whole
seconds (the request's and the answer's times, the offset and half the trip delay, the board clock
set to the start of a second, globalTime read whole), and each drops a fraction. On a loaded host
one exchange can also take its request's time late, so the test waits for the answers of a few
minutes, not only the first.

Usage: sntp_time.py DMSC STORE_HOST CHRONYD
Skipped (exit 77) with a message where network namespaces are refused."""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dmsc_process import Controller, in_network_namespace, net_snmp, set_counter  # noqa: E402

GLOBAL_TIME = "1.3.6.1.4.1.1206.4.2.6.3.1.0"
GATEWAY = 0x0A000202
OFFSET = 37300  # the namespace's own ports: no other test shares them
CLOSE_SECONDS = 3
# The first answer, then three more a minute apart.
WAIT_SECONDS = 250


def global_time(port):
    code, out = net_snmp("snmpget", port, GLOBAL_TIME, options=("-Oqv",))
    return int(out) if code == 0 else None


def sntp_board(dmsc, store_host, board, args, port):
    """A new board whose controller asks the gateway (the namespace's 127.0.0.1) for the time:
    a first start makes the journal, then the SNTP settings, read at network start, are written
    into it (a request every minute until one is answered, then every minute)."""
    controller = Controller(dmsc, board, *args, "--time-scale", "10")
    try:
        deadline = time.monotonic() + 40
        while global_time(port) is None:
            assert time.monotonic() < deadline, "no SNMP answer"
    finally:
        controller.kill(15)
    written = subprocess.run(
        [store_host, board, "brenFeatureSet=%d" % (0x14 | 0x40),
         "brenNTPIPAddress=%d" % GATEWAY, "brenNTPPollTime=1"],
        capture_output=True, text=True, timeout=30)
    assert written.returncode == 0, written.stderr


def inside(dmsc, store_host, chronyd):
    port = 161 + OFFSET
    with tempfile.TemporaryDirectory(prefix="dms_sntp_") as work:
        conf = os.path.join(work, "chrony.conf")
        with open(conf, "w") as f:
            f.write("local stratum 8\nallow 127.0.0.1\ncmdport 0\n"
                    f"pidfile {work}/chronyd.pid\ndriftfile {work}/drift\n")
        chrony = subprocess.Popen([chronyd, "-x", "-d", "-u", "root", "-f", conf],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        board = os.path.join(work, "board")
        args = ["--port-offset", str(OFFSET), "--uart0", "none", "--uart1", "none"]
        try:
            sntp_board(dmsc, store_host, board, args, port)
            assert chrony.poll() is None, chrony.stderr.read().decode(errors="replace")

            controller = Controller(dmsc, board, *args)
            controller.drain()
            try:
                deadline = time.monotonic() + 40
                while global_time(port) is None:
                    assert time.monotonic() < deadline, "no SNMP answer"
                set_counter(port, GLOBAL_TIME, int(time.time()) - 5 * 3600)
                now = global_time(port)
                assert abs(now - time.time()) > 4 * 3600, now
                deadline = time.monotonic() + WAIT_SECONDS
                while True:
                    now = global_time(port)
                    if now is not None and abs(now - time.time()) <= CLOSE_SECONDS:
                        break
                    assert time.monotonic() < deadline, \
                        "globalTime within %d s of the host's clock after %d s of answers: " \
                        "globalTime %s, host %d" % (CLOSE_SECONDS, WAIT_SECONDS, now, time.time())
                    time.sleep(1)
                took = time.monotonic() - (deadline - WAIT_SECONDS)
            finally:
                controller.kill(15)
        finally:
            chrony.terminate()
            chrony.wait(10)
    print("sntp: globalTime set five hours off came within %d s of the host clock "
          "%.0f s later" % (CLOSE_SECONDS, took))


def main():
    in_network_namespace("sntp e2e", inside, sys.argv[1:4])


if __name__ == "__main__":
    main()
