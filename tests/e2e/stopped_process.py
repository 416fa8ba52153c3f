#!/usr/bin/env python3
"""A controller whose process the host stops (SIGSTOP) for 5 s, three times, and lets go on
(SIGCONT) for 10 s each time, while a manager keeps asking over UDP (the requests of the stop
wait for it and come at once after), is not restarted by its watchdog: the console shows no new
start and no watchdog failure, and no task finds its cycle late by anything near the stop (the
ticks missed come at a pace the tasks keep); SNMP and the telnet console answer. No time is left
out: sysUpTime has gone on by the host's time over the stops. In real time the time of day
(globalTime, set from the host's clock before) is the host's still. Also ten times faster, where
a stop is 5,000 ticks behind the display's cycle of ten.

    stopped_process.py DMSC FLASHDUMP
"""

import contextlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import socket  # noqa: E402
from dmsc_process import (Checks, Controller, free_offset, net_snmp, set_counter,  # noqa: E402
                          telnet_console)
from snmp_ethernet import SYS_DESCR, get_request  # noqa: E402

GLOBAL_TIME = "1.3.6.1.4.1.1206.4.2.6.3.1.0"
SYS_UPTIME = "1.3.6.1.2.1.1.3.0"
STOPS, STOP_SECONDS, AFTER_SECONDS = 3, 5.0, 10.0
# sysUpTime counts the ticks' seconds; what a loaded host may add to the time of a get.
UPTIME_SLACK_SECONDS = 2
# A display cycle is 10 ticks. The requests that waited for a stop are served in one burst after
# it, which can make a cycle late by the burst's own run; a stop counted as run would make one
# late by the whole stop (500 ticks in real time, 5,000 ten times faster).
LATE_SECONDS = 1.0


def global_time(port):
    rc, out = net_snmp("snmpget", port, GLOBAL_TIME)
    return int(out) if rc == 0 and out.strip().isdigit() else None


def up_time(port):
    """sysUpTime (the ticks' seconds) and the host's time just after it was read, or None."""
    rc, out = net_snmp("snmpget", port, SYS_UPTIME, options=("-Oqvt",))
    at = time.monotonic()
    return (int(out), at) if rc == 0 and out.strip().isdigit() else None


def host_time(seconds):
    """seconds when they are the host's time of day (within 2 s), else None."""
    return seconds if seconds is not None and abs(seconds - time.time()) <= 2 else None


def until(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value is not None:
            return value
        time.sleep(0.2)
    return None


def keep_asking(port, done):
    """GETs of sysDescr every 5 ms until done is set, answers read and dropped."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.setblocking(False)
        request_id = 1
        while not done.is_set():
            with contextlib.suppress(OSError):
                s.sendto(get_request(request_id, SYS_DESCR), ("127.0.0.1", port))
                request_id += 1
            with contextlib.suppress(OSError):
                while s.recv(4096):
                    pass
            time.sleep(0.005)


def start(stack, exe, flashdump, *extra):
    """A controller on a new board whose CONFIG.XML switches the telnet console on (the factory
    features and the telnet bit 0x08), its console read in the background: (offset,
    controller, the console's output from then on), or None when it does not start."""
    board = tempfile.mkdtemp(prefix="dmsc-stopped-")
    stack.callback(shutil.rmtree, board, ignore_errors=True)
    config = os.path.join(board, "seed-config.xml")
    with open(config, "w") as f:
        f.write("<!-- CONFIG.XML Q2 V2.0 -->\nbrenFeatureSet[0000]:XXXX,1C\n")
    subprocess.run([flashdump, board, "add", "CONFIG.XML", config, "p"], check=True)
    offset = free_offset()
    dmsc = Controller(exe, board, "--port-offset", str(offset), *extra)
    stack.callback(dmsc.kill)
    if dmsc.read_until("Launching Thread", 30) is None:
        return None
    output = []
    dmsc.drain(on_output=output.append)
    return offset, dmsc, output


def run(exe, flashdump, scale, check):
    with contextlib.ExitStack() as stack:
        started = start(stack, exe, flashdump, "--time-scale", str(scale))
        check(started is not None, f"x{scale}: the controller starts")
        if started is None:
            return
        offset, dmsc, output = started
        snmp = 161 + offset
        check(until(lambda: global_time(snmp), 60) is not None, f"x{scale}: SNMP answers")
        if scale == 1:
            # The clock takes a set at its next poll (the object shows the value set until then):
            # a stop before then would delay it. Taken, the time runs on from there.
            at = int(time.time())
            set_counter(snmp, GLOBAL_TIME, at)
            check(until(lambda: (lambda t: t if t is not None and t >= at + 2 else None)(
                host_time(global_time(snmp))), 20) is not None,
                  f"x{scale}: globalTime runs as the host's time before the stops")
        before = up_time(snmp)
        check(before is not None, f"x{scale}: sysUpTime answers before the stops")
        seen = len(output)
        done = threading.Event()
        asker = threading.Thread(target=keep_asking, args=(snmp, done), daemon=True)
        asker.start()
        for _ in range(STOPS):
            dmsc.proc.send_signal(signal.SIGSTOP)
            time.sleep(STOP_SECONDS)
            dmsc.proc.send_signal(signal.SIGCONT)
            time.sleep(AFTER_SECONDS)
        done.set()
        asker.join()
        text = b"".join(output[seen:]).decode(errors="replace")
        check(dmsc.proc.poll() is None, f"x{scale}: the controller still runs")
        for marker in ("Launching Thread", "System Restart by Watchdog", "wdt failure"):
            check(marker not in text, f"x{scale}: no '{marker}' after the stops")
        late = [int(n) for n in re.findall(r"warning \w+ ticks:(-?\d+)", text)]
        check(all(n <= LATE_SECONDS * 100 * scale for n in late),
              f"x{scale}: no cycle a second late or more: {late}")
        texts = telnet_console(23 + offset, ["help"], wait=10)
        check("tfs" in texts[0], f"x{scale}: the telnet console answers")
        after = up_time(snmp)
        check(after is not None, f"x{scale}: sysUpTime answers after the stops")
        if before is not None and after is not None:
            ran = after[0] - before[0]
            host = (after[1] - before[1]) * scale
            check(abs(ran - host) <= (UPTIME_SLACK_SECONDS + 1) * scale,
                  f"x{scale}: sysUpTime went on by the host's time: {ran} s for {host:.0f} s")
        if scale == 1:
            now = global_time(snmp)
            check(host_time(now) is not None,
                  f"x{scale}: globalTime is the host's time: {now} at {int(time.time())}")


def main():
    exe, flashdump = sys.argv[1], sys.argv[2]
    check = Checks()
    for scale in (1, 10):
        run(exe, flashdump, scale, check)
    for failure in check.failures:
        print("FAIL:", failure)
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
