#!/usr/bin/python3
"""The host sockets of the controller's TCP ports are let go when their connections end: 300 SNMP
clients on TCP that half-close behind answers they leave unread and then reset (SO_RCVBUF 2048,
8 GETs of 7 sysDescr.0 each, SHUT_WR, 0.5 s, SO_LINGER 0), and 200 console clients that connect
and close at once, leave dmsc's open files (/proc/PID/fd) within a few of where they were.
Then out of descriptors (the open-file limit lowered with prlimit to leave one free): a client
takes it and is answered, each newcomer is reset at once without a busy controller (its CPU time
while newcomers keep coming), UDP is answered, and once the first client leaves a new one is
served again.

    /usr/bin/python3 tests/e2e/host_descriptors.py build/app/dmsc build/tools/flashdump/flashdump
"""

import os
import shutil
import socket
import struct
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from dmsc_process import (Checks, Controller, console_board, free_offset, net_snmp,  # noqa: E402
                          read_until)
from snmp_ethernet import ADMIN, integer, oid, tlv  # noqa: E402

START_SECONDS = 60  # the network and the console coming up, on a loaded host
SETTLE_SECONDS = 20  # the controller's ends of the last connections, on a loaded host
SLACK = 4  # open files that may come and go meanwhile (a log, a diagnostics socket)
SYS_DESCR = "1.3.6.1.2.1.1.1.0"
BUSY = 0.25  # of a core: the controller while newcomers find no descriptor (it spun at 0.3-0.8)

check = Checks()


def open_files(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def settled(pid, start):
    """The open files once back within SLACK of start (or after SETTLE_SECONDS)."""
    deadline = time.monotonic() + SETTLE_SECONDS
    count = open_files(pid)
    while count > start + SLACK and time.monotonic() < deadline:
        time.sleep(0.2)
        count = open_files(pid)
    return count


def get_request(request_id, names):
    varbinds = b"".join(tlv(0x30, oid(name) + b"\x05\x00") for name in names)
    pdu = tlv(0xA0, integer(request_id) + integer(0) + integer(0) + tlv(0x30, varbinds))
    return tlv(0x30, integer(1) + tlv(0x04, ADMIN.encode()) + pdu)


REQUESTS = b"".join(get_request(i, [SYS_DESCR] * 7) for i in range(1, 9))


def half_close_then_reset(port):
    """Eight GETs, the sending side shut, nothing read for 0.5 s, then a reset."""
    try:
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 2048)
        sock.settimeout(5)
        sock.connect(("127.0.0.1", port))
        sock.sendall(REQUESTS)
        sock.shutdown(socket.SHUT_WR)
        time.sleep(0.5)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        sock.close()
    except OSError:
        pass


def connect_and_close(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=5).close()
    except OSError:
        pass


def in_threads(client, port, count, threads=20):
    def run(n):
        for _ in range(n):
            client(port)

    workers = [threading.Thread(target=run, args=(count // threads,)) for _ in range(threads)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()


def console_up(port):
    deadline = time.monotonic() + START_SECONDS
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=2) as sock:
                if read_until(sock, b"Password:", 5):
                    return True
        except OSError:
            time.sleep(0.5)
    return False


def check_leaks(pid, offset):
    start = open_files(pid)
    in_threads(half_close_then_reset, offset + 161, 300)
    after = settled(pid, start)
    check(after <= start + SLACK,
          f"300 clients that half-close and reset: {start} open files before, {after} after")
    start = open_files(pid)
    in_threads(connect_and_close, offset + 23, 200)
    after = settled(pid, start)
    check(after <= start + SLACK,
          f"200 console clients that connect and close: {start} open files before, {after} after")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def ask_tcp(port):
    """One GET on a new connection: ("answered", the socket left open), or ("told", None) when
    the connection was ended without an answer, ("silent", None) when nothing came in 5 s."""
    sock = None
    try:
        sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        sock.sendall(get_request(1, [SYS_DESCR]))
        if sock.recv(4096):
            return "answered", sock
        outcome = "told"
    except (ConnectionResetError, BrokenPipeError):
        outcome = "told"
    except socket.timeout:
        outcome = "silent"
    if sock is not None:
        sock.close()
    return outcome, None


def check_out_of_descriptors(pid, offset):
    used = {int(n) for n in os.listdir(f"/proc/{pid}/fd")}
    first_free = min(n for n in range(len(used) + 1) if n not in used)
    subprocess.run(["prlimit", f"--pid={pid}", f"--nofile={first_free + 1}:"], check=True)
    holders = []
    try:
        # Clients take what is free (something else of the process may have freed more), until
        # a newcomer finds nothing.
        outcome = None
        while len(holders) < 10:
            outcome, sock = ask_tcp(offset + 161)
            if sock is None:
                break
            holders.append(sock)
        check(outcome == "told", f"a newcomer once {len(holders)} took what was free: {outcome}")
        outcomes = []
        cpu = cpu_seconds(pid)
        started = time.monotonic()
        while time.monotonic() - started < 3:
            outcome, sock = ask_tcp(offset + 161)
            outcomes.append(outcome)
            if sock is not None:
                holders.append(sock)
            time.sleep(0.2)
        busy = (cpu_seconds(pid) - cpu) / (time.monotonic() - started)
        check("silent" not in outcomes and "told" in outcomes,
              f"newcomers for 3 s: {outcomes.count('told')} told, "
              f"{outcomes.count('answered')} answered, {outcomes.count('silent')} silent")
        check(busy < BUSY, f"the controller meanwhile: {busy:.2f} of a core")
        check(net_snmp("snmpget", offset + 161, SYS_DESCR, timeout=30)[0] == 0, "UDP answered")
        for sock in holders:
            sock.close()
        deadline = time.monotonic() + 10
        outcome = None
        while outcome != "answered" and time.monotonic() < deadline:
            outcome, sock = ask_tcp(offset + 161)
            if sock is not None:
                sock.close()
            time.sleep(0.2)
        check(outcome == "answered", "served again once the first clients left")
    finally:
        subprocess.run(["prlimit", f"--pid={pid}", "--nofile=1024:"], check=False)


def main():
    dmsc, flashdump = sys.argv[1], sys.argv[2]
    board = console_board(flashdump, "dms_descriptors_")
    offset = free_offset()
    controller = Controller(dmsc, board, "--port-offset", str(offset))
    try:
        check(controller.read_until("Launching Thread", 30) is not None, "dmsc starts")
        controller.drain()
        check(console_up(offset + 23), "the console answers")
        if not check.failures:
            check_leaks(controller.proc.pid, offset)
            check_out_of_descriptors(controller.proc.pid, offset)
    finally:
        controller.kill()
        shutil.rmtree(board, ignore_errors=True)
    print("FAILED: " + "; ".join(check.failures) if check.failures else "PASSED")
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
