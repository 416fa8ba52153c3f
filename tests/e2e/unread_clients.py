#!/usr/bin/python3
"""Clients that write and do not read on the socketcand port and the serial control port's
tcp:PORT (at the line's baud, as on the board), bounded in count and time, loopback only:

- socketcand: clients pipelining messages that draw replies ("< echo >", and "<" bytes, which
  draw an error each) and never reading are held back by their own window; a client reading
  slowly gets every reply; clients that close in the middle of their replies are forgotten.
- serial: a PMPP peer pipelining requests and never reading is held back the same way, and
  closes in the middle of the answers; so does one that reads slowly; the next peer is answered.

Meanwhile a python-can client hears the controller's sensor requests and a frame from another
client, the agent answers SNMP over UDP all along, the board does not restart, and the
controller's memory stays bounded."""
import os
import select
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
from dmsc_process import Checks, Controller, free_offset, status_kb  # noqa: E402

SYS_DESCR = "1.3.6.1.2.1.1.1.0"
SENSOR_IDS = (0x42005, 0x42105)
SERIAL_PORT = 2000
STRESS_SECONDS = 12
# Far more than socket buffers and the controller's bounds hold: reached only by a client that
# is never held back.
WRITE_CAP = 64 << 20
# A client is held back once no write of it is taken for this long.
HELD_AFTER = 2.0
MEMORY_GROWTH_LIMIT_KB = 64 << 10
check = Checks()


def write_unread(sock, message, stop, result):
    """Writes message after message without reading until held back, the cap or stop: the bytes
    taken and whether it was held back."""
    sock.setblocking(False)
    chunk = message * max(1, 4096 // len(message))
    sent = 0
    held = False
    while not held and sent < WRITE_CAP and not stop.is_set():
        try:
            sent += sock.send(chunk)
            continue
        except BlockingIOError:
            pass
        _, writable, _ = select.select([], [sock], [], HELD_AFTER)
        held = not writable
    result.update(sent=sent, held=held)


def socketcand_client(port):
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    got = b""
    while b"< hi >" not in got:
        chunk = sock.recv(4096)
        if not chunk:
            raise RuntimeError("no greeting")
        got += chunk
    return sock


def socketcand_unread(port, message, stop, result):
    sock = socketcand_client(port)
    try:
        write_unread(sock, message, stop, result)
    finally:
        sock.close()


def socketcand_slow_reader(port, stop, result):
    """Pipelines echoes while reading 4 KiB every 0.2 s; at the end reads the rest: every reply
    must come."""
    sock = socketcand_client(port)
    sock.setblocking(False)
    message = b"< echo >"
    sent = replies = 0
    pending = outgoing = b""
    try:
        while not stop.is_set():
            outgoing = outgoing or message * 512
            try:
                taken = sock.send(outgoing)
                sent += taken
                outgoing = outgoing[taken:]
            except BlockingIOError:
                pass
            time.sleep(0.2)
            try:
                pending += sock.recv(4096)
            except BlockingIOError:
                pass
            replies += pending.count(message)
            pending = pending[pending.rfind(message) + len(message):] \
                if message in pending else pending
        expected = sent // len(message)
        deadline = time.monotonic() + 30
        while replies < expected and time.monotonic() < deadline:
            ready, _, _ = select.select([sock], [], [], 5)
            if not ready:
                break
            chunk = sock.recv(65536)
            if not chunk:
                break
            pending += chunk
            replies += pending.count(message)
            pending = pending[pending.rfind(message) + len(message):] \
                if message in pending else pending
        result.update(sent=expected, replies=replies)
    finally:
        sock.close()


def socketcand_closers(port, stop, result):
    """Clients that send a burst drawing long replies and close without reading them."""
    closed = 0
    while not stop.is_set() and closed < 20:
        sock = socketcand_client(port)
        sock.setblocking(False)
        try:
            sock.send(b"<" * 65536)
        except BlockingIOError:
            pass
        time.sleep(0.3)
        sock.close()
        closed += 1
    result.update(closed=closed)


def served_can_clients(port, stop, result):
    """A listener that hears the controller's sensor requests and a frame another client sends."""
    listener = can.Bus(interface="socketcand", channel="sensor", host="127.0.0.1", port=port)
    sender = can.Bus(interface="socketcand", channel="sensor", host="127.0.0.1", port=port)
    requests = relayed = 0
    try:
        while not stop.is_set():
            sender.send(can.Message(arbitration_id=0x1ABCDE0, data=[relayed & 0xFF],
                                    is_extended_id=True))
            deadline = time.monotonic() + 1.0
            while time.monotonic() < deadline:
                msg = listener.recv(0.2)
                if msg is None:
                    continue
                if msg.arbitration_id in SENSOR_IDS:
                    requests += 1
                elif msg.arbitration_id == 0x1ABCDE0:
                    relayed += 1
            while sender.recv(0) is not None:
                pass
    finally:
        listener.shutdown()
        sender.shutdown()
        result.update(requests=requests, relayed=relayed)


def pmpp_request(request_id):
    return peer.info_frame(1, peer.SNMP, peer.snmp_message("get", SYS_DESCR,
                                                           request_id=request_id))


def serial_peers(port, stop, result):
    """One peer after the other on the serial port: one never reads, one reads slowly; each
    leaves in the middle of the answers."""
    unread = {}
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    try:
        write_unread(sock, pmpp_request(5), stop, unread)
    finally:
        sock.close()
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    sock.setblocking(False)
    read = 0
    try:
        for _ in range(15):
            try:
                sock.send(pmpp_request(6) * 200)
            except BlockingIOError:
                pass
            time.sleep(0.2)
            try:
                read += len(sock.recv(1024))
            except BlockingIOError:
                pass
    finally:
        sock.close()
    result.update(unread_sent=unread.get("sent", 0), unread_held=unread.get("held"),
                  slow_read=read)


def pmpp_answered(port, request_id, seconds=30.0):
    """A peer after the others gets the answer to its request (answers left over from before it
    are skipped)."""
    line = peer.Port(tcp_port=port)
    try:
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            line.send(pmpp_request(request_id))
            for content in line.frames(count=50, timeout=2.0):
                if content is not None and content[:3] == bytes([0x05, 0x13, 0xC1]) and \
                        peer.snmp_response(content[3:])[0] == request_id:
                    return True
        return False
    finally:
        line.close()


def poll_agent(port, stop, result):
    """Asks all along, each GET with net-snmp's default timeout and retries; missed: unanswered
    through them."""
    answered = missed = 0
    worst = 0.0
    while not stop.is_set():
        started = time.monotonic()
        done = subprocess.run(["snmpget", "-v1", "-c", "quartermaster", "-m", "", "-On",
                               f"udp:127.0.0.1:{port}", SYS_DESCR],
                              capture_output=True, text=True, timeout=60)
        if done.returncode == 0:
            answered += 1
            worst = max(worst, time.monotonic() - started)
        else:
            missed += 1
        time.sleep(0.3)
    result.update(answered=answered, missed=missed, worst=round(worst, 1))


def main():
    exe = sys.argv[1]
    board = tempfile.mkdtemp(prefix="dms-unread-e2e-")
    offset = free_offset()
    snmp_port, serial_port = 161 + offset, SERIAL_PORT + offset
    ctl = Controller(exe, board, "--port-offset", str(offset), "--time-scale", "10",
                     "--uart0", f"tcp:{SERIAL_PORT}")
    try:
        if ctl.read_until("Launching Thread(s)", timeout=60) is None:
            print("FAIL: no start-up")
            return 1
        ctl.drain()
        port_file = os.path.join(board, "socketcand.port")
        with open(port_file) as f:
            can_port = int(f.read())
        poll_result = {}
        stop_polling = threading.Event()
        poller = threading.Thread(target=poll_agent, args=(snmp_port, stop_polling, poll_result))
        poller.start()
        time.sleep(1)
        memory_before = status_kb(ctl.proc.pid, "RssAnon")

        stop = threading.Event()
        results = {name: {} for name in ("echo", "broken", "raw", "slow", "closers", "served",
                                         "serial")}
        threads = [
            threading.Thread(target=socketcand_unread,
                             args=(can_port, b"< echo >", stop, results["echo"])),
            threading.Thread(target=socketcand_unread,
                             args=(can_port, b"<", stop, results["broken"])),
            threading.Thread(target=socketcand_unread,
                             args=(can_port, b"< open sensor >< rawmode >< bogus >", stop,
                                   results["raw"])),
            threading.Thread(target=socketcand_slow_reader, args=(can_port, stop,
                                                                  results["slow"])),
            threading.Thread(target=socketcand_closers, args=(can_port, stop, results["closers"])),
            threading.Thread(target=served_can_clients, args=(can_port, stop, results["served"])),
            threading.Thread(target=serial_peers, args=(serial_port, stop, results["serial"])),
        ]
        for t in threads:
            t.start()
        memory_peak = memory_before
        ended = time.monotonic() + STRESS_SECONDS
        while time.monotonic() < ended:
            memory_peak = max(memory_peak, status_kb(ctl.proc.pid, "RssAnon"))
            time.sleep(0.25)
        stop.set()
        for t in threads:
            t.join(60)
        memory_peak = max(memory_peak, status_kb(ctl.proc.pid, "RssAnon"))
        answered_after = pmpp_answered(serial_port, 99)
        stop_polling.set()
        poller.join(60)
        for name, result in results.items():
            print(name, result)
        print("SNMP", poll_result, f"memory {memory_before} kB, at most {memory_peak} kB")

        for name in ("echo", "broken", "raw"):
            r = results[name]
            check(r.get("held") and r.get("sent", WRITE_CAP) < WRITE_CAP,
                  f"socketcand: a client writing {name} messages unread is held back")
        slow = results["slow"]
        check(slow.get("sent", 0) > 0 and slow.get("replies") == slow.get("sent"),
              "socketcand: a slow reader gets every reply")
        check(results["closers"].get("closed", 0) >= 5,
              "socketcand: clients closing in the middle of their replies come and go")
        served = results["served"]
        check(served.get("requests", 0) >= 2 and served.get("relayed", 0) >= 2,
              "socketcand: another client hears the sensor requests and a client's frames")
        serial = results["serial"]
        check(serial.get("unread_held") and serial.get("unread_sent", WRITE_CAP) < WRITE_CAP,
              "serial: a peer writing requests unread is held back")
        check(serial.get("slow_read", 0) > 0, "serial: a slow reader gets answers")
        check(answered_after, "serial: the next peer is answered")
        check(poll_result.get("missed", 1) == 0 and poll_result.get("answered", 0) >= 5,
              "SNMP over UDP answered all along")
        check(memory_peak - memory_before < MEMORY_GROWTH_LIMIT_KB,
              f"memory bounded: grew {memory_peak - memory_before} kB")
        check(ctl.proc.poll() is None and "Booting" not in ctl.tail.decode(errors="replace"),
              "no restart")
    finally:
        ctl.kill(signal.SIGTERM)
        if check.failures:
            print(ctl.tail.decode(errors="replace")[-3000:])
        shutil.rmtree(board, ignore_errors=True)
    print("unread clients e2e: %s" % ("FAILED" if check.failures else "passed"))
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
