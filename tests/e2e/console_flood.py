#!/usr/bin/env python3
"""A telnet console client that sends commands back to back and reads none of the answers holds
up nobody, and once it leaves, its slot is free within seconds and none of its held commands
runs. A second console (the Debian telnet client, driven by pexpect) is logged in before the
flood starts and sees its first commands; once the flooding client is held back by its own TCP
window, the second console runs "vms -s", each answered with an uptime that keeps going, and
net-snmp's snmpget is answered over UDP and over TCP (each awaited ANSWER_SECONDS, retries
included). Every console shows every command: the second console's listings then fill the
flooding client's queue, and the text it has no room for is counted as dropped (vms -d ethernet
tcp). With two more consoles the four slots are taken; after 40 s the flooding client resets its
connection, and a new console logs in within LOGIN_SECONDS, while for CALM_SECONDS after none of
the flooding client's commands shows on the second console. Then the same with a second flooding
client that leaves with a plain close. The board never restarts ("System Restart by Watchdog"
never shows on its console)."""

import argparse
import os
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

import pexpect

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dmsc_process import Controller, free_offset  # noqa: E402
from telnet_console import wait_for_listener  # noqa: E402

FLOOD_SECONDS = 40  # each flooding client sends this long, reading nothing
HELD_SECONDS = 30  # for the flood to be held back and the console to fall quiet
ANSWER_SECONDS = 15  # a console's answer, an SNMP GET (retries included), on a loaded host
LOGIN_SECONDS = 5  # a new login once the flooding client has left (its slot is free at once)
LATE_SECONDS = 5  # answers slower than this are shown
QUIET_SECONDS = 1
CALM_SECONDS = 3  # after the new login: none of the flooding client's commands run any more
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
    until stopped; then leaves with a reset (SO_LINGER 0) or a plain close (which the host sends
    as a reset too: the answers are unread). A connection that is cut is opened again."""

    def __init__(self, port, reset):
        super().__init__(daemon=True)
        self.port = port
        self.reset = reset
        self.stop = threading.Event()
        self.sent = 0
        self.held = 0  # tenths of a second its window was full
        self.connections = 0
        self.cut = 0
        self.left = None  # when it left (time.monotonic())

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
                if self.reset:
                    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                sock.close()
                self.left = time.monotonic()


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


def log_in(telnet, port, seconds=ANSWER_SECONDS):
    """A new console, logged in; its later answers are awaited ANSWER_SECONDS each."""
    session = pexpect.spawn(telnet, ["127.0.0.1", str(port)], timeout=seconds,
                            encoding="latin-1", maxread=65536)
    try:
        session.expect("Password: ")
        session.send("quartermaster\r")
        session.expect("SUCCESS")
        session.expect("VMS>")
    except (pexpect.TIMEOUT, pexpect.EOF):
        session.close(force=True)
        raise
    session.timeout = ANSWER_SECONDS
    return session


def discard(session, seconds=0.2):
    """Reads away what the console shows until it has been quiet for `seconds`; the text."""
    text = ""
    try:
        while True:
            text += session.read_nonblocking(65536, timeout=seconds)
    except pexpect.TIMEOUT:
        pass
    return text


def read_for(session, seconds):
    """What the console shows in the next `seconds`."""
    text = ""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            text += session.read_nonblocking(65536, timeout=max(0.01, end - time.monotonic()))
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
    """sysUpTime by SNMP GETs of one try each, repeated until one is answered, ANSWER_SECONDS
    at most; (the value or None, the seconds it took)."""
    asked = time.monotonic()
    while True:
        done = subprocess.run([snmpget, "-v1", "-c", "quartermaster", "-m", "", "-On", "-t", "2",
                               "-r", "0", "%s:127.0.0.1:%d" % (transport, port), SYS_UP_TIME],
                              capture_output=True, text=True, timeout=30)
        found = re.search(r"Timeticks: \((\d+)\)", done.stdout)
        took = time.monotonic() - asked
        if done.returncode == 0 and found:
            return int(found.group(1)), took
        if took >= ANSWER_SECONDS:
            return None, took


def going_on(values):
    return None not in values and values == sorted(set(values))


def late(times):
    return [round(t, 1) for t in times if t > LATE_SECONDS]


def wait_held(flood, watch, session):
    """Until the flooding client is held back by its window and the console has fallen quiet,
    on standard output and on the session (whose client may still be taking what the host holds
    for it); how many of its vms -s the session saw meanwhile."""
    started = time.monotonic()
    seen = 0
    while time.monotonic() - started < HELD_SECONDS:
        shown = discard(session, QUIET_SECONDS)
        seen += len(UPTIME.findall(shown))
        if flood.held > 0 and watch.quiet_for() >= QUIET_SECONDS and not shown:
            break
    print("the flood was held back and the console quiet after %.1f s (%d octets sent)"
          % (time.monotonic() - started, flood.sent), flush=True)
    check(flood.held > 0 and flood.connections == 1,
          "the flooding client was held back by its window")
    return seen


def serve_meanwhile(args, offset, session, until):
    """While the flooding client is held back: SNMP over UDP and TCP and the second console are
    answered, each within ANSWER_SECONDS, the uptimes going on."""
    uptimes, udp, tcp, udp_times, tcp_times, console_times = [], [], [], [], [], []
    while time.monotonic() < until:
        probe = time.monotonic()
        value, took = up_time(args.snmpget, "udp", 161 + offset)
        udp.append(value)
        udp_times.append(took)
        value, took = up_time(args.snmpget, "tcp", 161 + offset)
        tcp.append(value)
        tcp_times.append(took)
        asked = time.monotonic()
        try:
            uptimes.append(uptime_seconds(session))
        except pexpect.TIMEOUT:
            uptimes.append(None)
        console_times.append(time.monotonic() - asked)
        time.sleep(max(0.0, PROBE_EVERY - (time.monotonic() - probe)))
    check(going_on(udp), "every SNMP GET over UDP answered within %d s: %s (slower than %d s: %s)"
          % (ANSWER_SECONDS, udp, LATE_SECONDS, late(udp_times)))
    check(going_on(tcp), "every SNMP GET over TCP answered within %d s: %s (slower than %d s: %s)"
          % (ANSWER_SECONDS, tcp, LATE_SECONDS, late(tcp_times)))
    check(len(uptimes) >= 2 and going_on(uptimes),
          "the second console answered vms -s within %d s each time, its uptime going on: %s "
          "(slower than %d s: %s)" % (ANSWER_SECONDS, uptimes, LATE_SECONDS, late(console_times)))


def leave_and_log_in(args, port, flood, session, consoles, how):
    """Ends the flood (the console's four slots are taken, the flooding client's among them);
    a new console logs in within LOGIN_SECONDS, and none of the flooding client's commands runs
    after; the seconds the login took."""
    discard(session)
    flood.stop.set()
    flood.join(10)
    check(flood.left is not None, "the flooding client left (%s)" % how)
    left = flood.left or time.monotonic()
    try:
        consoles.append(log_in(args.telnet, port, seconds=LOGIN_SECONDS))
        took = time.monotonic() - left
    except (pexpect.TIMEOUT, pexpect.EOF):
        took = None
    check(took is not None and took <= LOGIN_SECONDS,
          "a new console logged in within %d s after the flooding client's %s: %s s"
          % (LOGIN_SECONDS, how, "not at all" if took is None else "%.1f" % took))
    print("login after the %s: %s" % (how, "none" if took is None else "%.1f s" % took),
          flush=True)
    # Every console shows every command: the flooding client's held commands would show here.
    shown = read_for(session, CALM_SECONDS)
    check(not UPTIME.search(shown),
          "none of the flooding client's commands ran after its %s (the console showed %d octets "
          "in %d s)" % (how, len(shown), CALM_SECONDS))
    return took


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
    floods = []
    consoles = []
    logins = {}
    try:
        wait_for_listener(port, ctl.proc, seconds=60)
        session = log_in(args.telnet, port)
        consoles.append(session)

        # A flooding client that resets. Its commands run, echoed on every console, until its
        # queue is full; then it is held back and the console falls quiet, and everything else
        # is served.
        flood = Flood(port, reset=True)
        floods.append(flood)
        flood.start()
        started = time.monotonic()
        seen = wait_held(flood, watch, session)
        check(seen > 0, "the second console saw %d of the flooding client's commands" % seen)
        held = flood.held
        serve_meanwhile(args, offset, session, started + FLOOD_SECONDS - 10)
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
        # The other two slots taken: the next login needs the flooding client's.
        consoles.append(log_in(args.telnet, port))
        consoles.append(log_in(args.telnet, port))
        time.sleep(max(0.0, started + FLOOD_SECONDS - time.monotonic()))
        print("flood: %d octets sent on %d connection(s), held by its window for %.1f s, cut %d "
              "times" % (flood.sent, flood.connections, flood.held / 10, flood.cut), flush=True)
        check(flood.connections == 1 and flood.cut == 0 and
              flood.held - held >= (FLOOD_SECONDS - HELD_SECONDS) * 10 // 2,
              "the flooding client stayed connected and held back throughout")
        logins["reset"] = leave_and_log_in(args, port, flood, session, consoles, "reset")

        # A flooding client that closes: one console's client quits for it first.
        consoles.pop(1).close(force=True)
        flood = Flood(port, reset=False)
        floods.append(flood)
        flood.start()
        started = time.monotonic()
        wait_held(flood, watch, session)
        time.sleep(max(0.0, started + FLOOD_SECONDS - time.monotonic()))
        check(flood.connections == 1 and flood.cut == 0,
              "the second flooding client stayed connected (%d octets sent, held back for %.1f s)"
              % (flood.sent, flood.held / 10))
        logins["close"] = leave_and_log_in(args, port, flood, session, consoles, "close")

        for n, console in enumerate(consoles):
            try:
                uptime_seconds(console)
            except (pexpect.TIMEOUT, pexpect.EOF) as error:
                check(False, "console %d of %d answered vms -s (%s; it showed %r)"
                      % (n + 1, len(consoles), type(error).__name__, console.before[-300:]))
        check(len(consoles) == 4, "four consoles are served")
    except (pexpect.TIMEOUT, pexpect.EOF) as error:
        check(False, "the console answered (%s)" % type(error).__name__)
    except RuntimeError as error:
        check(False, str(error))
    finally:
        for flood in floods:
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
    print("logins after the flooding client left: %s" % ", ".join(
        "%s %s" % (how, "none" if took is None else "%.1f s" % took)
        for how, took in logins.items()))
    print("console flood e2e: %s" % ("FAILED" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
