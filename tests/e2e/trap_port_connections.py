#!/usr/bin/python3
"""Traps pulled over TCP 162 + offset (brenCommConfigTraps.5 = 4) reach the central system's
connection whatever other clients do on the port, end to end with python sockets. The traps are
raised with the remote panel's switch: FF B3 (local, enterprise-specific 14) then FF B4 (back to
remote, 13) on TCP 15002 + offset.
- the central system's connection c1 is open; a second connection opens on 162 and closes, once
  with a FIN and once with a reset: both traps raised after it reach c1;
- 100 connections to 162 that close with a FIN (four at a time), then the central system
  connects: its trap arrives within 3 s, in each of 5 rounds;
- five connections to 162 that never read (they were sent traps before), then the central
  system connects: its traps reach it, also once another that never reads has come after it;
- the central system connects, then five strangers that connect again whenever they are cut:
  8 of 8 traps reach the central system;
- the central system connects, then two strangers that connect and close twice a second:
  20 of 20 traps reach it.
"""
import argparse
import contextlib
import os
import queue
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dmsc_process import Checks, start_on_new_board  # noqa: E402
from traps import ADMIN, PORT_TRAPS, TRAPS_ENTERPRISE, decode_traps  # noqa: E402

ETHERNET_TRAPS = PORT_TRAPS + "5"
SCALE = 4  # a communication pass every 0.5 s
LOCAL, REMOTE = 14, 13  # the switch's traps

check = Checks()


def snmpset(tool, port, *args):
    done = subprocess.run([tool, "-v1", "-m", "", "-On", "-Oqv", "-c", ADMIN, "-t", "2",
                           "-r", "3", f"udp:127.0.0.1:{port}", *args], capture_output=True,
                          text=True, timeout=60)
    return done.returncode == 0


def connect(port, timeout=10):
    sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return sock


def reset(sock):
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


class Client:
    """A client that reads its connection in a thread of its own and hands what comes to took()."""

    def __init__(self, port):
        self.sock = connect(port)
        self.closed = False
        self.ended = None  # how the controller ended the connection, once it has
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        self.sock.settimeout(0.2)
        while not self.closed:
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                continue
            except OSError as e:
                self.ended = self.ended or repr(e)
                return
            if not data:
                self.ended = "end of stream"
                return
            self.took(data)

    def took(self, data):
        pass

    def close(self):
        self.closed = True
        self.sock.close()


class Central(Client):
    """A central system's connection on 162: every trap it reads, as (arrival, specific type)."""

    def __init__(self, port):
        self.traps = queue.Queue()
        self.pending = b""
        super().__init__(port)

    def took(self, data):
        decoded, self.pending = decode_traps(self.pending + data)
        for trap in decoded:
            self.traps.put((time.monotonic(), trap[3]))

    def take(self, timeout):
        """The next trap's (arrival, specific type), or None within the time."""
        try:
            return self.traps.get(timeout=timeout)
        except queue.Empty:
            return None


class RemotePanel(Client):
    """A remote panel client on 15002 that reads its stream (its keys act once it is served)."""

    def __init__(self, port):
        self.received = 0
        super().__init__(port)

    def took(self, data):
        self.received += len(data)

    def served(self, timeout=60):
        """Until the full redraw of a newcomer has come."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.received > 200:
                return True
            time.sleep(0.1)
        return False

    def switch(self, local):
        self.sock.sendall(b"\xff\xb3" if local else b"\xff\xb4")


def raise_both(panel, central, what, limit=20):
    """The switch to local and back; True when trap 14 then 13 reach the central system."""
    got = []
    for local, specific in ((True, LOCAL), (False, REMOTE)):
        panel.switch(local)
        trap = central.take(limit)
        got.append(trap[1] if trap else None)
    check(got == [LOCAL, REMOTE], f"{what}: traps 14 and 13 reach the central system ({got}"
          + (f", its connection ended: {central.ended})" if central.ended else ")"))


def stray_connections(trap_port, panel):
    """A second connection opens and closes (a FIN, then a reset) while c1 is open."""
    c1 = Central(trap_port)
    try:
        raise_both(panel, c1, "c1 alone")
        for ending in ("FIN", "reset"):
            c2 = connect(trap_port)
            time.sleep(1.0)  # served by the controller
            c2.close() if ending == "FIN" else reset(c2)
            time.sleep(1.0)  # its end seen
            raise_both(panel, c1, f"after a second connection closed with a {ending}")
    finally:
        c1.close()


def closes_with_a_fin(port):
    """A connection that sends its FIN at once and reads until its end."""
    with contextlib.suppress(OSError), connect(port) as sock:
        sock.shutdown(socket.SHUT_WR)
        sock.settimeout(20)
        while sock.recv(4096):
            pass


def burst_then_central(trap_port, panel, rounds=5, burst=100, together=4):
    """Connections that close with a FIN, then the central system: its trap within 3 s."""
    arrived = 0
    for r in range(rounds):
        left = [burst]
        lock = threading.Lock()

        def connections():
            while True:
                with lock:
                    if left[0] == 0:
                        return
                    left[0] -= 1
                closes_with_a_fin(trap_port)

        started = time.monotonic()
        workers = [threading.Thread(target=connections) for _ in range(together)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        print(f"round {r + 1}: {burst} connections in {time.monotonic() - started:.2f} s")
        central = Central(trap_port)
        try:
            time.sleep(0.5)
            sent = time.monotonic()
            panel.switch(True)
            trap = central.take(20)
            delay = trap[0] - sent if trap else None
            ok = trap is not None and trap[1] == LOCAL and delay <= 3.0
            print(f"round {r + 1}: trap {trap[1] if trap else None} after "
                  f"{'%.2f s' % delay if delay is not None else 'never'}")
            arrived += 1 if ok else 0
            panel.switch(False)
            central.take(20)
        finally:
            central.close()
    check(arrived == rounds,
          f"after {burst} connections closed with a FIN, the central system's trap within 3 s "
          f"({arrived} of {rounds} rounds)")


def strangers_then_central(trap_port, panel, strangers=5):
    """Connections that never read take the port's slots and queue; the central system connects
    after them and gets the next traps; a stranger that connects after it takes none from it."""
    held = [connect(trap_port) for _ in range(strangers)]
    try:
        for local in (True, False):
            panel.switch(local)
            time.sleep(3 * 2.0 / SCALE)  # a few passes: the trap has gone to the strangers
        central = Central(trap_port)
        try:
            time.sleep(0.5)
            raise_both(panel, central, f"{strangers} connections that never read, then the "
                       "central system")
            held.append(connect(trap_port))
            time.sleep(1.0)
            raise_both(panel, central, "then one more that never reads")
        finally:
            central.close()
    finally:
        for sock in held:
            sock.close()


class Strangers:
    """Strangers on 162 that never read: each connects, holds its connection for `hold` seconds
    (until it is cut when None) and connects again at once."""

    def __init__(self, port, count, hold=None):
        self.port = port
        self.hold = hold
        self.stop = threading.Event()
        self.connects = 0
        self.threads = [threading.Thread(target=self.run, daemon=True) for _ in range(count)]
        for t in self.threads:
            t.start()

    def run(self):
        while not self.stop.is_set():
            try:
                with connect(self.port) as sock:
                    self.connects += 1
                    sock.settimeout(0.1)
                    until = time.monotonic() + self.hold if self.hold else None
                    while not self.stop.is_set() and (until is None or time.monotonic() < until):
                        try:
                            if not sock.recv(1, socket.MSG_PEEK):
                                break  # cut: it connects again
                        except socket.timeout:
                            continue
            except OSError:
                time.sleep(0.01)

    def close(self):
        self.stop.set()
        for t in self.threads:
            t.join(5)


def central_beside_strangers(trap_port, panel, what, strangers, rounds):
    """The central system connects and settles, then the strangers come: every trap raised
    after its connect reaches it."""
    central = Central(trap_port)
    try:
        time.sleep(2.0)  # it has stayed a few seconds
        crowd = strangers()
        try:
            time.sleep(1.0)
            got = 0
            for _ in range(rounds):
                for local, specific in ((True, LOCAL), (False, REMOTE)):
                    panel.switch(local)
                    trap = central.take(20)
                    got += 1 if trap is not None and trap[1] == specific else 0
            print(f"{what}: {got} of {2 * rounds} traps, {crowd.connects} stranger connections")
            check(got == 2 * rounds and central.ended is None and crowd.connects > 5,
                  f"{what}: the central system gets every trap ({got} of {2 * rounds}, "
                  f"{crowd.connects} stranger connections"
                  + (f", its connection ended: {central.ended})" if central.ended else ")"))
        finally:
            crowd.close()
    finally:
        central.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--dmsc", required=True)
    parser.add_argument("--snmpset", default="snmpset")
    args = parser.parse_args()

    with contextlib.ExitStack() as stack:
        started = start_on_new_board(stack, args.dmsc, "dms-trap-port-e2e-", "--time-scale",
                                     str(SCALE))
        if started is None:
            check(False, "dmsc starts")
            return 1
        _, offset, _ = started
        snmp_port = 161 + offset
        deadline = time.monotonic() + 60
        while not snmpset(args.snmpset, snmp_port, TRAPS_ENTERPRISE, "x", "0018", ETHERNET_TRAPS, "i", "4"):
            if time.monotonic() > deadline:
                check(False, "the trap settings are set")
                return 1
        panel = RemotePanel(15002 + offset)
        stack.callback(panel.close)
        if not panel.served():
            check(False, "the remote panel client is served")
            return 1
        trap_port = 162 + offset
        stray_connections(trap_port, panel)
        burst_then_central(trap_port, panel)
        strangers_then_central(trap_port, panel)
        central_beside_strangers(trap_port, panel, "five strangers that connect again when cut",
                                 lambda: Strangers(trap_port, 5), 4)
        central_beside_strangers(trap_port, panel, "two strangers connecting and closing twice "
                                 "a second", lambda: Strangers(trap_port, 2, hold=0.5), 10)

    for failure in check.failures:
        print("FAIL:", failure)
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
