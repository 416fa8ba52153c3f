#!/usr/bin/env python3
"""The clock of a running dmsc over SNMP: a central system sets globalTime (a Counter32),
globalDaylightSaving and controllerStandardTimeZone with net-snmp's tools, and controllerLocalTime
then reads what `TZ=America/Chicago date` (and `TZ=Europe/Berlin date` for rule code 4) makes of
globalTime, in summer, in winter and across a switch. The controller is stopped, its board's
battery-backed clock moved on by ten minutes as if it had been off that long, and started again:
globalTime goes on from where it was plus the time off, and the message that was on display
comes back with ten minutes less of its duration (the power-off time the clock measured)."""

import os
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from dmsc_process import Controller, free_offset, net_snmp, set_counter  # noqa: E402

GLOBAL = "1.3.6.1.4.1.1206.4.2.6.3"
GLOBAL_TIME = GLOBAL + ".1.0"
DAYLIGHT_SAVING = GLOBAL + ".2.0"
STANDARD_ZONE = GLOBAL + ".5.0"
LOCAL_TIME = GLOBAL + ".6.0"
TIME_REMAINING = "1.3.6.1.4.1.1206.4.2.3.6.4.0"  # dmsMessageTimeRemaining, minutes
NVRAM_CLOCK_OFFSET = 32  # nvram.bin: the board clock's offset from the host's, i64 LE
OFF_SECONDS = 600
SHOWN_MINUTES = 60

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def get(port, *oids):
    rc, out = net_snmp("snmpget", port, *oids)
    lines = out.split("\n")
    if rc != 0 or len(lines) != len(oids):
        return None
    try:
        return [int(v) for v in lines]
    except ValueError:
        return None


def set_int(port, oid, value):
    rc, out = net_snmp("snmpset", port, oid, "i", str(value))
    check(rc == 0, f"snmpset {oid} {value}: {out}")


def wait_for_agent(port, timeout=40):
    deadline = time.monotonic() + timeout
    while get(port, GLOBAL_TIME) is None:
        if time.monotonic() > deadline:
            return False
        time.sleep(0.2)
    return True


def date(seconds, zone):
    env = dict(os.environ, TZ=zone)
    done = subprocess.run(["date", "-d", f"@{seconds}", "+%F %T"], capture_output=True, text=True,
                          env=env, timeout=10)
    return done.stdout.strip()


def local_agrees(port, zone, seconds=3.0, enough=None):
    """Samples globalTime and controllerLocalTime (one request) for a while (or, given enough,
    until the samples are enough, for a minute at most), once the clock has polled after a set
    far from the time before (the local time then lies within a day of globalTime); every
    sample must show the local time `date` gives in the zone. Returns the samples as (global,
    local, zone's date of global, UTC date of local)."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        values = get(port, GLOBAL_TIME, LOCAL_TIME)
        if values is not None and abs(values[1] - values[0]) <= 86400:
            break
        time.sleep(0.1)
    samples = []
    deadline = time.monotonic() + (seconds if enough is None else 60)
    while time.monotonic() < deadline and not (enough and enough(samples)):
        values = get(port, GLOBAL_TIME, LOCAL_TIME)
        if values is not None:
            g, local = values
            samples.append((g, local, date(g, zone), date(local, "UTC")))
        time.sleep(0.2)
    return samples


def agree(port, zone, at, what, seconds=3.0, enough=None):
    set_counter(port, GLOBAL_TIME, at)
    samples = local_agrees(port, zone, seconds, enough)
    check(len(samples) > 0, f"{what}: answers")
    bad = [s for s in samples if s[2] != s[3]]
    check(not bad, f"{what}: controllerLocalTime is {zone}'s time: {bad[:3]}")
    return samples


def main():
    exe, store_host = sys.argv[1], sys.argv[2]
    offset = free_offset()
    port = offset + 161
    args = ["--port-offset", str(offset), "--uart0", "none", "--uart1", "none"]
    with tempfile.TemporaryDirectory(prefix="dms_clock_") as board:
        controller = Controller(exe, board, *args)
        try:
            check(controller.read_until("Launching Thread(s)", 30) is not None, "dmsc starts")
            if not wait_for_agent(port):
                check(False, "the agent answers")
                return 1
            set_int(port, DAYLIGHT_SAVING, 3)
            set_int(port, STANDARD_ZONE, -21600)
            summer = agree(port, "America/Chicago", 1625140800, "2021-07-01 12:00 UTC")
            check(all(s[3].startswith("2021-07-01 07:") for s in summer),
                  f"07:00 daylight time in July: {summer[:1]}")
            agree(port, "America/Chicago", 1610712000, "2021-01-15 12:00 UTC")
            # Set ten seconds before the switch, sampled until the time after it shows.
            switch = agree(port, "America/Chicago", 1615708800 - 10, "across 2021-03-14 02:00",
                           enough=lambda got: any(s[3].startswith("2021-03-14 03:00")
                                                  for s in got))
            check(any(s[3].startswith("2021-03-14 01:59") for s in switch) and
                  any(s[3].startswith("2021-03-14 03:00") for s in switch),
                  f"01:59 then 03:00: {[s[3] for s in switch]}")
            set_int(port, DAYLIGHT_SAVING, 4)
            set_int(port, STANDARD_ZONE, 3600)
            back = agree(port, "Europe/Berlin", 1635641999 - 10, "across 2021-10-31 03:00 CEST",
                         enough=lambda got: any(s[2] == s[3] and
                                                s[3].startswith("2021-10-31 02:00") for s in got))
            check(any(s[3].startswith("2021-10-31 02:59") for s in back) and
                  any(s[2] == s[3] and s[3].startswith("2021-10-31 02:00") for s in back),
                  f"02:59 daylight time, then 02:00 again: {[s[3] for s in back]}")
            set_int(port, DAYLIGHT_SAVING, 3)
            set_int(port, STANDARD_ZONE, -21600)
            agree(port, "America/Chicago", 1750000000, "2025-06-15")
            before = get(port, GLOBAL_TIME)
        finally:
            controller.kill(signal.SIGINT)
        stopped = time.monotonic()

        # The message on display with an hour to go, shown again at the next start.
        code = (SHOWN_MINUTES.to_bytes(2, "big") + b"\xFF\x03\x00\x01\x12\x34\x7F\x00\x00\x01")
        written = subprocess.run(
            [store_host, board, "dmsMessageMultiString.1=HI", "dmsMessageCRC.1=4660",
             "dmsMessageStatus.1=4", "dmsMessageRunTimePriority.1=1",
             "storedActivateMessage=0x" + code.hex(),
             f"dmsMessageTimeRemaining={SHOWN_MINUTES}", "dmsResetMessage=0x0500010000"],
            capture_output=True, text=True, timeout=30)
        check(written.returncode == 0, f"store_host: {written.stderr}")
        # Off for ten minutes: the battery-backed clock runs on.
        path = os.path.join(board, "nvram.bin")
        with open(path, "r+b") as f:
            data = bytearray(f.read())
            moved = struct.unpack_from("<q", data, NVRAM_CLOCK_OFFSET)[0] + OFF_SECONDS
            struct.pack_into("<q", data, NVRAM_CLOCK_OFFSET, moved)
            f.seek(0)
            f.write(data)

        controller = Controller(exe, board, *args)
        try:
            check(controller.read_until("Launching Thread(s)", 30) is not None, "dmsc restarts")
            check(wait_for_agent(port), "the agent answers again")
            after = get(port, GLOBAL_TIME)
            down = time.monotonic() - stopped
            check(before is not None and after is not None and
                  before[0] + OFF_SECONDS <= after[0] <= before[0] + OFF_SECONDS + down + 2,
                  f"globalTime goes on from {before} by the time off: {after} ({down:.1f} s)")
            expected = SHOWN_MINUTES - OFF_SECONDS // 60
            remaining = None
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                remaining = get(port, TIME_REMAINING)
                if remaining is not None and remaining[0] != SHOWN_MINUTES:
                    break
                time.sleep(0.3)
            check(remaining == [expected],
                  f"dmsMessageTimeRemaining {remaining}: {expected} after ten minutes off")
            agree(port, "America/Chicago", 1733000000, "2024-11-30, after the restart")
        finally:
            controller.kill(signal.SIGINT)
    if failures:
        return 1
    print(f"clock: local times agree with zoneinfo; {OFF_SECONDS} s off counted, "
          f"{expected} of {SHOWN_MINUTES} minutes left")
    return 0


if __name__ == "__main__":
    sys.exit(main())
