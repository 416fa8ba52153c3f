#!/usr/bin/python3
"""Clients that connect and leave at once with a reset (SO_LINGER 0) leave every listener of dmsc
serving. On the telnet console (switched on by a CONFIG.XML seeded into the new board's flash):
one client or ten that send "abc" and a line end and reset, ten that send random bytes and
reset, one that resets as its greeting comes, one that resets after a line at the password
prompt; each case three times, and after each a new client gets "Password:" (within 10 s: only a
lock-out takes longer, however loaded the host; the time is printed); then a
login still works. The trap port 162 (warm-start traps pulled after resets of its own), SNMP over
TCP on 161 and 14001, and the serial control port's TCP far end (--uart0 tcp:PORT, a PMPP GET)
serve on after five such resets each.

    /usr/bin/python3 tests/e2e/listener_resets.py build/app/dmsc build/tools/flashdump/flashdump
"""

import os
import random
import shutil
import socket
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "soak"))
import ethernet_load  # noqa: E402
import pmpp_peer as peer  # noqa: E402
from dmsc_process import (Checks, console_board, net_snmp, read_until,  # noqa: E402
                          serial_tcp_controller)
from snmp_ethernet import get_request, response_id  # noqa: E402
from traps import pull_traps  # noqa: E402

PROMPT_SECONDS = 10.0  # the next client's "Password:" after the others left: a lock-out takes longer
START_SECONDS = 60  # the network and the console coming up, on a loaded host
ROUNDS = 3
RESETS = 5  # on each of the other ports
UART_PORT = 2000  # the serial far end's port before the offset
BREN = "1.3.6.1.4.1.1206.3.47.2"
TRAPS_GENERIC, TRAPS_ENTERPRISE = BREN + ".16.1.0", BREN + ".16.2.0"
ETHERNET_TRAPS = BREN + ".17.2.1.4.5"  # 4: pulled on TCP 162
SW_RESET = "1.3.6.1.4.1.1206.4.2.3.6.2.0"
SYS_UPTIME = "1.3.6.1.2.1.1.3.0"
SYS_DESCR = "1.3.6.1.2.1.1.1.0"

check = Checks()


def leave(sock):
    """Closes with a reset: SO_LINGER on with a time of 0."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def reset_client(port, what):
    """One client of the console that leaves with a reset: at once after sending (`what` the
    bytes), as its greeting comes ("greeting"), or after a line at the prompt ("password")."""
    try:
        sock = socket.create_connection(("127.0.0.1", port), timeout=5)
    except OSError:
        return
    if what == "greeting":
        read_until(sock, None, 5)  # its first octets
    elif what == "password":
        read_until(sock, b"Password:", 5)
        sock.sendall(b"abc\r\n")
    else:
        sock.sendall(what)
    leave(sock)


PROMPT_TIMES = []  # seconds each new client waited for its prompt


def prompted(port, seconds):
    """Whether a new client gets "Password:" within the time (the time taken is noted)."""
    started = time.monotonic()
    try:
        sock = socket.create_connection(("127.0.0.1", port), timeout=seconds)
    except OSError:
        return False
    with sock:
        got = read_until(sock, b"Password:", seconds) is not None
    if got:
        PROMPT_TIMES.append(time.monotonic() - started)
    return got


def logs_in(port):
    """A client that logs in with the password reaches the prompt VMS>."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
        if read_until(sock, b"Password:", 10) is None:
            return False
        sock.sendall(b"quartermaster\r")
        return read_until(sock, b"VMS>", 10) is not None


def resets(port, count=RESETS):
    for _ in range(count):
        reset_client(port, b"abc\r\n")


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.2)
    return False


def console(port):
    rng = random.Random(23)
    cases = [
        ("one client sends abc and resets", lambda: [b"abc\r\n"]),
        ("ten clients send abc and reset", lambda: [b"abc\r\n"] * 10),
        ("ten clients send random bytes and reset",
         lambda: [bytes(rng.randrange(256) for _ in range(rng.randrange(1, 200)))
                  for _ in range(10)]),
        ("one client resets as its greeting comes", lambda: ["greeting"]),
        ("one client resets after a line at the password", lambda: ["password"]),
    ]
    for what, clients in cases:
        for round_ in range(ROUNDS):
            for client in clients():
                reset_client(port, client)
            check(prompted(port, PROMPT_SECONDS),
                  f"console, {what} (round {round_ + 1}): the next client's prompt within "
                  f"{PROMPT_SECONDS:.0f} s")
    if PROMPT_TIMES:
        print("console: the next client's prompt came within %.2f s (worst of %d)"
              % (max(PROMPT_TIMES), len(PROMPT_TIMES)))
    check(logs_in(port), "console: a login after all of them reaches VMS>")


def snmp_tcp(port, name):
    resets(port)
    answer = ethernet_load.ask_tcp(port, get_request(77), timeout=5)
    check(answer is not None and response_id(answer) == 77,
          f"SNMP over TCP {name}: a GET answered after {RESETS} resets")


def serial_far_end(port):
    resets(port)
    far = peer.Port(tcp_port=port)
    try:
        get = peer.snmp_message("get", SYS_DESCR, request_id=78)
        far.send(peer.info_frame(1, peer.SNMP, get))
        frames = far.frames(1, 20.0)
        ok = bool(frames) and frames[0] is not None and \
            frames[0][:3] == bytes([0x05, 0x13, 0xC1]) and \
            peer.snmp_response(frames[0][3:])[0] == 78
        check(ok, f"serial far end tcp:{UART_PORT}: a PMPP GET answered after {RESETS} resets")
    finally:
        far.close()


def main():
    dmsc, flashdump = sys.argv[1:3]
    board = console_board(flashdump, "dms-e2e-resets-")
    ctl, offset = serial_tcp_controller(dmsc, board, UART_PORT, "--uart-unpaced")
    snmp = 161 + offset
    try:
        check(ctl.read_until("Launching Thread(s)", START_SECONDS) is not None, "start-up")
        check(wait_for(lambda: net_snmp("snmpget", snmp, SYS_UPTIME, timeout=10)[0] == 0,
                       START_SECONDS), "SNMP answers")
        # The warm-start traps wait for a central system on TCP 162 after a restart.
        check(net_snmp("snmpset", snmp, TRAPS_GENERIC, "i", "66", TRAPS_ENTERPRISE, "x",
                       "000004", ETHERNET_TRAPS, "i", "4")[0] == 0, "pulled traps chosen")
        check(net_snmp("snmpset", snmp, SW_RESET, "i", "1")[0] == 0, "restart asked")
        check(ctl.read_until("Launching Thread(s)", START_SECONDS) is not None, "restarted")
        ctl.drain()
        check(wait_for(lambda: net_snmp("snmpget", snmp, SYS_UPTIME, timeout=10)[0] == 0,
                       START_SECONDS), "SNMP answers after the restart")
        resets(162 + offset)
        traps = pull_traps(162 + offset, 2, 40)
        check([t[2:4] for t in traps] == [(1, 0), (6, 20)],
              f"trap port 162: the warm-start traps pulled after {RESETS} resets ({traps})")
        check(wait_for(lambda: prompted(23 + offset, 5), START_SECONDS), "the console's prompt")
        console(23 + offset)
        snmp_tcp(snmp, "161")
        snmp_tcp(14001 + offset, "14001")
        serial_far_end(UART_PORT + offset)
        check(prompted(23 + offset, PROMPT_SECONDS), "console: still prompting at the end")
    finally:
        ctl.kill()
        shutil.rmtree(board, ignore_errors=True)
    print(f"{len(check.failures)} failed" if check.failures else "all passed")
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
