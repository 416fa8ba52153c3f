#!/usr/bin/env python3
"""A telnet console client that sends commands back to back and reads none of the answers holds
up nobody. A second console (the Debian telnet client, driven by pexpect) is logged in before
the flood starts and sees its first commands; once the flooding client is held back by its own
TCP window, for 30 s the second console runs "vms -s", each answered within a few seconds with
an uptime that keeps going, and net-snmp's snmpget is answered within 2 s over UDP and over TCP.
The flooding client stays connected and held back throughout. Every console shows every
command: the second console's listings then fill the flooding client's queue, and the text it
has no room for is counted as dropped (vms -d ethernet tcp). The board never restarts ("System
Restart by Watchdog" never shows on its console). Once the flooding client closes, a new console
logs in at once; its connection, which the host's path does not report closed while it is held
back, is ended after the stall time, and four consoles are served again."""

import argparse
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

import pexpect

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dmsc_process import Controller, free_offset  # noqa: E402
from telnet_console import wait_for_listener  # noqa: E402

FLOOD_SECONDS = 30
HELD_SECONDS = 30  # for the flood to be held back and the console to fall quiet
ANSWER_SECONDS = 5
QUIET_SECONDS = 1
STALL_SECONDS = 60  # CTelnetServer::kStallTicks
PROBE_EVERY = 3
LISTINGS = 40  # of about 500 octets each: more than the room left in a held-back queue
COMMANDS = b"vms -s\r\nhelp\r\n" * 64
SYS_UP_TIME = "1.3.6.1.2.1.1.3.0"
UPTIME = re.compile(r"-Uptime\(y/d/h/m/s\) = (\d+)/(\d+)/(\d\d)/(\d\d)/(\d\d)")
DROPPED = re.compile(r"console texts dropped:(\d+)")
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


class Flood(threading.Thread):
    """Logs in without waiting for the prompt and sends commands back to back, reading nothing,
    until stopped; a connection that is cut is opened again."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.port = port
        self.stop = threading.Event()
        self.sent = 0
        self.held = 0  # tenths of a second its window was full
        self.connections = 0
        self.cut = 0

    def run(self):
        while not self.stop.is_set():
            try:
                sock = socket.create_connection(("127.0.0.1", self.port), timeout=5)
            except OSError:
                time.sleep(0.2)
                continue
            self.connections += 1
            sock.setblocking(False)
            pending = b"quartermaster\r\n"
            try:
                while not self.stop.is_set():
                    _, writable, _ = select.select([], [sock], [], 0.1)
                    if not writable:
                        self.held += 1
                        continue
                    n = sock.send(pending)
                    self.sent += n
                    pending = pending[n:] or COMMANDS
            except OSError:
                self.cut += 1
            finally:
                sock.close()  # unread answers: the close resets the connection


class BootWatch:
    """Reads the board's console (and the process's standard error) as it comes and counts boots,
    watchdog bites, assertions and sanitizer reports, also where the pipe splits a line between
    two chunks."""

    MARKERS = ("Launching Thread(s)", "System Restart by Watchdog", "Assertion", "Sanitizer",
               "runtime error:")

    def __init__(self):
        self.tail = ""  # too short to hold a whole marker: nothing is counted twice
        self.counts = dict.fromkeys(self.MARKERS, 0)
        self.last = time.monotonic()  # when the console last printed
        self.lock = threading.Lock()

    def feed(self, chunk):
        with self.lock:
            self.last = time.monotonic()
            text = self.tail + chunk.decode("latin-1")
            for marker in self.MARKERS:
                self.counts[marker] += text.count(marker)
            self.tail = text[-(max(len(m) for m in self.MARKERS) - 1):]

    def quiet_for(self):
        with self.lock:
            return time.monotonic() - self.last


def log_in(telnet, port):
    session = pexpect.spawn(telnet, ["127.0.0.1", str(port)], timeout=ANSWER_SECONDS,
                            encoding="latin-1", maxread=65536)
    session.expect("Password: ")
    session.send("quartermaster\r")
    session.expect("SUCCESS")
    session.expect("VMS>")
    return session


def discard(session):
    """Reads away what the console has shown so far (another client's commands); the text."""
    text = ""
    try:
        while True:
            text += session.read_nonblocking(65536, timeout=0.2)
    except pexpect.TIMEOUT:
        pass
    return text


def run_command(session, command, answer):
    """Runs a command; the match of `answer` in what it printed."""
    discard(session)
    session.send(command + "\r")
    session.expect_exact(command + "\r\n")
    session.expect(answer)
    match = session.match
    session.expect("VMS>")
    return match


def uptime_seconds(session):
    """Runs vms -s; the uptime it shows, in seconds."""
    y, d, h, m, s = (int(x) for x in run_command(session, "vms -s", UPTIME).groups())
    return (((y * 365 + d) * 24 + h) * 60 + m) * 60 + s


def up_time(snmpget, transport, port):
    """sysUpTime by an SNMP GET, one try of 2 s; None when not answered."""
    done = subprocess.run([snmpget, "-v1", "-c", "quartermaster", "-m", "", "-On", "-t", "2",
                           "-r", "0", "%s:127.0.0.1:%d" % (transport, port), SYS_UP_TIME],
                          capture_output=True, text=True, timeout=30)
    found = re.search(r"Timeticks: \((\d+)\)", done.stdout)
    return int(found.group(1)) if done.returncode == 0 and found else None


def going_on(values):
    return None not in values and values == sorted(set(values))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dmsc", required=True)
    parser.add_argument("--flashdump", required=True)
    parser.add_argument("--telnet", default="telnet")
    parser.add_argument("--snmpget", default="snmpget")
    args = parser.parse_args()

    board = tempfile.mkdtemp(prefix="dms-e2e-flood-")
    config = os.path.join(board, "seed-config.xml")
    with open(config, "w") as f:
        f.write("<!-- CONFIG.XML Q2 V2.0 -->\nbrenFeatureSet[0000]:XXXX,1C\n")
    subprocess.run([args.flashdump, board, "add", "CONFIG.XML", config, "p"], check=True)
    offset = free_offset()
    port = 23 + offset
    watch = BootWatch()
    ctl = Controller(args.dmsc, board, "--port-offset", str(offset), stderr_too=True)
    ctl.drain(on_output=watch.feed)
    flood = Flood(port)
    consoles = []
    try:
        wait_for_listener(port, ctl.proc, seconds=60)
        session = log_in(args.telnet, port)
        consoles.append(session)
        flood.start()
        # The flooding client's commands run, echoed on every console, until its queue is full;
        # then it is held back and the console falls quiet.
        started = time.monotonic()
        seen = 0
        while time.monotonic() - started < HELD_SECONDS and \
                (flood.held == 0 or watch.quiet_for() < QUIET_SECONDS):
            seen += len(UPTIME.findall(discard(session)))
        print("the flood was held back and the console quiet after %.1f s (%d octets sent)"
              % (time.monotonic() - started, flood.sent), flush=True)
        check(flood.held > 0 and flood.connections == 1,
              "the flooding client was held back by its window")
        check(seen > 0, "the second console saw %d of the flooding client's commands" % seen)
        uptimes, late, udp, tcp = [], [], [], []
        held = flood.held
        end = time.monotonic() + FLOOD_SECONDS
        while time.monotonic() < end:
            probe = time.monotonic()
            udp.append(up_time(args.snmpget, "udp", 161 + offset))
            tcp.append(up_time(args.snmpget, "tcp", 161 + offset))
            asked = time.monotonic()
            try:
                uptimes.append(uptime_seconds(session))
            except pexpect.TIMEOUT:
                uptimes.append(None)
            if time.monotonic() - asked > ANSWER_SECONDS:
                late.append(round(time.monotonic() - asked, 1))
            time.sleep(max(0.0, PROBE_EVERY - (time.monotonic() - probe)))
        print("flood: %d octets sent on %d connection(s), held by its window for %.1f s, cut %d "
              "times" % (flood.sent, flood.connections, flood.held / 10, flood.cut), flush=True)
        check(flood.connections == 1 and flood.cut == 0 and
              flood.held - held >= FLOOD_SECONDS * 10 // 2,
              "the flooding client stayed connected and held back throughout")
        check(going_on(udp), "every SNMP GET over UDP answered within 2 s: %s" % udp)
        check(going_on(tcp), "every SNMP GET over TCP answered within 2 s: %s" % tcp)
        check(not late and len(uptimes) >= FLOOD_SECONDS // PROBE_EVERY // 2 and
              going_on(uptimes),
              "the second console answered vms -s within %d s each time, its uptime going on: "
              "%s (late: %s)" % (ANSWER_SECONDS, uptimes, late))
        # Every console shows every command: the second console's listings fill the flooding
        # client's queue, and what finds no room is dropped for it alone.
        before = int(run_command(session, "vms -d ethernet tcp", DROPPED).group(1))
        asked = time.monotonic()
        for _ in range(LISTINGS):
            run_command(session, "vms -d peripheral", "peripherals:")
        listed = time.monotonic() - asked
        dropped = int(run_command(session, "vms -d ethernet tcp", DROPPED).group(1))
        check(dropped > before, "the second console ran %d listings in %.1f s; text the flooding "
              "client did not take counted as dropped: %d, %d before" % (LISTINGS, listed,
                                                                         dropped, before))

        flood.stop.set()
        flood.join(10)
        closed = time.monotonic()
        consoles.append(log_in(args.telnet, port))
        check(time.monotonic() - closed < ANSWER_SECONDS,
              "a new console logged in at once after the flooding client closed")
        # The host's path does not tell of the close while the connection is held back: it is
        # ended once its client has taken nothing for the stall time.
        consoles.append(log_in(args.telnet, port))
        deadline = closed + STALL_SECONDS + 30
        while True:
            try:
                consoles.append(log_in(args.telnet, port))
                break
            except (pexpect.TIMEOUT, pexpect.EOF):
                if time.monotonic() > deadline:
                    raise
        print("the fourth console logged in %.1f s after the flooding client closed"
              % (time.monotonic() - closed), flush=True)
        for console in consoles:
            uptime_seconds(console)
    except (pexpect.TIMEOUT, pexpect.EOF) as error:
        check(False, "the console answered (%s)" % type(error).__name__)
    except RuntimeError as error:
        check(False, str(error))
    finally:
        flood.stop.set()
        for console in consoles:
            console.close(force=True)
        ctl.kill(signal.SIGTERM)
        with watch.lock:
            check(watch.counts["System Restart by Watchdog"] == 0, "no watchdog restart")
            check(watch.counts["Launching Thread(s)"] == 1, "one boot")
            check(not any(watch.counts[m] for m in watch.MARKERS[2:]),
                  "no assertion or sanitizer report: %s" % watch.counts)
        if failures:
            print(ctl.tail.decode("latin-1")[-3000:])
        shutil.rmtree(board, ignore_errors=True)
    print("console flood e2e: %s" % ("FAILED" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
