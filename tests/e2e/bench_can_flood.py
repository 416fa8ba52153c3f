#!/usr/bin/env python3
"""Benchmark: the frames a second the simulated sensor CAN network carries at its bus rate
(100 kbit/s, as the controller programs it), flooded by one socketcand client with unpaced
eight-byte frames: with 29-bit ids (the sensors' own), then with 11-bit ids. A second client on
the channel hears the frames with the network's time stamps; the figure is the count over the
flood's later seconds of network time, once the client's TCP buffers are full.

    bench_can_flood.py [path/to/dmsc] [seconds]"""

import os
import re
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_support  # noqa: E402

SOCKETCAND_BASE_PORT = 9536
FRAME = re.compile(rb"< frame ([0-9A-F]+) (\d+)\.(\d+) ([0-9A-F]*) >")
EXTENDED_ID, STANDARD_ID = 0x5A123, 0x123  # ids no device of the board answers
SETTLE = 2.0  # seconds of network time before the count starts


def client(port, channel="sensor"):
    """A socketcand client in raw mode on the channel."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    got = b""
    for command, answer in ((None, b"< hi >"), (f"< open {channel} >", b"< ok >"),
                            ("< rawmode >", b"< ok >")):
        if command:
            sock.sendall(command.encode())
            got = b""
        while answer not in got:
            chunk = sock.recv(4096)
            if not chunk:
                raise RuntimeError(f"closed waiting for {answer!r}")
            got += chunk
    return sock


def flood(port, frame_id, seconds):
    """Frames a second of network time that the channel carried of an unpaced flood."""
    listener = client(port)
    sender = client(port)
    stamps = []
    stop = threading.Event()

    def listen():
        listener.settimeout(0.2)
        pending = b""
        while not stop.is_set():
            try:
                chunk = listener.recv(65536)
            except socket.timeout:
                continue
            if not chunk:
                return
            pending += chunk
            end = pending.rfind(b">") + 1
            for m in FRAME.finditer(pending[:end]):
                if int(m.group(1), 16) == frame_id:
                    stamps.append(int(m.group(2)) + int(m.group(3)) / 1e6)
            pending = pending[end:]

    hearing = threading.Thread(target=listen, daemon=True)
    hearing.start()
    text = "%08X" % frame_id if frame_id > 0x7FF else "%03X" % frame_id
    chunk = f"< send {text} 8 11 22 33 44 55 66 77 88 >".encode() * 1000
    sender.settimeout(0.2)
    started = time.monotonic()
    try:
        while time.monotonic() - started < seconds:
            try:
                sender.send(chunk)
            except socket.timeout:
                pass  # held back: the bus has not taken the earlier frames yet
            try:
                sender.setblocking(False)
                while sender.recv(65536):
                    pass  # what the channel sends this client too
            except (BlockingIOError, socket.timeout):
                pass
            finally:
                sender.settimeout(0.2)
    finally:
        sender.close()
        # The frames already taken still go out at the bus rate: the next flood starts on a
        # quiet bus.
        heard, quiet_since = len(stamps), time.monotonic()
        while time.monotonic() - quiet_since < 1.0 and time.monotonic() - started < 10 * seconds:
            time.sleep(0.1)
            if len(stamps) != heard:
                heard, quiet_since = len(stamps), time.monotonic()
        stop.set()
        hearing.join(5)
        listener.close()
    counted = [t for t in stamps if t >= stamps[0] + SETTLE] if stamps else []
    if len(counted) < 2 or counted[-1] <= counted[0]:
        raise RuntimeError(f"{len(stamps)} frames heard of the flood of {text}")
    return (len(counted) - 1) / (counted[-1] - counted[0])


def main():
    exe = sys.argv[1] if len(sys.argv) > 1 else "build/app/dmsc"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 8
    with bench_support.fresh_controller(exe) as (_, snmp_port):
        port = SOCKETCAND_BASE_PORT + snmp_port - 161
        extended = flood(port, EXTENDED_ID, seconds)
        standard = flood(port, STANDARD_ID, seconds)
    print(f"sensor network flooded for {seconds:g} s: {extended:.0f} frames/s with 29-bit ids, "
          f"{standard:.0f} with 11-bit ids")
    bench_support.report(extended=extended, standard=standard)
    return 0


if __name__ == "__main__":
    sys.exit(main())
