#!/usr/bin/env python3
"""The board directory's "phy" file holds the Ethernet PHY's control and advertisement registers
of the running boot, read while dmsc runs: on a first boot the values after power-up until the
network starts, then those of the auto-negotiation it ran; after the panel's "10 HALF" (set over
SNMP) and a restart, 10 Mbit/s half duplex without negotiation once the network is up again."""

import os
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from dmsc_process import Controller, free_offset, net_snmp  # noqa: E402
from snmp_ethernet import wait_for_agent  # noqa: E402

SNMP_PORT = 161
BREN_PORT = "1.3.6.1.4.1.1206.3.47.2.17.2.1"
ETHERNET_SPEED, ETHERNET_DUPLEX = BREN_PORT + ".6.5", BREN_PORT + ".2.5"
SW_RESET = "1.3.6.1.4.1.1206.4.2.3.6.2.0"
SPEED_10, HALF_DUPLEX = 0x05000000, 5

POWER_UP = {"control": 0x1000, "advertisement": 0x01E1}
NEGOTIATED = {"control": 0x3100, "advertisement": 0x01E1}  # 100 Mbit/s full duplex
TEN_HALF = {"control": 0x0000, "advertisement": 0x0021}


def phy(board):
    """The registers in the file: {name: value}, or None while there is no file."""
    try:
        with open(os.path.join(board, "phy")) as f:
            return {k: int(v, 16) for k, v in (line.split() for line in f if line.strip())}
    except FileNotFoundError:
        return None


def shown(registers):
    return registers and ", ".join(f"{k} 0x{v:04x}" for k, v in registers.items())


def snmp(tool, port, *args):
    rc, out = net_snmp(tool, port, *args)
    assert rc == 0, f"{tool} {args}: {out}"
    return out


def main():
    exe = sys.argv[1]
    offset = free_offset()
    port = offset + SNMP_PORT
    with tempfile.TemporaryDirectory(prefix="dms_phy_") as board:
        # At real time the network starts 10 s after the launch: the power-up values meanwhile.
        controller = Controller(exe, board, "--port-offset", str(offset))
        try:
            started = time.monotonic()
            assert controller.read_until("Launching Thread(s)", timeout=40) is not None
            early = phy(board)
            if time.monotonic() - started < 8:
                assert early == POWER_UP, f"a first boot before its network: {early}"
            assert wait_for_agent(port, time.monotonic() + 60), "no SNMP answer"
            first = phy(board)
            assert first == NEGOTIATED, f"a first boot once its network is up: {first}"
            print(f"phy: first boot {shown(early)} before the network, {shown(first)} after")

            snmp("snmpset", port, ETHERNET_SPEED, "i", str(SPEED_10), ETHERNET_DUPLEX, "i",
                 str(HALF_DUPLEX))
            net_snmp("snmpset", port, SW_RESET, "i", "1")
            assert controller.read_until("Launching Thread(s)", timeout=60) is not None
            assert wait_for_agent(port, time.monotonic() + 60), "no SNMP answer after the restart"
            second = phy(board)
            assert second == TEN_HALF, f"10 Mbit/s half duplex while the next boot runs: {second}"
            assert snmp("snmpget", port, ETHERNET_SPEED) == str(SPEED_10)
            print(f"phy: after \"10 HALF\" and a restart {shown(second)} while it runs")
        finally:
            status = controller.kill(signal.SIGTERM)
        assert status == 0, f"dmsc exit status {status}"
        assert phy(board) == TEN_HALF, "the stop keeps the last boot's registers"
    return 0


if __name__ == "__main__":
    sys.exit(main())
