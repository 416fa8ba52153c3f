#!/usr/bin/env python3
"""dmsc's Ethernet port on slirp's wire, seen from the host through the forwards of 127.0.0.1
(port + offset): two GETs in one UDP datagram are two answers from the SNMP port; the MIB-II
address table gives the address the stack uses (slirp's 10.0.2.15 on a fresh board, not the
monitor's 127.0.0.1); only the listed services listen (nothing on port 7)."""

import os
import signal
import socket
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from dmsc_process import Controller, free_offset, net_snmp  # noqa: E402
from snmp_ethernet import get_request, response_id, wait_for_agent  # noqa: E402

SNMP_PORT = 161
ECHO_PORT = 7
IP_AD_ENT_ADDR = "1.3.6.1.2.1.4.20.1.1"


def two_in_one(port):
    """The answers to one datagram holding two GETs: (request ids, sender)."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(5)
        s.sendto(get_request(31) + get_request(32), ("127.0.0.1", port))
        ids, peers = [], set()
        for _ in range(2):
            data, peer = s.recvfrom(4096)
            ids.append(response_id(data))
            peers.add(peer)
        return sorted(ids), peers


def nothing_on(port):
    """True when neither TCP nor UDP answers on the port."""
    try:
        socket.create_connection(("127.0.0.1", port), timeout=2).close()
        return False
    except OSError:
        pass
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(1)
        s.sendto(b"datagram", ("127.0.0.1", port))
        try:
            s.recvfrom(2048)
            return False
        except OSError:
            return True


def snmp(tool, port, *args):
    rc, out = net_snmp(tool, port, *args)
    return out if rc == 0 else None


def addresses(port):
    table = snmp("snmpwalk", port, IP_AD_ENT_ADDR)
    return table.split() if table is not None else None


def main():
    exe = sys.argv[1]
    offset = free_offset()
    port = offset + SNMP_PORT
    with tempfile.TemporaryDirectory(prefix="dms_net_") as board:
        controller = Controller(exe, board, "--port-offset", str(offset))
        try:
            assert controller.read_until("Launching Thread(s)", timeout=40) is not None
            assert wait_for_agent(port, time.monotonic() + 40), "no SNMP answer over UDP"
            ids, peers = two_in_one(port)
            assert ids == [31, 32], f"two GETs in one datagram: answers {ids}"
            assert peers == {("127.0.0.1", port)}, peers
            assert nothing_on(offset + ECHO_PORT), "something answers on port 7"
            table = addresses(port)
            assert table == ["10.0.2.15"], f"ipAdEntAddr of a fresh board: {table}"
            print("network path: two answers to one datagram, the stack's address in the "
                  "MIB-II table, nothing on port 7")
        finally:
            status = controller.kill(signal.SIGTERM)
        assert status == 0, f"dmsc exit status {status}"


if __name__ == "__main__":
    main()
