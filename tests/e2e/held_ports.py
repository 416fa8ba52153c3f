#!/usr/bin/python3
"""The socketcand port and a serial tcp:PORT held by other listeners when dmsc starts: each is
reported once with its reason, the board boots and answers SNMP meanwhile (a restart of the board
too), socketcand.port is not written; once the holders let go, both ports are taken within a few
seconds with a line each, socketcand.port appears then, a python-can client hears the
controller's sensor requests and a PMPP peer on the serial port is answered."""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

import can

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import pmpp_peer as peer  # noqa: E402
from dmsc_process import Checks, Controller, free_offset  # noqa: E402

SYS_DESCR = "1.3.6.1.2.1.1.1.0"
DMS_SW_RESET = "1.3.6.1.4.1.1206.4.2.3.6.2.0"
SENSOR_IDS = (0x42005, 0x42105)  # the factory list's light and temperature sensors
SERIAL_PORT = 2000
# The holders let go this long after the board answered; the ports must be taken within
# RETAKEN of that (tries every 2 s, a loaded machine).
RETAKEN = 15.0
check = Checks()


def hold(port):
    """Another program's listener on 127.0.0.1:port."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    s.listen(1)
    return s


class Output:
    """Everything dmsc prints, standard error included, kept whole."""

    def __init__(self, ctl):
        self.text = ""
        self.lock = threading.Lock()
        ctl.drain(on_output=self.add)

    def add(self, chunk):
        with self.lock:
            self.text += chunk.decode(errors="replace")

    def count(self, line):
        with self.lock:
            return self.text.count(line)

    def wait(self, line, times=1, timeout=60.0):
        deadline = time.monotonic() + timeout
        while self.count(line) < times:
            if time.monotonic() > deadline:
                return False
            time.sleep(0.1)
        return True


def snmp_answers(port, tool="snmpget", *args, seconds=60.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        done = subprocess.run([tool, "-v1", "-c", "quartermaster", "-m", "", "-On", "-t", "2",
                               "-r", "1", f"udp:127.0.0.1:{port}", *(args or (SYS_DESCR,))],
                              capture_output=True, text=True, timeout=30)
        if done.returncode == 0:
            return True
        time.sleep(0.5)
    return False


def hears_sensor_requests(port, seconds=30.0):
    bus = can.Bus(interface="socketcand", channel="sensor", host="127.0.0.1", port=port)
    try:
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            msg = bus.recv(0.5)
            if msg is not None and msg.arbitration_id in SENSOR_IDS:
                return True
        return False
    finally:
        bus.shutdown()


def pmpp_answered(port, seconds=30.0):
    line = peer.Port(tcp_port=port)
    try:
        get = peer.snmp_message("get", SYS_DESCR, request_id=77)
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            line.send(peer.info_frame(1, peer.SNMP, get))
            for content in line.frames(count=1, timeout=2.0):
                if content is not None and content[:3] == bytes([0x05, 0x13, 0xC1]) and \
                        peer.snmp_response(content[3:])[0] == 77:
                    return True
        return False
    finally:
        line.close()


def main():
    exe = sys.argv[1]
    board = tempfile.mkdtemp(prefix="dms-held-ports-e2e-")
    offset = free_offset()
    can_port, serial_port, snmp_port = 9536 + offset, SERIAL_PORT + offset, 161 + offset
    holders = [hold(can_port), hold(serial_port)]
    port_file = os.path.join(board, "socketcand.port")
    pty_file = os.path.join(board, "uart0.pty")
    can_refused = (f"socketcand: cannot listen on 127.0.0.1:{can_port}: Address already in use "
                   "(tried again every 2 s)")
    serial_refused = (f"UART 0: cannot listen on 127.0.0.1:{serial_port}: Address already in use "
                      "(tried again every 2 s)")
    can_taken = f"socketcand: listening on 127.0.0.1:{can_port} now"
    serial_taken = f"UART 0: listening on 127.0.0.1:{serial_port} now"
    ctl = Controller(exe, board, "--port-offset", str(offset), "--time-scale", "10",
                     "--uart0", f"tcp:{SERIAL_PORT}", stderr_too=True)
    out = Output(ctl)
    try:
        check(out.wait(can_refused) and out.wait(serial_refused),
              "both refusals reported with their reason")
        check(out.wait("Launching Thread(s)") and snmp_answers(snmp_port),
              "the board boots and answers SNMP meanwhile")
        check(snmp_answers(snmp_port, "snmpset", DMS_SW_RESET, "i", "1", seconds=20) and
              out.wait("Launching Thread(s)", times=2) and snmp_answers(snmp_port),
              "and again after a restart of the board")
        # Some tries have passed while the ports were held.
        time.sleep(max(0.0, ctl.started + 5.0 - time.monotonic()))
        check(not os.path.exists(port_file), "no socketcand.port while the port is held")
        check(out.count(can_refused) == 1 and out.count(serial_refused) == 1 and
              out.count(can_taken) == 0 and out.count(serial_taken) == 0,
              "each refusal said once, nothing taken yet")

        for holder in holders:
            holder.close()
        released = time.monotonic()
        taken = out.wait(can_taken, timeout=RETAKEN) and out.wait(serial_taken, timeout=RETAKEN)
        print(f"taken {time.monotonic() - released:.1f} s after the release")
        check(taken, "both ports taken once free, with a line each")
        deadline = released + RETAKEN
        while not os.path.exists(port_file) and time.monotonic() < deadline:
            time.sleep(0.1)
        try:
            with open(port_file) as f:
                written = f.read().strip()
        except OSError:
            written = None
        check(written == str(can_port), f"socketcand.port written then: {written}")
        check(out.wait(f"CAN network sensor on 127.0.0.1:{can_port}", timeout=30),
              "the CAN network's line follows")
        check(hears_sensor_requests(can_port), "a socketcand client hears the sensor requests")
        check(pmpp_answered(serial_port), "a PMPP peer on the serial port is answered")
        check(not os.path.exists(pty_file), "no uart0.pty for a TCP far end")
    finally:
        for holder in holders:
            holder.close()
        ctl.kill(signal.SIGTERM)
        if check.failures:
            print(out.text[-4000:])
        shutil.rmtree(board, ignore_errors=True)
    print("held ports e2e: %s" % ("FAILED" if check.failures else "passed"))
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
