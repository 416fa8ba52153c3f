#!/usr/bin/python3
"""DHCP mode: brenEthernetMode 2 set over SNMP, then dmsSWReset 1. After the restart the
controller takes its address from slirp's DHCP server: the console shows the binding, the
board's environment holds it, and SNMP through the forward on 127.0.0.1 still answers.

Usage: dhcp_mode.py DMSC"""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dmsc_process import Controller, free_offset, net_snmp  # noqa: E402

ETHERNET_MODE = "1.3.6.1.4.1.1206.3.47.2.21.4.0"
SW_RESET = "1.3.6.1.4.1.1206.4.2.3.6.2.0"
SYS_DESCR = "1.3.6.1.2.1.1.1.0"


def wait_for_agent(port, seconds=40):
    deadline = time.monotonic() + seconds
    while net_snmp("snmpget", port, SYS_DESCR, options=("-Oqv",))[0] != 0:
        assert time.monotonic() < deadline, "no SNMP answer"


def environment(board):
    with open(os.path.join(board, "environment")) as f:
        return dict(line.strip().split("=", 1) for line in f if "=" in line)


def bound_environment(board, seconds=10):
    """The board's environment once it holds the binding: the DHCP thread stores the three
    variables one by one after its console lines, and "dhcp initialized ok" comes from another
    thread that may print first."""
    wanted = {"IPADD": "10.0.2.15", "NETMASK": "255.255.255.0", "GIPADD": "10.0.2.2"}
    deadline = time.monotonic() + seconds
    while True:
        env = environment(board)
        if all(env.get(k) == v for k, v in wanted.items()) or time.monotonic() > deadline:
            return env
        time.sleep(0.05)


def main():
    dmsc = sys.argv[1]
    offset = free_offset()
    port = 161 + offset
    with tempfile.TemporaryDirectory(prefix="dms_dhcp_") as board:
        controller = Controller(dmsc, board, "--port-offset", str(offset), "--uart0", "none",
                                "--uart1", "none")
        try:
            wait_for_agent(port)
            code, out = net_snmp("snmpset", port, ETHERNET_MODE, "i", "2")
            assert code == 0, out
            # The restart may come before the answer does.
            net_snmp("snmpset", port, SW_RESET, "i", "1")
            # The restart, then the binding on the console.
            bound = controller.read_until("dhcp initialized ok", 60)
            assert bound is not None, "no DHCP binding"
            # The binding's own lines come from the DHCP thread: they may follow the starter's.
            if "Gateway " not in bound:
                bound += controller.read_until("Gateway ", 20) or ""
            assert "dhcp_state_changed, new state:5" in bound, bound
            assert "IP Address a00020f:10.0.2.15" in bound, bound
            assert "Gateway a000202:10.0.2.2" in bound, bound
            env = bound_environment(board)
            assert env.get("IPADD") == "10.0.2.15", env
            assert env.get("NETMASK") == "255.255.255.0", env
            assert env.get("GIPADD") == "10.0.2.2", env
            wait_for_agent(port)
            code, out = net_snmp("snmpget", port, ETHERNET_MODE, options=("-Oqv",))
            assert code == 0 and out == "2", out
        finally:
            controller.kill()
    print("dhcp: bound to 10.0.2.15 by slirp's server, environment written, SNMP answers")


if __name__ == "__main__":
    main()
