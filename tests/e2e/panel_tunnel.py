#!/usr/bin/python3
"""The control panel's CAN network through the front-panel link, on dmsc at 20 times real time,
with Debian's snmpget/snmpset:

1. `dmsc --uart1 pty`: this script plays the panel on uart1.pty, written from the link's byte
   tables: it reports revisions 0 and 7 when asked ('6', '7'), takes every 0xFE 'A' command
   (15 bytes, 0xFF escapes undone) as a frame for its CAN network and answers a cabinet
   temperature sensor's requests at 0x42108 with 0xFF 0xB8 frames (0xFE escaped). The sensor is
   listed by CAN id alone ("42108", so on the panel's network): tempMinCtrlCabinet reads its
   temperature, and `vms -s` counts the panel driver's frames.
2. The same with the built-in panel model: cansim adds the sensor on the "panel" network, its
   frames are logged to can/panel.log and tempMinCtrlCabinet follows `cansim set`.

Usage: panel_tunnel.py DMSC CANSIM FLASHDUMP"""

import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

sys.path.insert(0, os.path.dirname(__file__))
from dmsc_process import Controller, free_offset, telnet_console  # noqa: E402
from sensors import ADMIN, Agent, cansim, check, failures, until  # noqa: E402

TEMP_MIN_CABINET = "1.3.6.1.4.1.1206.4.2.3.9.9.1.0"
LIST = "1.3.6.1.4.1.1206.3.47.2.15"
SCALE = 20
SENSOR = 0x42108


def decode_body(body):
    """(identifier, remote, data) of a 29-bit frame body of the controller's 'A' command."""
    ident = (body[0] << 21) | ((body[1] >> 5) << 18) | ((body[1] & 7) << 15) | (body[2] << 7) \
        | (body[3] >> 1)
    length = body[4] & 0x0F
    return ident, body[3] & 1, bytes(body[5:5 + min(length, 8)])


def encode_frame(ident, data):
    """0xFF 0xB8 and a 29-bit frame body for the controller, 0xFE escaped."""
    body = [ident >> 21 & 0xFF, (ident >> 18 & 7) << 5 | 0x18 | (ident >> 15 & 7),
            ident >> 7 & 0xFF, (ident & 0x7F) << 1, len(data), *data]
    out = [0xFF, 0xB8]
    for b in body:
        out += [0xFE, b ^ 0x20] if b == 0xFE else [b]
    return bytes(out)


class ScriptedPanel:
    """The far end of uart1.pty: revisions, tunnelled frames, a temperature sensor behind."""

    def __init__(self, path, temperature):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        attrs = termios.tcgetattr(self.fd)
        attrs[4] = attrs[5] = termios.B19200
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)
        self.temperature = temperature
        self.frames = []  # (identifier, data) the controller sent
        self.answered = 0
        self.stop = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def write(self, data):
        os.write(self.fd, data)

    def run(self):
        pending = b""
        while not self.stop:
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if not ready:
                continue
            try:
                pending += os.read(self.fd, 4096)
            except OSError:
                return
            pending = self.take(pending)

    def take(self, data):
        """Handles every complete command; returns what is left of a cut one."""
        i = 0
        while i < len(data):
            if data[i] != 0xFE:
                i += 1
                continue
            if i + 1 >= len(data):
                return data[i:]
            letter = data[i + 1]
            if letter in (ord("6"), ord("7")):
                self.write(bytes([0xFF, 0xA0 | (0 if letter == ord("6") else 7)]))
                i += 2
                continue
            if letter != ord("A"):
                i += 2
                continue
            body, j = [], i + 2
            while len(body) < 13 and j < len(data):
                if data[j] == 0xFF:
                    if j + 1 >= len(data):
                        break
                    body.append(data[j + 1] ^ 0x20)
                    j += 2
                else:
                    body.append(data[j])
                    j += 1
            if len(body) < 13:
                return data[i:]
            self.frame(*decode_body(body))
            i = j
        return b""

    def frame(self, ident, remote, data):
        self.frames.append((ident, data))
        if ident != SENSOR or remote or not data:
            return
        if data[0] == 0x00:
            reply = [0x40, 1, 1, self.temperature & 0xFF, 0, 0, 0, 0]
        elif data[0] == 0x02:
            reply = [0x42, 1, 1, 0, 0, 0x01, 0x00, 0]
        else:
            return
        self.answered += 1
        self.write(encode_frame(SENSOR + 0x80, reply))

    def close(self):
        self.stop = True
        self.thread.join(timeout=5)
        os.close(self.fd)


def new_board(root, name, flashdump):
    board = os.path.join(root, name)
    os.mkdir(board)
    seed = os.path.join(root, name + ".xml")
    with open(seed, "w") as f:
        f.write("<!-- CONFIG.XML Q2 V2.0 -->\nbrenFeatureSet[0000]:XXXX,1C\n")  # telnet on
    subprocess.run([flashdump, board, "add", "CONFIG.XML", seed, "p"], check=True,
                   stdout=subprocess.DEVNULL)
    return board


def list_cabinet_sensor(agent):
    """Peripheral 11 in the first free slot of a list being edited, by CAN id alone."""
    agent.set(f"{LIST}.1.0", "i", "1")
    slot = next((n for n in range(1, 20) if agent.get(f"{LIST}.3.1.2.{n}") == "0"), None)
    check(slot is not None, "a free slot in the peripheral list")
    agent.set(f"{LIST}.3.1.2.{slot}", "i", "11", f"{LIST}.3.1.3.{slot}", "s", "42108")
    agent.set(f"{LIST}.1.0", "i", "2")
    return slot


def start(dmsc, board, offset, *extra):
    controller = Controller(dmsc, board, "--port-offset", str(offset), "--time-scale", str(SCALE),
                            *extra)
    check(controller.read_until("Launching Thread(s)", 60) is not None, "dmsc starts")
    controller.drain()
    agent = Agent(161 + offset)
    check(until(lambda: agent.get("1.3.6.1.2.1.1.1.0"), 60) is not None, "the agent answers")
    return controller, agent


def counts(offset):
    text = telnet_console(23 + offset, ["vms -s"], ADMIN)[0]
    m = re.search(r"-LTP CAN\s+RX:(\d+)\s+TX:(\d+)\s+Err:(\d+)", text)
    return tuple(int(x) for x in m.groups()) if m else None


def scripted_panel(dmsc, root, flashdump):
    board = new_board(root, "scripted", flashdump)
    offset = free_offset()
    controller, agent = start(dmsc, board, offset, "--uart1", "pty")
    panel = None
    try:
        path = until(lambda: os.path.exists(os.path.join(board, "uart1.pty")) and
                     open(os.path.join(board, "uart1.pty")).read().strip(), 10)
        check(bool(path), f"uart1.pty names the panel port ({path})")
        panel = ScriptedPanel(path, 27)
        slot = list_cabinet_sensor(agent)
        check(until(lambda: agent.number(TEMP_MIN_CABINET) == 27, 30),
              f"tempMinCtrlCabinet reads the panel's sensor: {agent.get(TEMP_MIN_CABINET)}")
        check(agent.get(f"{LIST}.3.1.4.{slot}") == "0", "its list entry has status 0")
        panel.temperature = -5
        check(until(lambda: agent.number(TEMP_MIN_CABINET) == -5, 30),
              f"and follows it: {agent.get(TEMP_MIN_CABINET)}")
        requests = [d for i, d in panel.frames if i == SENSOR]
        check(requests and all(len(d) == 8 and d[0] in (0, 2) for d in requests),
              f"the sensor's requests arrive as 'A' commands ({len(requests)})")
        before = counts(offset)

        def snapshot():
            """The panel's answers so far, then the console's counts."""
            answered = panel.answered
            return answered, counts(offset)

        def counted(taken):
            # Every answer written before the console was asked is counted by then (or at a
            # later asking: one may still be on its way), every request the panel saw too.
            answered, rx_tx = taken
            return rx_tx is not None and rx_tx[0] >= answered and \
                rx_tx[1] >= len(requests) and rx_tx[1] > before[1]

        taken = snapshot()
        deadline = time.monotonic() + 30
        while before is not None and not counted(taken) and time.monotonic() < deadline:
            time.sleep(0.2)
            taken = snapshot()
        answered, rx_tx = taken
        check(before is not None and counted(taken) and rx_tx[2] == before[2],
              f"vms -s counts the panel driver's frames {before} -> {rx_tx} ({answered} "
              f"answers, {len(requests)} requests; refusals only before the panel answered)")
    finally:
        if panel:
            panel.close()
        controller.kill()
        if failures:
            print("\n".join(controller.tail.decode(errors="replace").splitlines()[-20:]))


def built_in_panel(dmsc, cansim_exe, root, flashdump):
    board = new_board(root, "model", flashdump)
    offset = free_offset()
    controller, agent = start(dmsc, board, offset)
    try:
        cansim(cansim_exe, board, "add", "panel", "temperature", "42108", "temp=23")
        listing = cansim(cansim_exe, board, "devices")
        check("panel temperature 42108" in listing,
              f"cansim lists the sensor on the panel's network: {listing}")
        list_cabinet_sensor(agent)
        check(until(lambda: agent.number(TEMP_MIN_CABINET) == 23, 30),
              f"tempMinCtrlCabinet through the panel model: {agent.get(TEMP_MIN_CABINET)}")
        cansim(cansim_exe, board, "set", "42108", "temp=41")
        check(until(lambda: agent.number(TEMP_MIN_CABINET) == 41, 30),
              f"cansim set moves it: {agent.get(TEMP_MIN_CABINET)}")
        with open(os.path.join(board, "can", "panel.log")) as f:
            log = f.read()
        check(re.search(r" panel 00042108#00", log) and re.search(r" panel 00042188#4001", log),
              "can/panel.log holds the requests and the answers")
    finally:
        controller.kill()
        if failures:
            print("\n".join(controller.tail.decode(errors="replace").splitlines()[-20:]))


def main():
    dmsc, cansim_exe, flashdump = sys.argv[1:4]
    root = tempfile.mkdtemp(prefix="dmsc_tunnel_")
    try:
        scripted_panel(dmsc, root, flashdump)
        built_in_panel(dmsc, cansim_exe, root, flashdump)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("FAILED:" if failures else "passed", *failures, sep="\n  ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
