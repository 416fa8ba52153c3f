#!/usr/bin/env python3
"""Restarts under load on several controllers at once: each controller, on a board of its own, is
loaded with SNMP over UDP and TCP (a connection per request), connections to its TCP ports that
are reset at once, cut halfway or held open, streams that are not SNMP, and clients that send
batches of requests and do not read their answers. Meanwhile it is restarted again and again, in
turn by a dmsSWReset, by SIGKILL and a new start on the same board, by a stall of the process
(SIGSTOP for a few seconds, then SIGCONT: the watchdog may bite), and by starving one of its host
threads (the firmware's, lwIP's or the wire's) while the others run. After every start every port
is served again: SNMP on UDP and TCP 161 and TCP 14001, and TCP 162 and 15002 take a connection.
Fails on any crash, any sanitizer report, or a port not served.

    restart_under_load.py DMSC [--controllers N] [--minutes M] [--time-scale F] [--seed S]
                               [--cpus LIST] [--pause FROM TO] [--pace S]
"""

import argparse
import os
import random
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tools", "soak"))
import ethernet_load as load  # noqa: E402
import snmp_ber as ber  # noqa: E402
from dmsc_process import Controller, free_offset  # noqa: E402

ADMIN = "quartermaster"
SNMP, TRAPS, SNMP_ALTERNATE, REMOTE_PANEL = 161, 162, 14001, 15002
SYS_DESCR = "1.3.6.1.2.1.1.1.0"
SW_RESET = "1.3.6.1.4.1.1206.4.2.3.6.2.0"
BOOTED = "Launching Thread"
# A start, and every port served after it, on a loaded host under a sanitizer.
START_SECONDS = 120
SERVED_SECONDS = 120
# What a sanitizer or the C++ runtime prints when the process goes wrong.
REPORTS = ("AddressSanitizer", "LeakSanitizer", "ThreadSanitizer", "UndefinedBehaviorSanitizer",
           "runtime error:", "terminate called", "Segmentation fault", "stack-overflow")
# Only a privileged user takes a thread back from the idle priority: without, none is starved.
ACTIONS = ("reset", "kill", "stall", "starve") if os.geteuid() == 0 else ("reset", "kill", "stall")
# The host threads of dmsc other than the one that runs the firmware threads (named after them).
HELPERS = ("dmsc", "lwIP", "slirp wire", "signal stop", "sign pictures", "panel pictures",
           "control socket", "socketcand")


def udp_ask(port, message, request_id, timeout=1.0):
    """One request over UDP; True when its answer came."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(timeout)
        try:
            s.sendto(message, ("127.0.0.1", port))
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                data = s.recv(65536)
                try:
                    if ber.response(data)[0] == request_id:
                        return True
                except (ber.BerError, IndexError):
                    pass
        except OSError:
            pass
    return False


def tcp_ask(port, message, request_id, timeout=2.0):
    data = load.ask_tcp(port, message, timeout)
    try:
        return data is not None and ber.response(data)[0] == request_id
    except (ber.BerError, IndexError):
        return False


def get(request_id):
    return ber.request(ber.GET, request_id, [(SYS_DESCR, (ber.NULL, None))], ADMIN)


def takes_connection(port, timeout=2.0):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout):
            return True
    except OSError:
        return False


def reset_close(sock):
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


class Board:
    """One controller on its own board directory and port offset, restarted in turn."""

    def __init__(self, exe, scale, index, rng):
        self.exe = exe
        self.scale = scale
        self.name = f"c{index}"
        self.rng = rng
        self.dir = tempfile.mkdtemp(prefix=f"restart-load-{index}-")
        self.offset = free_offset()
        self.lock = threading.Lock()
        self.output = []  # every chunk of every process, for the reports
        self.process = None
        self.boots = 0  # "Launching Thread" lines seen in the current process
        self.checked = 0  # of them, the last whose ports were found served
        self.counts = {"starts": 0, "reset": 0, "kill": 0, "stall": 0, "starve": 0, "watchdog": 0}
        self.failures = []
        self.answered = 0

    def port(self, port):
        return port + self.offset

    def text(self):
        with self.lock:
            return b"".join(self.output).decode(errors="replace")

    def _seen(self, chunk):
        with self.lock:
            self.output.append(chunk)
            self.boots += chunk.count(BOOTED.encode())
            self.counts["watchdog"] += chunk.count(b"System Restart by Watchdog")

    def start(self):
        self.process = Controller(self.exe, self.dir, "--port-offset", str(self.offset),
                                  "--time-scale", str(self.scale), stderr_too=True)
        with self.lock:
            self.boots = 0
        first = self.process.read_until(BOOTED, START_SECONDS)
        if first is None:
            self.fail("no start")
            return False
        self._seen(first.encode())
        self.process.drain(on_output=self._seen)
        self.counts["starts"] += 1
        return True

    def wait_boot(self, boots_before):
        deadline = time.monotonic() + START_SECONDS
        while time.monotonic() < deadline:
            with self.lock:
                if self.boots > boots_before:
                    return True
            if self.process.proc.poll() is not None:
                return False
            time.sleep(0.1)
        return False

    def served(self):
        """Every port served: waits for each until SERVED_SECONDS have gone."""
        with self.lock:
            self.checked = self.boots
        deadline = time.monotonic() + SERVED_SECONDS
        checks = [
            ("UDP 161", lambda rid: udp_ask(self.port(SNMP), get(rid), rid)),
            ("TCP 161", lambda rid: tcp_ask(self.port(SNMP), get(rid), rid)),
            ("TCP 14001", lambda rid: tcp_ask(self.port(SNMP_ALTERNATE), get(rid), rid)),
            ("TCP 162", lambda rid: takes_connection(self.port(TRAPS))),
            ("TCP 15002", lambda rid: takes_connection(self.port(REMOTE_PANEL))),
        ]
        for what, check in checks:
            rid = self.rng.randrange(1, 1 << 30)
            while not check(rid):
                if self.process.proc.poll() is not None:
                    self.fail(f"exited ({self.process.proc.returncode}) before {what} was served")
                    time.sleep(1)  # the rest of its output
                    self.scan()
                    return False
                if time.monotonic() > deadline:
                    self.fail(f"{what} not served {SERVED_SECONDS} s after a start")
                    return False
                time.sleep(0.3)
        return True

    def fail(self, what):
        self.failures.append(what)
        print(f"FAIL {self.name} (offset {self.offset}): {what}", flush=True)

    def restart(self, action):
        with self.lock:
            boots = self.boots
        if action == "reset":
            rid = self.rng.randrange(1, 1 << 30)
            message = ber.request(ber.SET, rid, [(SW_RESET, (ber.INTEGER, 1))], ADMIN)
            for _ in range(20):
                udp_ask(self.port(SNMP), message, rid, timeout=1.0)
                if self.wait_boot_briefly(boots):
                    break
            if not self.wait_boot(boots):
                self.fail("no boot after dmsSWReset")
                return False
        elif action == "kill":
            self.stop(signal.SIGKILL)
            if not self.start():
                return False
        elif action == "stall":
            self.process.proc.send_signal(signal.SIGSTOP)
            time.sleep(self.rng.uniform(3.5, 6.0))
            self.process.proc.send_signal(signal.SIGCONT)
        else:
            self.starve(self.rng.uniform(3.5, 6.0))
        if action in ("stall", "starve"):
            self.wait_boot_briefly(boots, 5.0)  # the watchdog may have bitten meanwhile
        self.counts[action] += 1
        return self.served()

    def threads(self):
        """{name: [thread id]} of the process's host threads."""
        found = {}
        folder = f"/proc/{self.process.proc.pid}/task"
        try:
            for tid in os.listdir(folder):
                with open(f"{folder}/{tid}/comm") as f:
                    found.setdefault(f.read().strip(), []).append(int(tid))
        except OSError:
            pass
        return found

    def starve(self, seconds):
        """One host thread (the firmware's, lwIP's or the wire's) all but stopped for a while,
        as on a host far busier than its cores, while the others run on: it runs at the idle
        priority beside a busy loop on one CPU of its own."""
        threads = self.threads()
        firmware = [t for name, tids in threads.items() if name not in HELPERS for t in tids]
        choices = [firmware, threads.get("lwIP", []), threads.get("slirp wire", [])]
        victims = self.rng.choice([c for c in choices if c] or [[]])
        cpu = max(os.sched_getaffinity(0))
        hog = subprocess.Popen(["taskset", "-c", str(cpu), "timeout", str(seconds), "sh", "-c",
                                "while :; do :; done"])
        kept = {}
        for tid in victims:
            try:
                kept[tid] = os.sched_getaffinity(tid)
                os.sched_setaffinity(tid, {cpu})
                os.sched_setscheduler(tid, os.SCHED_IDLE, os.sched_param(0))
            except OSError:
                pass
        hog.wait()
        for tid, cpus in kept.items():
            try:
                os.sched_setscheduler(tid, os.SCHED_OTHER, os.sched_param(0))
                os.sched_setaffinity(tid, cpus)
            except OSError:
                pass

    def unchecked_boot(self):
        """A boot (a watchdog's) came after the last look at the ports."""
        with self.lock:
            return self.boots > self.checked

    def wait_boot_briefly(self, boots_before, seconds=3.0):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            with self.lock:
                if self.boots > boots_before:
                    return True
            time.sleep(0.1)
        return False

    def stop(self, sig):
        """Stops the process; fails on a crash of its own (an exit we did not ask for)."""
        proc = self.process.proc
        if proc.poll() is not None:
            self.fail(f"exited by itself with status {proc.returncode}")
        code = self.process.kill(sig)
        if sig == signal.SIGTERM and code != 0:
            self.fail(f"exit status {code} at SIGTERM")
        self.scan()

    def scan(self):
        text = self.text()
        for report in REPORTS:
            at = text.find(report)
            if at >= 0:
                self.fail(f"report in the output: {report}\n{text[max(0, at - 2000):at + 6000]}")
                break
        with self.lock:
            self.output = []


class Load:
    """Clients of one board for as long as `running` is set; every error is expected (the board
    restarts under them)."""

    def __init__(self, board, running, seed, pace):
        self.board = board
        self.running = running
        self.seed = seed
        self.pace = pace  # seconds a manager waits after each answer

    def threads(self):
        managers = [(self.manager, (i, i > 0)) for i in range(3)]  # one over UDP, two over TCP
        others = [(f, (i + 3,)) for i, f in enumerate((self.cutters, self.holder, self.streams,
                                                       self.unread, self.unread))]
        return [threading.Thread(target=f, args=a, daemon=True) for f, a in managers + others]

    def manager(self, index, over_tcp):
        """sysDescr asked again and again, over UDP or on a TCP connection per request (161 or
        14001)."""
        rng = random.Random(self.seed + index)
        rid = index << 24
        while self.running.is_set():
            rid += 1
            if over_tcp:
                port = self.board.port(rng.choice((SNMP, SNMP_ALTERNATE)))
                answered = tcp_ask(port, get(rid), rid, timeout=2.0)
            else:
                answered = udp_ask(self.board.port(SNMP), get(rid), rid, timeout=0.5)
            if answered:
                self.board.answered += 1
            time.sleep(self.pace if answered else 0.05)

    def cutters(self, index):
        """Connections reset at once, after half a request, or after a whole one unread."""
        rng = random.Random(self.seed + index)
        request = get(5)
        while self.running.is_set():
            port = self.board.port(rng.choice((SNMP, SNMP_ALTERNATE, TRAPS, REMOTE_PANEL)))
            try:
                s = socket.create_connection(("127.0.0.1", port), timeout=1)
                kind = rng.randrange(3)
                if kind == 1:
                    s.sendall(request[: rng.randint(1, len(request) - 1)])
                elif kind == 2:
                    s.sendall(request * rng.randint(1, 8))
                time.sleep(rng.choice((0, 0, 0.01, 0.1)))
                reset_close(s)
            except OSError:
                time.sleep(0.1)
            time.sleep(0.02)

    def unread(self, index):
        """Clients that send a batch of requests back to back into a small receive buffer and do
        not read their answers: they shut their sending side and read slowly, leave, reset, or
        stay silent a while (the controller ends them; its closing of them is watched)."""
        rng = random.Random(self.seed + index)
        while self.running.is_set():
            try:
                s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 2048)
                s.settimeout(2)
                s.connect(("127.0.0.1", self.board.port(rng.choice((SNMP, SNMP_ALTERNATE)))))
                s.sendall(b"".join(get(i) for i in range(1, rng.randint(4, 40))))
                kind = rng.randrange(4)
                if kind == 0:
                    s.shutdown(socket.SHUT_WR)
                    for _ in range(rng.randint(1, 20)):
                        if not s.recv(512):
                            break
                        time.sleep(0.05)
                elif kind == 1:
                    time.sleep(rng.uniform(0, 0.5))
                elif kind == 2:
                    time.sleep(rng.uniform(0, 0.5))
                    reset_close(s)
                    continue
                else:
                    time.sleep(rng.uniform(1, 8))
                s.close()
            except OSError:
                time.sleep(0.1)

    def holder(self, index):
        """Connections held open for a while, on the trap port too, then closed or reset."""
        rng = random.Random(self.seed + index)
        held = []
        while self.running.is_set():
            port = self.board.port(rng.choice((SNMP, SNMP_ALTERNATE, TRAPS)))
            try:
                held.append(socket.create_connection(("127.0.0.1", port), timeout=1))
            except OSError:
                pass
            if len(held) > 6:
                s = held.pop(rng.randrange(len(held)))
                reset_close(s) if rng.randrange(2) else s.close()
            time.sleep(0.3)
        for s in held:
            s.close()

    def streams(self, index):
        """Streams cut short or not SNMP, and connections that never send, five seconds a time."""
        stop = threading.Event()
        rng = random.Random(self.seed + index)
        while self.running.is_set():
            timer = threading.Timer(5.0, stop.set)
            timer.start()
            load.bad_streams((self.board.port(SNMP), self.board.port(SNMP_ALTERNATE)), ADMIN,
                             rng, stop, pause=0.1)
            timer.cancel()
            stop.clear()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dmsc")
    parser.add_argument("--controllers", type=int, default=4)
    parser.add_argument("--minutes", type=float, default=20.0)
    parser.add_argument("--time-scale", type=float, default=1.0)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--cpus", default=None,
                        help="CPUs (\"0,1\") the controllers and their clients share: a host "
                        "far busier than its cores")
    parser.add_argument("--pace", type=float, default=0.0,
                        help="seconds each manager waits after an answer (0: none)")
    parser.add_argument("--pause", type=float, nargs=2, default=(3.0, 10.0),
                        help="seconds of load between restarts: from, to")
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1 << 30)
    print(f"seed {seed}", flush=True)
    # A sanitizer's report ends the process at once; leaks at a SIGKILL are no finding. Freed
    # memory is filled, by the sanitizer or by glibc: lwIP and slirp, built without the sanitizer,
    # then meet a record freed under them as garbage (a crash with its stack) instead of as the
    # record it was.
    os.environ.setdefault("ASAN_OPTIONS", "detect_leaks=0:max_free_fill_size=4096")
    os.environ.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1")
    os.environ.setdefault("MALLOC_PERTURB_", "165")
    rng = random.Random(seed)
    if args.cpus:
        os.sched_setaffinity(0, {int(c) for c in args.cpus.split(",")})  # the children's too
    boards = [Board(args.dmsc, args.time_scale, i, random.Random(rng.random()))
              for i in range(args.controllers)]
    running = threading.Event()
    running.set()
    end = time.monotonic() + args.minutes * 60

    def cycle(board):
        if not board.start() or not board.served():
            return
        turn = board.rng.randrange(len(ACTIONS))
        while time.monotonic() < end and not board.failures:
            time.sleep(board.rng.uniform(*args.pause))
            if board.unchecked_boot() and not board.served():
                return
            action = ACTIONS[turn % len(ACTIONS)]
            turn += 1
            if not board.restart(action):
                return
            if action != "kill":
                if board.process.proc.poll() is not None:
                    board.fail(f"exited by itself with status {board.process.proc.returncode}")
                    return

    try:
        loads = [t for b in boards for t in Load(b, running, rng.randrange(1 << 30), args.pace).threads()]
        cyclers = [threading.Thread(target=cycle, args=(b,)) for b in boards]
        for t in cyclers:
            t.start()
        for t in loads:
            t.start()
        while any(t.is_alive() for t in cyclers):
            for t in cyclers:
                t.join(timeout=30)
            left = max(0, end - time.monotonic())
            print(f"{int(left)} s left: " + ", ".join(
                f"{b.name} {b.counts} answered {b.answered}" for b in boards), flush=True)
        running.clear()
        for t in loads:
            t.join(timeout=10)
        for b in boards:
            if b.process is not None:
                b.stop(signal.SIGTERM)
    finally:
        running.clear()
        for b in boards:
            if b.process is not None and b.process.proc.poll() is None:
                b.process.kill()
            shutil.rmtree(b.dir, ignore_errors=True)
    failures = [(b.name, f) for b in boards for f in b.failures]
    for b in boards:
        print(f"{b.name}: {b.counts}, {b.answered} requests answered")
    print(f"{len(failures)} failures; seed {seed}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
