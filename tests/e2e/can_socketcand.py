#!/usr/bin/env python3
"""CAN through socketcand with Debian's python-can.

1. A small board running the CAN layer (can_node_host): python-can's logger records its frames
   to an .asc file while a python-can script plays device 0x42100: it answers the detector's
   identification request and the device's data request. The board must report the detection
   and the reply, and the log must hold the controller's requests and the device's replies.
2. dmsc: its sensor network is served on the port in socketcand.port; frames a python-can
   script sends reach the board's CAN controller, whose driver counts them ("vms -s" over the
   telnet console), and "vms -d spi" resets the sensor bus.
3. A socketcand client floods the sensor network with unpaced "< send ... >" (bounded in time
   and count): the bus takes them at its own rate, TCP holds the client back, the agent answers
   SNMP throughout and the board does not restart.
4. A client that floods frames and leaves frees its place among the 16 at once: with 15 other
   clients on, a new client is greeted, not refused, right after it left (a burst of frames and
   a close, a flood held back by TCP and a reset), the bus not yet through its frames.
5. Two python-can clients connected before a dmsSWReset: after the restart one still hears the
   controller's sensor requests, and a frame it sends reaches the other.
6. SIGTERM ends the small board and dmsc with status 0."""
import argparse
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

import can
import pexpect

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dmsc_process import free_offset, listening_program  # noqa: E402

TIMEOUT = 20


def wait_for_port(port, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
                s.recv(16)  # the greeting; this probe client leaves at once
                return
        except OSError:
            time.sleep(0.1)
    raise RuntimeError(f"nothing listens on {port}")


def play_device(port, stop, seen):
    """A device node at 0x42100: identification (02 ..) -> 42 ..; data request (00) -> 40 .."""
    bus = can.Bus(interface="socketcand", channel="can0", host="127.0.0.1", port=port)
    try:
        while not stop.is_set():
            msg = bus.recv(0.2)
            if msg is None or msg.arbitration_id != 0x42100 or not msg.data:
                continue
            seen.append(bytes(msg.data))
            if msg.data[0] == 0x02:
                reply = [0x42, 0x10, 0x20]
            elif msg.data[0] == 0x00:
                reply = [0x40, 0x01, 0x02]
            else:
                continue
            bus.send(can.Message(arbitration_id=0x42180, data=reply, is_extended_id=True))
    finally:
        bus.shutdown()


def check_host(host, work):
    proc, port, first = listening_program(lambda port: [host, "--port", str(port)])
    log = os.path.join(work, "host.asc")
    logger = None
    stop = threading.Event()
    seen = []
    try:
        if f"can node host: {port}" not in first:
            return f"no ready line: {first!r}"
        # The logger and the device connect while the host's detector probes and its device
        # asks for data once a second; the logger opens its file once it is on the channel.
        logger = subprocess.Popen([sys.executable, "-m", "can.logger", "-i", "socketcand",
                                   "-c", "can0", f"--host=127.0.0.1", f"--port={port}",
                                   "-f", log], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        device = threading.Thread(target=play_device, args=(port, stop, seen), daemon=True)
        device.start()
        lines = []
        deadline = time.monotonic() + TIMEOUT
        while not os.path.exists(log):
            if time.monotonic() > deadline or logger.poll() is not None:
                return "the logger never joined the channel"
            time.sleep(0.1)
        # A reply to a request the logger heard: lines already waiting in the pipe are read at
        # once, so a reply read two seconds and more after the logger joined came after it.
        joined = time.monotonic()
        while time.monotonic() < deadline:
            line = proc.stdout.readline()
            lines.append(line.strip())
            if line.startswith("reply 42180 40 01 02") and time.monotonic() > joined + 2:
                break
        else:
            return f"no reply reached the device's queue: {lines}"
        stop.set()
        device.join(5)
        time.sleep(0.5)
    finally:
        if logger is not None:
            logger.send_signal(signal.SIGINT)
            logger.wait(timeout=10)
        proc.send_signal(signal.SIGTERM)
        stopped = proc.wait(timeout=10)
    print("host:", lines)
    if stopped != 0:
        return f"SIGTERM ended the host with status {stopped}, not 0"
    print("device heard:", [d.hex() for d in seen])
    if not any(d[0] == 0x00 for d in seen):
        return "the device heard no data request"
    frames = [(m.arbitration_id, bytes(m.data)) for m in can.LogReader(log)]
    print(f"logged {len(frames)} frames:", [(hex(i), d.hex()) for i, d in frames[:8]])
    if (0x42100, b"\x00") not in frames:
        return "the log lacks the controller's data request"
    if (0x42180, bytes([0x40, 1, 2])) not in frames:
        return "the log lacks the device's reply"
    return None


SYS_DESCR = "1.3.6.1.2.1.1.1.0"
DMS_SW_RESET = "1.3.6.1.4.1.1206.4.2.3.6.2.0"
FLOOD_SECONDS = 8
FLOOD_FRAMES = 3_000_000
PLACES = 16  # clients served at once
BURST_FRAMES = 2000  # more than the server takes from a client before the bus has carried them


def snmp(tool, port, *args):
    """The value, or None when unanswered through net-snmp's default timeout and retries."""
    exe = shutil.which(tool)
    if exe is None:
        return None
    done = subprocess.run([exe, "-v1", "-c", "quartermaster", "-m", "", "-On", "-Oqv",
                           f"udp:127.0.0.1:{port}", *args],
                          capture_output=True, text=True, timeout=60)
    return done.stdout.strip() if done.returncode == 0 else None


def boots(log_path):
    with open(log_path, "rb") as f:
        text = f.read().decode(errors="replace")
    return text.count("Booting"), text.count("Launching Thread(s)"), text


def raw_client(port, channel="sensor"):
    sock = socket.create_connection(("127.0.0.1", port), timeout=5)

    def expect(text):
        got = b""
        while text.encode() not in got:
            chunk = sock.recv(4096)
            if not chunk:
                raise RuntimeError(f"closed waiting for {text!r}")
            got += chunk

    expect("< hi >")
    sock.sendall(f"< open {channel} >".encode())
    expect("< ok >")
    sock.sendall(b"< rawmode >")
    expect("< ok >")
    return sock


def check_flood(port, snmp_port, log_path):
    """An unpaced flood from one client: the agent answers all along, no restart."""
    if shutil.which("snmpget") is None:
        return "snmpget not found"
    booted, _, _ = boots(log_path)
    answers, misses = [], []
    stop = threading.Event()

    def poll_agent():
        while not stop.is_set():
            at = time.monotonic()
            (answers if snmp("snmpget", snmp_port, SYS_DESCR) else misses).append(at)
            time.sleep(0.3)

    poller = threading.Thread(target=poll_agent, daemon=True)
    poller.start()
    sock = raw_client(port)
    frame = b"< send 123 8 11 22 33 44 55 66 77 88 >"
    chunk = frame * 1000
    sent = 0
    sent_halfway = None
    sock.settimeout(0.2)
    start = time.monotonic()
    try:
        while time.monotonic() - start < FLOOD_SECONDS and sent < FLOOD_FRAMES:
            if sent_halfway is None and time.monotonic() - start >= FLOOD_SECONDS / 2:
                sent_halfway = sent  # the socket buffers are full by now
            try:
                sent += sock.send(chunk) // len(frame)
            except socket.timeout:
                pass  # held back: the bus has not taken the earlier frames yet
    finally:
        elapsed = time.monotonic() - start
        sock.close()
    time.sleep(2)
    stop.set()
    poller.join(10)
    booted_after, _, text = boots(log_path)
    rate = (sent - (sent_halfway or 0)) / max(elapsed - FLOOD_SECONDS / 2, 0.1)
    print(f"flood: {sent} frames accepted by TCP in {elapsed:.1f} s, {rate:.0f}/s once the "
          f"buffers were full; SNMP {len(answers)} answered, {len(misses)} missed")
    if misses:
        return f"the agent missed {len(misses)} of {len(answers) + len(misses)} requests"
    if len(answers) < 5:
        return f"only {len(answers)} SNMP answers during the flood"
    if booted_after != booted or "System Restart by Watchdog" in text:
        return "the board restarted during the flood"
    if rate > 5000:
        return f"the client wrote {rate:.0f} frames/s: nothing held it back to the bus's rate"
    return None


def greeting(port):
    """The first message a new client gets ("< hi >" or a refusal); None when none comes."""
    with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT) as sock:
        got = b""
        while b">" not in got:
            chunk = sock.recv(256)
            if not chunk:
                break
            got += chunk
        return got.decode(errors="replace").strip() or None


def check_places(port):
    """A client that floods and leaves frees its place at once, all the others taken."""
    frame = b"< send 123 8 11 22 33 44 55 66 77 88 >"
    others = []
    try:
        for _ in range(PLACES - 1):
            sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
            sock.recv(16)  # its greeting
            others.append(sock)
        for how in ("a burst, then a close", "a flood held back, then a reset"):
            sock = raw_client(port)
            refused = greeting(port)
            if refused != "< error too many clients >":
                return f"{how}: with {PLACES} clients on, a new one got {refused!r}"
            if how.endswith("close"):
                sock.sendall(frame * BURST_FRAMES)
                sock.setblocking(False)
                try:
                    while sock.recv(65536):  # the network's frames: a close, not a reset
                        pass
                except BlockingIOError:
                    pass
            else:
                sock.settimeout(0.5)
                try:
                    while True:
                        sock.send(frame * 1000)
                except socket.timeout:
                    pass  # held back: the bus has not taken the earlier frames
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            sock.close()
            answer = greeting(port)
            print(f"places: {how}: the next client got {answer!r}")
            if answer != "< hi >":
                return f"{how}: the next client got {answer!r}, not \"< hi >\""
            time.sleep(2)  # the bus takes the frames kept of it
        return None
    finally:
        for sock in others:
            sock.close()


def check_restart(port, snmp_port, log_path):
    """python-can clients connected across a dmsSWReset keep hearing and sending."""
    if shutil.which("snmpset") is None:
        return "snmpset not found"
    listener = can.Bus(interface="socketcand", channel="sensor", host="127.0.0.1", port=port)
    sender = can.Bus(interface="socketcand", channel="sensor", host="127.0.0.1", port=port)
    try:
        booted, launched, _ = boots(log_path)
        snmp("snmpset", snmp_port, DMS_SW_RESET, "i", "1")
        deadline = time.monotonic() + 60
        while boots(log_path)[1] <= launched and time.monotonic() < deadline:
            time.sleep(0.2)
        if boots(log_path)[0] <= booted or boots(log_path)[1] <= launched:
            return "the board did not restart after dmsSWReset"
        # What was heard before the restart is behind us.
        while listener.recv(0.05) is not None:
            pass
        requests = set()
        deadline = time.monotonic() + 30
        while len(requests) < 2 and time.monotonic() < deadline:
            msg = listener.recv(0.5)
            if msg is not None and msg.arbitration_id in (0x42005, 0x42105) and msg.data:
                requests.add(msg.arbitration_id)
        print("after the restart, requests heard to", sorted(hex(i) for i in requests))
        if not requests:
            return "a client connected before the restart hears no sensor request after it"
        while sender.recv(0.05) is not None:
            pass
        listener.send(can.Message(arbitration_id=0x1ABCDE0, data=[1, 2, 3],
                                  is_extended_id=True))
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            msg = sender.recv(0.5)
            if msg is not None and msg.arbitration_id == 0x1ABCDE0:
                return None
        return "a frame sent after the restart did not reach the channel's other client"
    finally:
        listener.shutdown()
        sender.shutdown()


def use_dmsc(board, offset, telnet, work):
    """The console, the sensor network, a flood, the places and a restart."""
    port_file = os.path.join(board, "socketcand.port")
    deadline = time.monotonic() + TIMEOUT
    while not os.path.exists(port_file) and time.monotonic() < deadline:
        time.sleep(0.1)
    with open(port_file) as f:
        port = int(f.read())
    if port != 9536 + offset:
        return f"socketcand port {port}, not 9536 + {offset}"
    wait_for_port(23 + offset)
    session = pexpect.spawn(telnet, ["127.0.0.1", str(23 + offset)], timeout=TIMEOUT,
                            encoding="latin-1")
    session.expect("Password: ")
    session.send("quartermaster\r")
    session.expect("VMS>")

    def received():
        session.send("vms -s\r")
        session.expect(r"-Q2 CAN\tRX:(\d+)\tTX:(\d+)\tErr:(\d+)")
        count = int(session.match.group(1))
        session.expect("VMS>")
        return count

    before = received()
    bus = can.Bus(interface="socketcand", channel="sensor", host="127.0.0.1", port=port)
    for i in range(5):
        bus.send(can.Message(arbitration_id=0x42180 + i, data=[0x40, i],
                             is_extended_id=True))
    bus.shutdown()
    deadline = time.monotonic() + TIMEOUT
    after = before
    while after < before + 5 and time.monotonic() < deadline:
        time.sleep(0.2)
        after = received()
    print(f"dmsc: Q2 CAN RX {before} -> {after}")
    if after < before + 5:
        return f"the controller's driver counted {after - before} of 5 frames"
    session.send("vms -d spi\r")
    session.expect("reset spi")
    session.expect("VMS>")
    session.sendcontrol("]")
    session.expect("telnet>")
    session.sendline("quit")
    session.expect(pexpect.EOF)
    log_path = os.path.join(work, "dmsc.log")
    return (check_flood(port, 161 + offset, log_path) or check_places(port) or
            check_restart(port, 161 + offset, log_path))


def check_dmsc(dmsc, flashdump, telnet, work):
    board = os.path.join(work, "board")
    os.mkdir(board)
    config = os.path.join(work, "seed-config.xml")
    with open(config, "w") as f:
        f.write("<!-- CONFIG.XML Q2 V2.0 -->\nbrenFeatureSet[0000]:XXXX,1C\n")
    subprocess.run([flashdump, board, "add", "CONFIG.XML", config, "p"], check=True)
    offset = free_offset()
    out = open(os.path.join(work, "dmsc.log"), "wb")
    proc = subprocess.Popen([dmsc, "--board-dir", board, "--port-offset", str(offset)],
                            stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    try:
        failure = use_dmsc(board, offset, telnet, work)
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            stopped = proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            stopped = "none (killed after 15 s)"
    if failure is None and stopped != 0:
        failure = f"SIGTERM ended the controller with status {stopped}, not 0"
    return failure


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--dmsc", required=True)
    parser.add_argument("--flashdump", required=True)
    parser.add_argument("--telnet", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="dms-e2e-can-")
    failures = []
    try:
        for name, check in (("host", lambda: check_host(args.host, work)),
                            ("dmsc", lambda: check_dmsc(args.dmsc, args.flashdump, args.telnet,
                                                        work))):
            failure = check()
            if failure:
                failures.append(f"{name}: {failure}")
    finally:
        if failures:
            for log in ("dmsc.log",):
                path = os.path.join(work, log)
                if os.path.exists(path):
                    with open(path, "rb") as f:
                        sys.stdout.write(f.read()[-4000:].decode(errors="replace"))
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    print(f"{2 - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
