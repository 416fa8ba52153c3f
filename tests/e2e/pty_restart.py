#!/usr/bin/python3
"""The serial control port's pseudo-terminal outlives a restart of the board: a PMPP peer that
holds the pty open gets its answers before dmsSWReset, which it sets itself, and again after the
board has booted anew, on the same descriptor and under the same path in uart0.pty."""
import os
import shutil
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import pmpp_peer as peer  # noqa: E402
from dmsc_process import Controller, free_offset  # noqa: E402

SYS_DESCR = "1.3.6.1.2.1.1.1.0"
DMS_SW_RESET = "1.3.6.1.4.1.1206.4.2.3.6.2.0"
COMMUNITY = "quartermaster"
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def request(port, kind, oid, value=None, request_id=1, seconds=30.0):
    """The answer (error status, bindings) to a request to station 1, asked again every two
    seconds until one comes; None when none came."""
    message = peer.snmp_message(kind, oid, value, community=COMMUNITY, request_id=request_id)
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        port.send(peer.info_frame(1, peer.SNMP, message))
        for content in port.frames(count=1, timeout=2.0):
            if content is not None and content[:3] == bytes([0x05, 0x13, 0xC1]):
                answered_id, error, bindings = peer.snmp_response(content[3:])
                if answered_id == request_id:
                    return error, bindings
    return None


def main():
    exe = sys.argv[1]
    board = tempfile.mkdtemp(prefix="dms-pty-restart-e2e-")
    ctl = Controller(exe, board, "--port-offset", str(free_offset()), "--uart-unpaced",
                     "--time-scale", "10")
    port = None
    try:
        if ctl.read_until("Launching Thread(s)", timeout=30) is None:
            print("FAIL: no start-up")
            return 1
        pty_file = os.path.join(board, "uart0.pty")
        with open(pty_file) as f:
            path = f.read().strip()
        port = peer.Port(path)
        answer = request(port, "get", SYS_DESCR, request_id=1)
        check(answer is not None and answer[0] == 0, "the first boot answers on " + path)

        # The reset answers first, then the board restarts.
        request(port, "set", DMS_SW_RESET, 1, request_id=2, seconds=10.0)
        check(ctl.read_until("Booting", timeout=30) is not None, "the board boots again")
        check(ctl.read_until("Launching Thread(s)", timeout=30) is not None,
              "the second boot starts its threads")
        with open(pty_file) as f:
            check(f.read().strip() == path, "uart0.pty names the same path")
        port.drain()
        answer = request(port, "get", SYS_DESCR, request_id=3)
        check(answer is not None and answer[0] == 0 and answer[1],
              "the second boot answers on the descriptor held across the restart")
        again = peer.Port(path)
        try:
            answer = request(again, "get", SYS_DESCR, request_id=4)
            check(answer is not None and answer[0] == 0, "and on the path opened anew")
        finally:
            again.close()
    finally:
        if port is not None:
            port.close()
        ctl.kill(signal.SIGTERM)
        if failures:
            print(ctl.buffer.decode(errors="replace")[-3000:])
        shutil.rmtree(board, ignore_errors=True)
    print("pty across restarts e2e: %s" % ("FAILED" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
