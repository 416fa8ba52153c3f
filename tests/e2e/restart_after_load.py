#!/usr/bin/env python3
"""A controller restarted on the same port offset right after a load test serves every port
again: 2,000 SNMP requests over TCP with a connection each, a few connections still open on the
TCP ports when the controller stops (it closes them, so their ports linger in TIME-WAIT), then a
restart on the same board and offset: no "cannot forward" line, SNMP answers over TCP on 161 and
14001, the remote panel's port takes a client. A port that another program really listens on, or
that a connection of another program holds in TIME-WAIT, is refused with its line while the other
ports are served, and is taken once it is free.

    restart_after_load.py DMSC
"""

import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tools", "soak"))
import ethernet_load  # noqa: E402
from dmsc_process import Controller, free_offset, net_snmp  # noqa: E402
from snmp_ethernet import get_request, response_id  # noqa: E402

SNMP, SNMP_ALTERNATE, REMOTE_PANEL = 161, 14001, 15002
CONNECTIONS = 2000
CLIENTS = 4
SYS_DESCR = "1.3.6.1.2.1.1.1.0"


def start(exe, board, offset):
    controller = Controller(exe, board, "--port-offset", str(offset), "--time-scale", "10")
    lines = []
    controller.drain(on_output=lines.append)
    return controller, lines


def snmp_tcp(port, seconds=30):
    """sysDescr with net-snmp over TCP, tried until it answers."""
    deadline = time.monotonic() + seconds
    while True:
        done = subprocess.run(["snmpget", "-v1", "-c", "quartermaster", "-m", "", "-On", "-Oqv",
                               "-t", "1", "-r", "0", f"tcp:127.0.0.1:{port}", SYS_DESCR],
                              capture_output=True, text=True, timeout=30)
        if done.returncode == 0:
            return done.stdout.strip()
        if time.monotonic() > deadline:
            raise AssertionError(f"no SNMP answer over TCP on {port}: {done.stderr.strip()}")
        time.sleep(0.2)


def load(port):
    """CONNECTIONS requests over TCP, a connection each, from CLIENTS threads; the answers."""
    answered = []

    def client(index):
        count = 0
        for i in range(CONNECTIONS // CLIENTS):
            request_id = index * 100000 + i + 1
            data = ethernet_load.ask_tcp(port, get_request(request_id), timeout=5.0)
            count += data is not None and response_id(data) == request_id
        answered.append(count)

    threads = [threading.Thread(target=client, args=(i,)) for i in range(CLIENTS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return sum(answered)


def time_wait_ports(ports):
    """Of the ports, those with a connection in TIME-WAIT on 127.0.0.1 (from ss)."""
    done = subprocess.run(["ss", "-Htan", "state", "time-wait"], capture_output=True, text=True)
    found = set()
    for line in done.stdout.splitlines():
        fields = line.split()
        for field in fields[-2:]:
            host, _, port = field.rpartition(":")
            if host == "127.0.0.1" and port.isdigit() and int(port) in ports:
                found.add(int(port))
    return found


def text(lines):
    return b"".join(lines).decode(errors="replace")


def refused(lines):
    return [line for line in text(lines).splitlines() if "cannot forward" in line]


def client_time_wait(port):
    """A connection from 127.0.0.1:port to a listener of this test, closed from port's side
    first: port stays in TIME-WAIT for a minute. Returns the listener (to close later)."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    with socket.socket() as client:
        client.bind(("127.0.0.1", port))
        client.connect(listener.getsockname())
        accepted, _ = listener.accept()
        client.close()
        time.sleep(0.1)
        accepted.close()
    assert port in time_wait_ports({port}), "no TIME-WAIT on %d" % port
    return listener


def main():
    exe = sys.argv[1]
    offset = free_offset()
    tcp_ports = {SNMP + offset, SNMP_ALTERNATE + offset, REMOTE_PANEL + offset}
    with tempfile.TemporaryDirectory(prefix="dms_restart_") as board:
        controller, lines = start(exe, board, offset)
        try:
            snmp_tcp(SNMP + offset)
            answered = load(SNMP + offset)
            assert answered >= CONNECTIONS * 0.99, f"{answered} of {CONNECTIONS} answered"
            # Connections the controller itself ends when it stops: the listened ports keep
            # them in TIME-WAIT.
            held = [socket.create_connection(("127.0.0.1", port), timeout=5)
                    for port in sorted(tcp_ports)]
            time.sleep(0.5)
        finally:
            controller.kill(15)
        for s in held:
            s.close()
        lingering = time_wait_ports(tcp_ports)
        print(f"restart: {answered} of {CONNECTIONS} answered; TIME-WAIT on "
              f"{sorted(lingering)}")

        controller, lines = start(exe, board, offset)
        try:
            print("restart: sysDescr over TCP:", snmp_tcp(SNMP + offset))
            snmp_tcp(SNMP_ALTERNATE + offset)
            with socket.create_connection(("127.0.0.1", REMOTE_PANEL + offset), timeout=5) as s:
                s.settimeout(10)
                assert s.recv(4096), "the remote panel sent nothing"
            assert not refused(lines), refused(lines)
        finally:
            controller.kill(15)

        # On another offset, free of the first's TIME-WAITs: the SNMP port held by a
        # connection of another program in TIME-WAIT (as a load test's clients leave the ports
        # they took; no listener option gets past it) and 14001 by another listener. Both are
        # refused with their lines, UDP and the other ports are served, and each is taken once
        # it is free: 14001 when the listener closes, 161 when the TIME-WAIT ends (a minute).
        offset = free_offset()
        lingering = client_time_wait(SNMP + offset)
        with socket.socket() as other:
            other.bind(("127.0.0.1", SNMP_ALTERNATE + offset))
            other.listen(1)
            controller, lines = start(exe, board, offset)
            try:
                deadline = time.monotonic() + 40
                while len(refused(lines)) < 2:
                    assert time.monotonic() < deadline, refused(lines)
                    time.sleep(0.2)
                for port in (SNMP, SNMP_ALTERNATE):
                    assert any(f"cannot forward TCP port {port} from 127.0.0.1:{port + offset}"
                               in line for line in refused(lines)), refused(lines)
                code, out = net_snmp("snmpget", SNMP + offset, SYS_DESCR)
                assert code == 0, out
                other.close()
                snmp_tcp(SNMP_ALTERNATE + offset, seconds=10)
                print("restart: 14001 served once the other listener closed")
                lingering.close()
                snmp_tcp(SNMP + offset, seconds=90)
                assert any(f"forwarding TCP port {SNMP} from 127.0.0.1:{SNMP + offset} now"
                           in line for line in text(lines).splitlines()), text(lines)[-2000:]
                print("restart: 161 served once the TIME-WAIT ended")
            finally:
                controller.kill(15)
    print("restart after load e2e: passed")


if __name__ == "__main__":
    main()
