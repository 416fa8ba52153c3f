#!/usr/bin/python3
"""The SNMP TCP port inside a serial link's IP (PMPP-IP and PPP on the serial control port's
pseudo-terminal), reached by Linux TCP clients through a TUN device that the project's peer
(tools/pmpp_peer.py, tools/ppp_peer.py) bridges to the link, as root in a network namespace of
its own:

- with the clock ten times faster, a client answered and then silent (without FIN or reset) is
  closed once it has brought nothing for 300 s, and a second client is then answered;
- at the clock's own pace, a second client beside one that sent 40 GETs and reads nothing is
  answered within 5 s; so is one beside a client whose host vanished (its socket dropped without
  a word) after its answer; a client that sends five GETs and half-closes, at once or once
  answered, gets the five answers, then the end of the connection; a client that sends 200
  three-varbind GETs into a 4 KB receive buffer and reads nothing is reset 30 s on.

    link_tcp_port.py DMSC FLASHDUMP
"""
import errno
import json
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tools"))
import pmpp_peer  # noqa: E402
from bench_snmp_get import messages  # noqa: E402
from dmsc_process import Controller, free_offset  # noqa: E402
from ppp_link import board_with, check, failures, tun_usable  # noqa: E402

SYS_DESCR = "1.3.6.1.2.1.1.1.0"
COMMUNITY = "quartermaster"
CONTROLLER = "10.0.2.15"
TOOLS = os.path.join(here, "..", "..", "tools")
IDLE_SCALE = 10
IDLE = 300  # controller seconds
TCP_REPAIR = 19


# The clients, run by the peer inside the namespace; each result a line "RESULT {json}".

def get(request_id):
    return pmpp_peer.snmp_message("get", SYS_DESCR, community=COMMUNITY, request_id=request_id)


def connect(timeout=10.0):
    return socket.create_connection((CONTROLLER, 161), timeout=timeout)


def answers(sock, count, timeout):
    """The request ids of up to count answers read within the time-out; how the stream ended
    ("open", "eof" or "reset")."""
    ids, stream, end = [], b"", "open"
    deadline = time.monotonic() + timeout
    while len(ids) < count or count == 0:
        left = deadline - time.monotonic()
        if left <= 0:
            break
        sock.settimeout(left)
        try:
            data = sock.recv(65536)
        except socket.timeout:
            break
        except ConnectionResetError:
            end = "reset"
            break
        if not data:
            end = "eof"
            break
        found, stream = messages(stream + data)
        ids += [pmpp_peer.snmp_response(m)[0] for m in found]
    return ids, end


def ask(request_id, timeout):
    """A new connection's GET: its answer's latency in seconds from the connect, or None."""
    started = time.monotonic()
    try:
        with connect(timeout) as sock:
            sock.sendall(get(request_id))
            ids, _ = answers(sock, 1, timeout - (time.monotonic() - started))
    except OSError:
        return None
    return time.monotonic() - started if ids == [request_id] else None


def wait_for_port():
    """Until a GET over TCP is answered (the IP comes up with the network)."""
    deadline = time.monotonic() + 90
    while time.monotonic() < deadline:
        if ask(1, 3.0) is not None:
            return True
        time.sleep(0.5)
    return False


def report(name, value):
    print("RESULT " + json.dumps({name: value}), flush=True)


def idle_clients():
    report("port", wait_for_port())
    # Answered, then silent: the controller ends it once it has brought nothing for 300 s.
    with connect() as silent:
        silent.sendall(get(2))
        last = time.monotonic()
        ids, _ = answers(silent, 1, 10)
        report("silent_answered", ids == [2])
        _, end = answers(silent, 0, 2 * IDLE / IDLE_SCALE)
        report("silent_end", [end, (time.monotonic() - last) * IDLE_SCALE])
    report("next", ask(3, 10))


def share_clients():
    report("port", wait_for_port())
    # 40 GETs, never read: its answers all fit what the hosts buffer, none waits for room.
    hog = connect()
    hog.sendall(b"".join(get(100 + i) for i in range(40)))
    time.sleep(0.5)
    report("beside_non_reader", ask(4, 20))
    hog.close()
    # Answered, then its host gone: the socket dropped without FIN or reset.
    vanished = connect()
    vanished.sendall(get(5))
    ids, _ = answers(vanished, 1, 10)
    report("vanished_answered", ids == [5])
    vanished.setsockopt(socket.IPPROTO_TCP, TCP_REPAIR, 1)
    vanished.close()
    report("beside_vanished", ask(6, 20))
    # Five GETs, then its side closed, at once or once answered: five answers, then the end.
    for first, name in ((200, "half_close"), (210, "half_close_answered")):
        with connect() as half:
            half.sendall(b"".join(get(first + i) for i in range(5)))
            ids = answers(half, 5, 10)[0] if name == "half_close_answered" else []
            half.shutdown(socket.SHUT_WR)
            more, end = answers(half, 0, 30)
            report(name, [ids + more, end])
    report("stuck", stuck_client())


def stuck_client():
    """200 three-varbind GETs into a 4 KB receive buffer, never read: seconds from its connect
    to the reset that ends it and whether it was a reset; else None and why."""
    sock = socket.socket()
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    sock.settimeout(10)
    try:
        sock.connect((CONTROLLER, 161))
        started = time.monotonic()
        sock.sendall(b"".join(pmpp_peer.snmp_message("get", [SYS_DESCR] * 3,
                                                     community=COMMUNITY, request_id=300 + i)
                              for i in range(200)))
        # A reset shows as an error on the socket without a read.
        watch = select.poll()
        watch.register(sock, select.POLLERR | select.POLLHUP)
        while time.monotonic() - started < 60:
            if watch.poll(200):
                error = sock.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR)
                return [time.monotonic() - started, error == errno.ECONNRESET]
    except OSError as e:
        return [None, str(e)]
    finally:
        sock.close()
    return [None, "not reset in 60 s"]


# The test.

def results(done):
    out = {}
    for line in done.stdout.splitlines():
        if line.startswith("RESULT "):
            out.update(json.loads(line[len("RESULT "):]))
    return out


def run_link(link, exe, flashdump, scale, clients):
    """The clients through the link of a new controller: their results."""
    if link == "PPP":
        board = board_with(flashdump, ["brenCommConfigProtocol[0][0000]:XXXX,4"])
    else:
        board = tempfile.mkdtemp(prefix="dms-link-tcp-e2e-")
    ctl = Controller(exe, board, "--port-offset", str(free_offset()), "--uart-unpaced",
                     "--time-scale", str(scale))
    try:
        if ctl.read_until("Launching Thread(s)", timeout=30) is None:
            check(False, f"{link}: the controller starts")
            return {}
        ctl.drain()
        with open(os.path.join(board, "uart0.pty")) as f:
            pty = f.read().strip()
        command = f"{sys.executable} {os.path.abspath(__file__)} --clients {clients}"
        peer = "ppp_peer.py" if link == "PPP" else "pmpp_peer.py"
        done = subprocess.run(["unshare", "-n", sys.executable, os.path.join(TOOLS, peer),
                               "--pty", pty, "tun", command],
                              capture_output=True, text=True, timeout=400)
        got = results(done)
        if done.returncode != 0 or not got.get("port"):
            print(done.stdout[-3000:], done.stderr[-3000:])
        check(bool(got.get("port")), f"{link}: TCP 161 inside the link answers")
        return got
    finally:
        ctl.kill()
        shutil.rmtree(board, ignore_errors=True)


def idle_end(link, exe, flashdump):
    got = run_link(link, exe, flashdump, IDLE_SCALE, "idle")
    check(got.get("silent_answered") is True, f"{link}: a client is answered")
    end, after = got.get("silent_end", ["none", 0])
    check(end in ("eof", "reset") and IDLE - 10 <= after <= IDLE + 60,
          f"{link}: it is closed once silent for 300 s ({end} after {after:.0f} s)")
    latency = got.get("next")
    check(latency is not None and latency <= 5,
          f"{link}: a second client is then answered ({latency} s, the clock ten times faster)")


def sharing(link, exe, flashdump):
    got = run_link(link, exe, flashdump, 1, "share")
    latency = got.get("beside_non_reader")
    check(latency is not None and latency <= 5,
          f"{link}: a client beside one that sent 40 GETs and reads nothing is answered "
          f"within 5 s ({latency})")
    check(got.get("vanished_answered") is True, f"{link}: a client is answered, then vanishes")
    latency = got.get("beside_vanished")
    check(latency is not None and latency <= 5,
          f"{link}: the next client is answered within 5 s ({latency})")
    stuck = got.get("stuck") or [None, False]
    check(stuck[0] is not None and 30 <= stuck[0] <= 40 and stuck[1] is True,
          f"{link}: a client that sent 200 three-varbind GETs into a 4 KB buffer and reads "
          f"nothing is reset once it has taken nothing for 30 s ({stuck})")
    for name, first, when in (("half_close", 200, "after five GETs"),
                              ("half_close_answered", 210, "once its five GETs are answered")):
        ids, end = got.get(name, [[], "none"])
        check(ids == list(range(first, first + 5)) and end == "eof",
              f"{link}: a client that half-closes {when} gets the five answers, then the "
              f"end ({ids}, {end})")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--clients":
        {"idle": idle_clients, "share": share_clients}[sys.argv[2]]()
        return 0
    exe, flashdump = sys.argv[1], sys.argv[2]
    if not tun_usable():
        print("skipped: the link's TCP port is reached through a TUN device: root, "
              "/dev/net/tun, unshare -n and net-snmp")
        return 0
    for link in ("PMPP", "PPP"):
        sharing(link, exe, flashdump)
        idle_end(link, exe, flashdump)
    print("FAILED:", failures if failures else "none")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
