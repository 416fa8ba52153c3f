"""Starts the controller executable on a board directory and reads its console."""

import fcntl
import os
import random
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time


# Ports a controller forwards from the host (port + offset): echo, telnet, SNMP, the trap port,
# the auxiliary UDP port, socketcand, TCP 14001 and the remote panel; and the port a modem
# simulator listens on for the controller's modem LAN (2332).
CONTROLLER_PORTS = (7, 23, 161, 162, 2332, 3002, 9536, 14001, 15002)
# Offsets in steps of 100 within a span narrower than any difference of two of those ports that
# is a multiple of 100 (15002 - 3002): two controllers on different offsets never share a port.
# Every port stays below the kernel's ephemeral ports, where the clients' own connections would
# take them at random.
OFFSETS = range(1200, 13000, 100)
PEER_PORTS = range(28100, 32700)
_reservations = []


def _reserve(name):
    """Holds a lock named `name` for the life of this process; False when another process holds
    it (a test running at the same time, in this checkout or another)."""
    folder = os.path.join(tempfile.gettempdir(), "dmsc-test-ports")
    os.makedirs(folder, exist_ok=True)
    fd = os.open(os.path.join(folder, name), os.O_CREAT | os.O_RDWR, 0o666)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        os.close(fd)
        return False
    _reservations.append(fd)
    return True


def _port_free(port):
    try:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as u, \
                socket.socket(socket.AF_INET, socket.SOCK_STREAM) as t:
            u.bind(("127.0.0.1", port))
            t.bind(("127.0.0.1", port))
        return True
    except OSError:
        return False


def _ephemeral_low():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return 32768


def free_offset():
    """A port offset for a controller of this test, reserved for this process: every port the
    controller forwards is free and below the ephemeral ports, and no other test running at the
    same time holds the offset (a controller binds its ports only when its network comes up,
    seconds after it starts, so a check of the ports alone would not see it)."""
    rng = random.SystemRandom()
    candidates = [o for o in OFFSETS if max(CONTROLLER_PORTS) + o < _ephemeral_low()]
    for _ in range(4 * len(candidates)):
        offset = rng.choice(candidates)
        if _reserve("offset-%d" % offset) and \
                all(_port_free(port + offset) for port in CONTROLLER_PORTS):
            return offset
    raise RuntimeError("no free port offset for a controller")


def free_port():
    """A loopback port, free for UDP and TCP, for a peer of the test (a trap receiver, a serial
    far end): above every controller's ports, below the ephemeral ports, reserved for this
    process."""
    rng = random.SystemRandom()
    top = min(PEER_PORTS.stop, _ephemeral_low())
    for _ in range(1000):
        port = rng.randrange(PEER_PORTS.start, top)
        if _reserve("port-%d" % port) and _port_free(port):
            return port
    raise RuntimeError("no free port for a peer")


def _on_free_port(start, stop, pick, tries):
    """start(port) on a port from pick(): what it started and its first line, which says whether
    it listens on the port. A port is free when picked, but another program may take it before
    the one started listens there: that one is then stopped and started again on another pick,
    `tries` times at most. Returns what was started, its port and its first line."""
    for _ in range(tries):
        port = pick()
        started, first = start(port)
        if first is None or "Address already in use" not in first:
            return started, port, first
        stop(started)
    raise RuntimeError(f"another program took each of {tries} free ports before it was listened on")


def listening_program(command, pick=free_port, tries=5):
    """The program `command(port)`, which listens on the port and says so, or why not, in its
    first line of output (standard output and error together), on a free port (see
    _on_free_port): the process, its port and its first line."""
    def start(port):
        proc = subprocess.Popen(command(port), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True)
        return proc, proc.stdout.readline()

    def stop(proc):
        proc.terminate()
        proc.wait(timeout=10)

    return _on_free_port(start, stop, pick, tries)


class Checks:
    """The checks of a test, each reported as it is made: check(condition, what)."""

    def __init__(self):
        self.failures = []

    def __call__(self, condition, what):
        print(("ok   " if condition else "FAIL ") + what)
        if not condition:
            self.failures.append(what)


def status_kb(pid, field):
    """A size from /proc/PID/status ("VmRSS", "RssAnon") in kB; 0 when missing."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


class Controller:
    def __init__(self, exe, board_dir, *extra, stderr_too=False):
        """stderr_too: standard error joins standard output (the lines of the host's servers:
        the serial ports' far ends, socketcand), which read_until reads."""
        self.started = time.monotonic()
        self.proc = subprocess.Popen(
            [exe, "--board-dir", board_dir, *extra],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT if stderr_too else subprocess.PIPE,
        )
        self.buffer = b""
        self.tail = b""

    def read_until(self, marker, timeout=10.0):
        """Console text up to and including the line holding marker; None on time-out."""
        deadline = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        while True:
            at = self.buffer.find(marker.encode())
            if at >= 0:
                end = self.buffer.find(b"\n", at)
                if end >= 0:
                    text, self.buffer = self.buffer[: end + 1], self.buffer[end + 1 :]
                    return text.decode(errors="replace")
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                chunk = os.read(fd, 4096)
                if not chunk:
                    return None
                self.buffer += chunk

    def drain(self, on_output=None):
        """From now on reads the console in the background, keeping its last 64 KiB in tail: a
        long run at a high time scale can fill the pipe, and a full pipe stops the controller.
        on_output, when given, sees every chunk of standard output too."""
        self.tail = self.buffer

        def run(stream, keep):
            while True:
                try:
                    chunk = os.read(stream.fileno(), 65536)
                except (OSError, ValueError):
                    return
                if not chunk:
                    return
                if keep:
                    self.tail = (self.tail + chunk)[-65536:]
                    if on_output is not None:
                        on_output(chunk)

        for stream, keep in ((self.proc.stdout, True), (self.proc.stderr, False)):
            if stream is not None:
                threading.Thread(target=run, args=(stream, keep), daemon=True).start()

    def kill(self, sig=signal.SIGKILL, timeout=10.0):
        self.proc.send_signal(sig)
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None
        finally:
            self.proc.stdout.close()
            if self.proc.stderr is not None:
                self.proc.stderr.close()


def start_on_new_board(stack, exe, prefix, *extra):
    """A controller on a new board directory at a free port offset, both let go when the exit
    stack closes, its console read in the background once it has started: (board, offset,
    controller), or None when it does not start."""
    board = tempfile.mkdtemp(prefix=prefix)
    stack.callback(shutil.rmtree, board, ignore_errors=True)
    offset = free_offset()
    dmsc = Controller(exe, board, "--port-offset", str(offset), *extra)
    stack.callback(dmsc.kill)
    if dmsc.read_until("Launching Thread", 30) is None:
        return None
    dmsc.drain()
    return board, offset, dmsc


def serial_tcp_controller(exe, board, port, *extra):
    """A controller at a free port offset whose serial control port's far end listens on TCP
    `port` + offset (--uart0 tcp:PORT), its first line saying so: started again at another offset
    when another program took that port first. The controller and its offset."""
    def start(offset):
        ctl = Controller(exe, board, "--port-offset", str(offset), "--uart0", f"tcp:{port}",
                         *extra, stderr_too=True)
        return ctl, ctl.read_until("UART 0", 30)

    ctl, offset, _ = _on_free_port(start, Controller.kill, free_offset, 5)
    return ctl, offset


def net_snmp(tool, port, *args, options=("-Oqv",), timeout=120):
    """Runs a net-snmp tool against the controller's UDP port as the administrator (v1, no MIB
    files): (exit status, output and errors)."""
    cmd = [tool, "-v1", "-c", "quartermaster", "-m", "", "-On", *options, "-t", "2", "-r", "2",
           f"udp:127.0.0.1:{port}", *args]
    done = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)
    return done.returncode, done.stdout.strip() + done.stderr.strip()


# net-snmp's snmpset has no Counter32 type (globalTime is one): a v2c set built here.

def ber(tag, body):
    n = len(body)
    length = bytes([n]) if n < 128 else bytes([0x80 | ((n.bit_length() + 7) // 8)]) + \
        n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([tag]) + length + body


def ber_unsigned(tag, value):
    body = value.to_bytes(max(1, (value.bit_length() + 8) // 8), "big")
    return ber(tag, body)


def ber_oid(text):
    ids = [int(x) for x in text.split(".")]
    body = bytearray([ids[0] * 40 + ids[1]])
    for sub in ids[2:]:
        chunk = [sub & 0x7F]
        sub >>= 7
        while sub:
            chunk.insert(0, 0x80 | (sub & 0x7F))
            sub >>= 7
        body += bytes(chunk)
    return ber(0x06, bytes(body))


def set_counter(port, oid, value):
    """net-snmp's snmpset has no Counter32 type: one v2c set request built here."""
    varbind = ber(0x30, ber_oid(oid) + ber_unsigned(0x41, value))
    pdu = ber(0xA3, ber_unsigned(0x02, 7) + ber_unsigned(0x02, 0) + ber_unsigned(0x02, 0) +
              ber(0x30, varbind))
    message = ber(0x30, ber_unsigned(0x02, 1) + ber(0x04, b"quartermaster") + pdu)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(2)
        s.sendto(message, ("127.0.0.1", port))
        answer = s.recv(2048)
    assert answer.startswith(b"\x30"), answer


def console_board(flashdump, prefix):
    """A new board directory whose CONFIG.XML, seeded into its flash, turns the telnet console on
    at the first start (brenFeatureSet 1C: the factory 14 and the console's bit 08)."""
    board = tempfile.mkdtemp(prefix=prefix)
    seed = os.path.join(board, "seed-config.xml")
    with open(seed, "w") as f:
        f.write("<!-- CONFIG.XML Q2 V2.0 -->\nbrenFeatureSet[0000]:XXXX,1C\n")
    subprocess.run([flashdump, board, "add", "CONFIG.XML", seed, "p"], check=True,
                   stdout=subprocess.DEVNULL)
    return board


def read_until(sock, marker, seconds):
    """What arrives until marker shows (None: until anything does), within the time; None when
    it did not."""
    sock.settimeout(0.1)
    got = b""
    deadline = time.monotonic() + seconds
    while (marker not in got) if marker is not None else not got:
        if time.monotonic() > deadline:
            return None
        try:
            chunk = sock.recv(4096)
        except socket.timeout:
            continue
        except OSError:
            return None
        if not chunk:
            return None
        got += chunk
    return got


def telnet_console(port, commands, password="quartermaster", wait=0.0):
    """Debian's telnet on the console: logs in with the password, runs the commands and leaves
    with Ctrl-] and quit; the output of each command. Within `wait` seconds a refused connection
    (the network still coming up) is tried again."""
    import pexpect
    deadline = time.monotonic() + wait
    while True:
        session = pexpect.spawn("telnet", ["127.0.0.1", str(port)], timeout=20, encoding="latin-1")
        try:
            session.expect("Password: ")
            break
        except (pexpect.EOF, pexpect.TIMEOUT):
            session.close()
            if time.monotonic() > deadline:
                raise
            time.sleep(0.5)
    session.send(password + "\r")
    session.expect("VMS>")
    texts = []
    for command in commands:
        session.send(command + "\r")
        session.expect("VMS>")
        texts.append(session.before)
    session.sendcontrol("]")
    session.expect("telnet>")
    session.sendline("quit")
    session.expect(pexpect.EOF)
    return texts


def in_network_namespace(name, inside, args, timeout=280):
    """Runs inside(*args) in a private network namespace, as root there with its loopback up
    (so that ports such as 123 are free): this script starts itself again under `unshare -rn`
    and the outer run exits with the inner one's status. Skipped (exit 77) with a message where
    network namespaces are refused."""
    marker = "DMS_E2E_NETNS_INSIDE"
    if os.environ.get(marker):
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        inside(*args)
        return
    probe = subprocess.run(["unshare", "-rn", "true"], capture_output=True, text=True)
    if probe.returncode != 0:
        print("%s skipped: network namespaces are refused here (%s)"
              % (name, probe.stderr.strip()))
        sys.exit(77)
    env = dict(os.environ, **{marker: "1"})
    done = subprocess.run(["unshare", "-rn", sys.executable, os.path.abspath(sys.argv[0]),
                           *args], env=env, timeout=timeout)
    sys.exit(done.returncode)
