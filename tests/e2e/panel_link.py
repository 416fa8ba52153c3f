#!/usr/bin/env python3
"""The front panel end to end, with panelsim in tmux:
- a small board draws a test screen through the panel device over UART 1 to the simulated panel;
  panelsim attached to BOARD/panel.sock shows the same picture in braille (capture-pane), the
  text grid on demand, and panel/latest.png shows it too; keys typed into panelsim reach the
  board (it echoes them on row 7);
- the same board with UART 1 on a pty: panelsim runs the panel model itself on the published pty;
- dmsc runs the panel on UART 1 by default: panelsim attaches to its panel.sock, the panel heard
  the device open (';'), and the console's peripheral list is a busy section ('<', ';');
- dmsc with --uart1 pty: panelsim runs the model on the published pty;
- panelsim --remote follows a remote-panel stream (a stand-in server here) and sends keys only."""
import argparse
import contextlib
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dmsc_process import Controller, free_offset  # noqa: E402
from sign_picture import png_pixels  # noqa: E402

WIDTH, HEIGHT = 240, 64
DOT, BORDER = 4, 8


class Panel:
    """The control socket of a simulated panel."""

    def __init__(self, path, timeout=20.0):
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        self.sock.settimeout(30)
        self.buffer = b""

    def ask(self, command):
        """(ok, data lines)."""
        self.sock.sendall(command.encode() + b"\n")
        data = []
        while True:
            while b"\n" not in self.buffer:
                chunk = self.sock.recv(65536)
                if not chunk:
                    return False, data
                self.buffer += chunk
            line, self.buffer = self.buffer.split(b"\n", 1)
            line = line.decode()
            if line == "ok":
                return True, data
            if line.startswith("error"):
                return False, data + [line]
            data.append(line[1:])

    def picture(self):
        ok, data = self.ask("picture")
        assert ok, data
        return bytes.fromhex(data[0].split(" ", 1)[1])

    def wait(self, text, ms=15000):
        ok, data = self.ask(f"wait -t {ms} {text}")
        return ok

    def trace(self):
        ok, data = self.ask("trace 1000")
        return [line.split(" ", 1)[1] for line in data]


class Tmux:
    """A tmux server of its own running one program."""

    def __init__(self, command):
        self.name = f"panel-e2e-{os.getpid()}-{time.monotonic_ns()}"
        subprocess.run(["tmux", "-L", self.name, "new-session", "-d", "-s", "p", "-x", "130",
                        "-y", "40", command], check=True)

    def keys(self, *keys):
        subprocess.run(["tmux", "-L", self.name, "send-keys", "-t", "p", *keys], check=True)

    def text(self, literal):
        subprocess.run(["tmux", "-L", self.name, "send-keys", "-t", "p", "-l", literal],
                       check=True)

    def capture(self):
        return subprocess.run(["tmux", "-L", self.name, "capture-pane", "-p", "-t", "p"],
                              capture_output=True, text=True, check=True).stdout.split("\n")

    def wait_for(self, text, timeout=30.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            lines = self.capture()
            if any(text in line for line in lines):
                return lines
            time.sleep(0.1)
        return None

    def close(self):
        subprocess.run(["tmux", "-L", self.name, "kill-server"], capture_output=True)


def braille_picture(lines):
    """The 240 x 64 picture from panelsim's framed braille rows."""
    top = next(i for i, line in enumerate(lines) if line.startswith("┌"))
    packed = bytearray(WIDTH // 8 * HEIGHT)
    left = [0x01, 0x02, 0x04, 0x40]
    right = [0x08, 0x10, 0x20, 0x80]
    for row in range(16):
        cells = lines[top + 1 + row][1:121]
        for column, cell in enumerate(cells):
            dots = ord(cell) - 0x2800
            for dy in range(4):
                for dx, bits in ((0, left), (1, right)):
                    if dots & bits[dy]:
                        x, y = column * 2 + dx, row * 4 + dy
                        packed[y * 30 + x // 8] |= 0x80 >> (x % 8)
    return bytes(packed)


def png_picture(path):
    """The LCD pixels of panel/latest.png: a dark dot is lit."""
    width, height, rows = png_pixels(path)
    assert (width, height) == (WIDTH * DOT + 2 * BORDER, HEIGHT * DOT + 2 * BORDER)
    packed = bytearray(WIDTH // 8 * HEIGHT)
    for y in range(HEIGHT):
        row = rows[BORDER + y * DOT + 1]
        for x in range(WIDTH):
            if row[(BORDER + x * DOT + 1) * 3 + 1] < 0x40:
                packed[y * 30 + x // 8] |= 0x80 >> (x % 8)
    return bytes(packed)


def png_shows_panel(panel, png, want=lambda picture: True, timeout=30.0):
    """A picture that the panel showed while this looked, that meets want, and that
    panel/latest.png shows; None if there is none before the time-out. The file follows the
    panel from a writer thread, a moment behind it, so it is compared with every picture the
    panel showed meanwhile, not only with the one of this instant (a screen with a running clock
    changes every second)."""
    shown = set()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        shown.add(panel.picture())
        try:
            written = png_picture(png) if os.path.exists(png) else None
        except (AssertionError, OSError, ValueError):
            written = None  # being rewritten
        shown.add(panel.picture())
        if written in shown and want(written):
            return written
        time.sleep(0.2)
    return None


def start_host(host, board, end):
    proc = subprocess.Popen([host, "--board-dir", board, "--uart1", end],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    line = proc.stdout.readline()
    assert "panel link host ready" in line, line
    return proc


def stop(proc):
    proc.terminate()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def check_test_screen(panel, tmux, failures, label):
    if not panel.wait("READY"):
        failures.append(f"{label}: the panel never showed READY")
        return
    lines = tmux.wait_for("PANEL LINK TEST")
    if lines is None:
        failures.append(f"{label}: panelsim's text grid lacks the title: {tmux.capture()}")
        return
    # The rest of the screen follows the title: awaited whole (a loaded host draws slowly).
    def drawn(lines):
        return (braille_picture(lines) == panel.picture() and
                any("Café Ça A la carte" in line for line in lines) and
                any("icons 1:padlock 2:- 3:- 4:mains 5:link 6:-" in line for line in lines) and
                any("backlight on (10)" in line for line in lines))

    deadline = time.monotonic() + 30
    while not drawn(lines) and time.monotonic() < deadline:
        time.sleep(0.2)
        lines = tmux.capture()
    if braille_picture(lines) != panel.picture():
        failures.append(f"{label}: panelsim's braille picture differs from the panel's")
    if not any("Café Ça A la carte" in line for line in lines):
        failures.append(f"{label}: the accented row is not in the text grid")
    if not any("icons 1:padlock 2:- 3:- 4:mains 5:link 6:-" in line for line in lines):
        failures.append(f"{label}: no icon line: {lines[17:22]}")
    if not any("backlight on (10)" in line for line in lines):
        failures.append(f"{label}: no backlight on the status line")
    # Keys typed into panelsim reach the board, which shows them on row 7.
    for keys, shown in ((["7"], "KEY 1"), (["Enter"], "KEY 8"), (["Up"], "KEY 15"),
                        (["Tab", "a", "Tab"], "KBD 3"), ([":local", "Enter"], "REPORT B3"),
                        ([":port on", "Enter"], "REPORT B2")):
        tmux.keys(*keys)
        if not panel.wait(shown, 10000):
            failures.append(f"{label}: {keys} did not reach the board as {shown}")


def run_host_panel(args, board, stack, failures):
    stack.callback(stop, start_host(args.host, board, "panel"))
    panel = Panel(os.path.join(board, "panel.sock"))
    tmux = Tmux(f"{args.panelsim} --board {board} --text")
    stack.callback(tmux.close)
    check_test_screen(panel, tmux, failures, "panel")
    if png_shows_panel(panel, os.path.join(board, "panel", "latest.png")) is None:
        failures.append("panel/latest.png never showed the panel's picture")
    print("panel: the test screen in panelsim and panel/latest.png, keys back to the board")


def run_host_pty(args, board, stack, failures):
    stack.callback(stop, start_host(args.host, board, "pty"))
    with open(os.path.join(board, "uart1.pty")) as f:
        pty = f.read().strip()
    sock = os.path.join(board, "sim.sock")
    tmux = Tmux(f"{args.panelsim} --pty {pty} --serve {sock} --text")
    stack.callback(tmux.close)
    check_test_screen(Panel(sock), tmux, failures, "pty")
    print(f"pty: panelsim ran the panel on {pty}")


def telnet_console(port, command):
    """Logs in to the console and runs one command; its output."""
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        def until(marker):
            data = b""
            while marker not in data:
                chunk = s.recv(4096)
                if not chunk:
                    break
                data += chunk
            return data
        until(b"Password: ")
        s.sendall(b"quartermaster\r\n")
        until(b"VMS>")
        s.sendall(command.encode() + b"\r\n")
        return until(b"VMS>").decode(errors="replace")


def start_dmsc(args, board, stack, *extra):
    """dmsc on the board, its console drained once it has started; None when it does not."""
    dmsc = Controller(args.dmsc, board, *extra)
    stack.callback(dmsc.kill)
    if dmsc.read_until("Launching Thread", 30) is None:
        return None
    dmsc.drain()
    return dmsc


def run_dmsc(args, board, stack, failures):
    config = os.path.join(board, "config.xml")
    with open(config, "w") as f:
        f.write("<!-- CONFIG.XML Q2 V2.0 -->\nbrenFeatureSet[0000]:XXXX,1C\n")
    subprocess.run([args.flashdump, board, "add", "CONFIG.XML", config, "p"], check=True,
                   capture_output=True)
    offset = free_offset()
    if start_dmsc(args, board, stack, "--port-offset", str(offset)) is None:
        failures.append("dmsc: no start")
        return
    panel = Panel(os.path.join(board, "panel.sock"))
    tmux = Tmux(f"{args.panelsim} --board {board}")
    stack.callback(tmux.close)
    if tmux.wait_for("keypad mode") is None or tmux.wait_for("switch remote") is None:
        failures.append(f"dmsc: panelsim did not attach: {tmux.capture()}")
    deadline = time.monotonic() + 15
    while ";" not in panel.trace() and time.monotonic() < deadline:
        time.sleep(0.2)
    if ";" not in panel.trace():
        failures.append(f"dmsc: the panel did not hear the device open: {panel.trace()}")
    tmux.keys(":port on", "Enter")
    if tmux.wait_for("port on  switch") is None:
        failures.append("dmsc: the status line does not follow the panel")
    # The network start-up is a busy section of its own: the console answers once it is over.
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        try:
            telnet_console(23 + offset, "help")
            break
        except OSError:
            time.sleep(0.5)
    panel.ask("trace clear")
    out = ""
    try:
        out = telnet_console(23 + offset, "vms -d peripheral")
    except OSError as e:
        out = str(e)
    if "peripherals:" not in out:
        failures.append(f"dmsc: no peripheral list on the console: {out!r}")
    # The commands reach the panel at 19200 baud behind whatever the panel was being sent.
    deadline = time.monotonic() + 10
    busy = []
    while time.monotonic() < deadline:
        busy = [line for line in panel.trace() if line in ("<", ";")]
        if ";" in busy:
            break
        time.sleep(0.2)
    if busy != ["<", ";"]:
        failures.append(f"dmsc: the peripheral list was not one busy section: {busy} "
                        f"(panel trace: {panel.trace()[-12:]})")
    print("dmsc: panelsim on panel.sock; ';' at start, '<' ';' around vms -d peripheral")


def run_dmsc_pty(args, board, stack, failures):
    if start_dmsc(args, board, stack, "--port-offset", str(free_offset()), "--uart1",
                  "pty") is None:
        failures.append("dmsc --uart1 pty: no start")
        return
    if os.path.exists(os.path.join(board, "panel.sock")):
        failures.append("dmsc --uart1 pty: a panel.sock all the same")
    with open(os.path.join(board, "uart1.pty")) as f:
        pty = f.read().strip()
    sock = os.path.join(board, "sim.sock")
    tmux = Tmux(f"{args.panelsim} --pty {pty} --serve {sock}")
    stack.callback(tmux.close)
    panel = Panel(sock)
    deadline = time.monotonic() + 15
    while ";" not in panel.trace() and time.monotonic() < deadline:
        time.sleep(0.2)
    if ";" not in panel.trace():
        failures.append(f"dmsc --uart1 pty: panelsim's panel heard nothing: {panel.trace()}")
    if tmux.wait_for(f"link on {pty}") is None:
        failures.append(f"dmsc --uart1 pty: no link line: {tmux.capture()}")
    print(f"dmsc --uart1 pty: panelsim ran the panel on {pty}")


def run_remote(args, board, stack, failures):
    """A server plays the remote-panel stream: panelsim draws it, answers no probe, sends keys."""
    server = socket.socket()
    stack.callback(server.close)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(20)
    port = server.getsockname()[1]
    sock = os.path.join(board, "sim.sock")
    tmux = Tmux(f"{args.panelsim} --remote 127.0.0.1:{port} --serve {sock} --text")
    stack.callback(tmux.close)
    conn, _ = server.accept()
    stack.callback(conn.close)
    conn.settimeout(10)
    conn.sendall(bytes([0xFE, ord("G"), 3, 4]) + b"REMOTE" + bytes([0xFE, ord("6"),
                                                                      0xFE, ord("9")]))
    if tmux.wait_for("|  REMOTE") is None:
        failures.append(f"remote: the stream was not drawn: {tmux.capture()}")
    tmux.keys("5", ":local", "Enter")
    got = b""
    try:
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and not got:
            got += conn.recv(100)
        time.sleep(1)
        conn.setblocking(False)
        got += conn.recv(100)
    except (BlockingIOError, socket.timeout):
        pass
    if got != bytes([6]):
        failures.append(f"remote: the follower sent {got.hex()}, not only key 6")
    print("remote: panelsim followed the stream and sent only its keys")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--host", required=True)
    parser.add_argument("--dmsc", required=True)
    parser.add_argument("--panelsim", required=True)
    parser.add_argument("--flashdump", required=True)
    args = parser.parse_args()
    failures = []
    for run in (run_host_panel, run_host_pty, run_dmsc, run_dmsc_pty, run_remote):
        # What a run starts ends in reverse order, and its board directory goes last.
        with contextlib.ExitStack() as stack:
            board = tempfile.mkdtemp(prefix="dms-panel-e2e-")
            stack.callback(shutil.rmtree, board, ignore_errors=True)
            run(args, board, stack, failures)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
