#!/usr/bin/python3
"""Traps of dmsc reach a central system on the host. The central address is slirp's gateway
10.0.2.2, which reaches the host's loopback; the trap port P has no offset. After each software
reset the warm-start traps (generic 1, then enterprise-specific 20 with sysLocation.0 and
globalTime.0) arrive at Debian's snmptrapd over UDP (delivery code 3) and TCP (code 2; a
receiver refusing TCP loses them, one connection each), at a receiver holding a connection on
TCP 162 + offset (code 4, decoded with pysnmp), and in answer to requests on the serial port's
PMPP link (CCP code 1, tools/pmpp_peer.py). The log-full trap (enterprise-specific 17) shows
the filters, a filter string shorter than the octet holding the type's bit, and the poll-time
silence."""
import os
import queue
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
from pyasn1.codec.ber import decoder  # noqa: E402
from pysnmp.proto import api  # noqa: E402

import pmpp_peer as peer  # noqa: E402
from dmsc_process import Controller, free_offset, free_port, listening_program  # noqa: E402

ADMIN = "quartermaster"
PEER = os.path.join(HERE, "..", "..", "tools", "pmpp_peer.py")
BREN = "1.3.6.1.4.1.1206.3.47.2"
REMOTE_ADDRESS, REMOTE_PORT = BREN + ".21.1.0", BREN + ".21.2.0"
TRAPS_GENERIC, TRAPS_ENTERPRISE = BREN + ".16.1.0", BREN + ".16.2.0"
PORT_TRAPS = BREN + ".17.2.1.4."  # .1 the CCP port, .5 Ethernet
SW_RESET = "1.3.6.1.4.1.1206.4.2.3.6.2.0"
EVENTS = "1.3.6.1.4.1.1206.4.2.6.4"
CLASS_LIMIT, CLASS_ROWS = EVENTS + ".6.1.2.1", EVENTS + ".6.1.5.1"
FDOT = "1.3.6.1.4.1.1206.3.6.11"
MAX_POLL_TIME, MAX_POLL_ENABLE = FDOT + ".5.0", FDOT + ".6.0"
LOG_FULL = FDOT + ".10.0"  # the log-full latch
SYS_LOCATION = "1.3.6.1.2.1.1.6.0"
IP_AD_ENT_ADDR = "1.3.6.1.2.1.4.20.1.1"
GLOBAL_TIME = "1.3.6.1.4.1.1206.4.2.6.3.1.0"
SCALE = 4  # a communication pass every 0.5 s
PASS = 2.0 / SCALE

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


class Agent:
    def __init__(self, snmpset, port):
        self.snmpset = snmpset
        self.snmpget = os.path.join(os.path.dirname(snmpset), "snmpget")
        self.target = f"udp:127.0.0.1:{port}"

    def run(self, tool, *args):
        done = subprocess.run([tool, "-v1", "-m", "", "-On", "-Oqv", "-c", ADMIN, "-t", "2", "-r",
                               "3", self.target, *args], capture_output=True, text=True,
                              timeout=60)
        return done.returncode, done.stdout.strip()

    def set(self, *args):
        rc, out = self.run(self.snmpset, *args)
        check(rc == 0, "set " + " ".join(args))

    def get(self, name):
        rc, out = self.run(self.snmpget, name)
        return out if rc == 0 else None

    def wait_answering(self, timeout=40):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.get("1.3.6.1.2.1.1.3.0") is not None:
                return True
        return False


class TrapDaemon:
    """snmptrapd on udp: and tcp: of a free port (`port`), one line per trap: transport,
    enterprise, generic, specific, community, variables, the controller's time-stamp (whole
    seconds of its clock when it sent the trap), agent address."""

    def __init__(self, exe):
        self.proc, self.port, _ = listening_program(
            lambda port: [exe, "-f", "-Lo", "-C", "-m", "", "-On", "--disableAuthorization=yes",
                          "-F", "trap %b|%N|%w|%q|%P|%v|%T|%A\n",
                          f"udp:127.0.0.1:{port},tcp:127.0.0.1:{port}"])
        self.lines = queue.Queue()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.proc.stdout:
            if line.startswith("trap "):
                self.lines.put((time.monotonic(), line.strip()))

    def take(self, count, timeout):
        """Up to count (time, line) pairs within the time-out."""
        got = []
        deadline = time.monotonic() + timeout
        while len(got) < count:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            try:
                got.append(self.lines.get(timeout=left))
            except queue.Empty:
                break
        return got

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def restart(ctl, agent):
    agent.set(SW_RESET, "i", "1")
    check(ctl.read_until("Launching Thread(s)", timeout=60) is not None, "the controller restarted")


def fields(line):
    return line.split("|")


def check_warm_start_traps(got, transport, what, passes):
    """generic 1, then enterprise-specific 20 with its two variables, community tamsol, sent
    `passes` communication passes apart at least (a pass lasts 2 s on the controller's clock:
    the second trap's time-stamp is later by 2 * passes - 1 s at least, whenever the host let
    the passes run)."""
    check(len(got) == 2, f"{what}: two traps")
    if len(got) != 2:
        print(got)
        return
    first, second = fields(got[0][1]), fields(got[1][1])
    check(all(f[0].startswith("trap " + transport) for f in (first, second)),
          f"{what}: over {transport}")
    check(first[1:4] == [".1.3.6.1.4.47", "1", "0"], f"{what}: generic 1 first")
    check(second[1:4] == [".1.3.6.1.4.47", "6", ".20"], f"{what}: then enterprise-specific 20")
    check(all("community tamsol" in f[4] for f in (first, second)), f"{what}: community tamsol")
    check(re.search(r"\.1\.3\.6\.1\.2\.1\.1\.6\.0 = STRING: ", second[5]) is not None and
          re.search(r"\.1\.3\.6\.1\.4\.1\.1206\.4\.2\.6\.3\.1\.0 = Counter32: \d+", second[5])
          is not None, f"{what}: sysLocation.0 and globalTime.0 (Counter32)")
    stamps = [int(f[-2]) for f in (first, second)]
    check(stamps[1] - stamps[0] >= 2 * passes - 1,
          f"{what}: at most one every {passes} pass(es) (time-stamps {stamps})")


def decode_traps(pending):
    """The whole trap messages at the head of what a port-162 connection brought, and the rest:
    ([(community, enterprise, generic, specific, [(oid, value text)])], rest)."""
    mod = api.protoModules[api.protoVersion1]
    traps = []
    while pending:
        try:
            message, pending = decoder.decode(pending, asn1Spec=mod.Message())
        except Exception:  # an incomplete message: wait for the rest
            break
        pdu = mod.apiMessage.getPDU(message)
        trap = mod.apiTrapPDU
        traps.append((str(mod.apiMessage.getCommunity(message)),
                      trap.getEnterprise(pdu).prettyPrint(),
                      int(trap.getGenericTrap(pdu)), int(trap.getSpecificTrap(pdu)),
                      [(o.prettyPrint(), v.__class__.__name__) for o, v in trap.getVarBinds(pdu)]))
    return traps, pending


def pull_traps(port, count, timeout):
    """Traps decoded from a connection held on the controller's TCP 162: (community,
    enterprise, generic, specific, [(oid, value text)])."""
    deadline = time.monotonic() + timeout
    conn = None
    while conn is None and time.monotonic() < deadline:
        try:
            conn = socket.create_connection(("127.0.0.1", port), timeout=1)
        except OSError:
            time.sleep(0.2)
    traps, pending = [], b""
    if conn is None:
        return traps
    conn.settimeout(0.2)
    with conn:
        while len(traps) < count and time.monotonic() < deadline:
            try:
                data = conn.recv(4096)
                if not data:
                    break
                pending += data
            except socket.timeout:
                continue
            decoded, pending = decode_traps(pending)
            traps += decoded
    return traps


def pmpp_get(board):
    with open(os.path.join(board, "uart0.pty")) as f:
        pty = f.read().strip()
    done = subprocess.run(["/usr/bin/python3", PEER, "--pty", pty, "--community", ADMIN, "get",
                           SYS_LOCATION], capture_output=True, text=True, timeout=30)
    return done.stdout


def latch_reads(agent, value, timeout=30):
    """Waits until the log-full latch reads value; True when it does."""
    deadline = time.monotonic() + timeout
    while agent.get(LOG_FULL) != value and time.monotonic() < deadline:
        time.sleep(PASS / 2)
    return agent.get(LOG_FULL) == value


def log_full(agent, daemon, what, arrives):
    """Re-arms the log-full latch (room in class 1), then fills the class to its limit of 1."""
    agent.set(CLASS_LIMIT, "i", "100")
    check(latch_reads(agent, "0"), f"{what}: room in class 1 re-arms the log-full latch")
    agent.set(CLASS_LIMIT, "i", "1")
    check(latch_reads(agent, "1"), f"{what}: the full class sets the latch")
    # The trap was queued as the latch was set: sent within three passes (2 s each on the
    # controller's clock), or never.
    got = daemon.take(1, 6 * PASS if not arrives else 20)
    ok = len(got) == 1 and fields(got[0][1])[2:4] == ["6", ".17"] if arrives else not got
    check(ok, what)


def rows_settle(agent, timeout=20):
    """Waits until class 1 takes no more entries (logging silent)."""
    deadline = time.monotonic() + timeout
    last = agent.get(CLASS_ROWS)
    while time.monotonic() < deadline:
        time.sleep(4 * PASS)
        rows = agent.get(CLASS_ROWS)
        if rows == last:
            return True
        last = rows
    return False


def rows_grow(agent, timeout=20):
    deadline = time.monotonic() + timeout
    first = agent.get(CLASS_ROWS)
    while time.monotonic() < deadline:
        time.sleep(PASS)
        if agent.get(CLASS_ROWS) != first:
            return True
    return False


def main():
    exe, snmpset, snmptrapd = sys.argv[1:4]
    board = tempfile.mkdtemp(prefix="dms-traps-e2e-")
    offset = free_offset()
    daemon = TrapDaemon(snmptrapd)
    port = daemon.port
    agent = Agent(snmpset, 161 + offset)
    ctl = Controller(exe, board, "--port-offset", str(offset), "--uart-unpaced",
                     "--time-scale", str(SCALE))
    try:
        if ctl.read_until("Launching Thread(s)", timeout=30) is None or not agent.wait_answering():
            print("FAIL: no start-up")
            return 1
        agent.set(REMOTE_ADDRESS, "a", "10.0.2.2", REMOTE_PORT, "i", str(port),
                  TRAPS_GENERIC, "i", "66", TRAPS_ENTERPRISE, "x", "000004",
                  PORT_TRAPS + "5", "i", "3")

        # Pushed over UDP: one trap, then two passes of hold-off.
        restart(ctl, agent)
        got = daemon.take(2, 40)
        check_warm_start_traps(got, "UDP", "UDP push", 3)
        # The agent address the traps carry is the address of the controller's MIB-II table.
        carried = fields(got[0][1])[-1] if got else ""
        rc, table = agent.run(os.path.join(os.path.dirname(agent.snmpset), "snmpwalk"),
                              IP_AD_ENT_ADDR)
        check(carried not in ("", "127.0.0.1", "0.0.0.0") and carried in table.split(),
              f"UDP push: the agent address ({carried}) is in ipAdEntAddr ({table})")
        check(not daemon.take(1, 4 * PASS), "UDP push: nothing more")

        # Pushed over TCP.
        agent.set(PORT_TRAPS + "5", "i", "2")
        restart(ctl, agent)
        check_warm_start_traps(daemon.take(2, 40), "TCP", "TCP push", 1)

        # A receiver that refuses TCP: each trap is lost on one refused connection, and the
        # controller goes on answering.
        agent.set(REMOTE_PORT, "i", str(free_port()))
        restart(ctl, agent)
        refusal = "nx_tcp_client_socket_connect failed"
        refused = 0
        deadline = time.monotonic() + 60
        while refused < 2 and ctl.read_until(refusal, deadline - time.monotonic()) is not None:
            refused += 1
        ctl.read_until("no such line", timeout=4 * PASS)  # no third connection
        refused += ctl.buffer.count(refusal.encode())
        check(1 <= refused <= 2, f"refused TCP: one connection per trap ({refused})")
        check(agent.wait_answering(timeout=30), "refused TCP: SNMP answers")
        agent.set(REMOTE_PORT, "i", str(port))

        # Pulled on a connection the central system holds on port 162.
        agent.set(PORT_TRAPS + "5", "i", "4")
        restart(ctl, agent)
        traps = pull_traps(162 + offset, 2, 40)
        check([t[:4] for t in traps] == [("tamsol", "1.3.6.1.4.47", 1, 0),
                                         ("tamsol", "1.3.6.1.4.47", 6, 20)],
              "pull over TCP 162: generic 1, then enterprise-specific 20")
        # SNMPv1's Counter is Counter32.
        check(len(traps) == 2 and traps[1][4] == [(SYS_LOCATION, "OctetString"),
                                                  (GLOBAL_TIME, "Counter")],
              "pull over TCP 162: sysLocation.0 and globalTime.0 (Counter32)")
        check(not daemon.take(1, 0.1), "nothing reached the daemon meanwhile")

        # The serial port's PMPP link answers requests with the pending traps, oldest first.
        agent.set(PORT_TRAPS + "5", "i", "0", PORT_TRAPS + "1", "i", "1")
        restart(ctl, agent)
        agent.wait_answering()
        first, second, third = pmpp_get(board), pmpp_get(board), pmpp_get(board)
        check("trap community=tamsol enterprise=1.3.6.1.4.47 generic=1 specific=0" in first,
              "PMPP: the first request is answered with generic 1")
        check("generic=6 specific=20" in second and GLOBAL_TIME in second,
              "PMPP: the second with enterprise-specific 20")
        check(third.startswith(SYS_LOCATION + " = "), "PMPP: the third with its response")

        # The log-full trap (17): every second an entry in class 1; a limit of 1 fills it.
        agent.set(PORT_TRAPS + "1", "i", "0", PORT_TRAPS + "5", "i", "3")
        agent.set(EVENTS + ".2.1.2.1", "i", "1", EVENTS + ".2.1.3.1", "i", "6",
                  EVENTS + ".2.1.4.1", "i", "1", EVENTS + ".2.1.7.1", "o", "1.3.6.1.2.1.1.3.0",
                  EVENTS + ".2.1.8.1", "i", "3")
        agent.set(CLASS_LIMIT, "i", "100")
        check(rows_grow(agent), "event logging fills class 1")
        agent.set(TRAPS_ENTERPRISE, "x", "FF")
        log_full(agent, daemon, "a filter of one octet leaves type 17 (second octet) out", False)
        agent.set(TRAPS_ENTERPRISE, "x", "008004")
        log_full(agent, daemon, "with its bit set type 17 arrives", True)

        # Silence: a maximum poll time of 0 minutes is always exceeded.
        agent.set(CLASS_LIMIT, "i", "100")
        check(rows_grow(agent), "room in class 1: event logging goes on")
        agent.set(MAX_POLL_TIME, "i", "0", MAX_POLL_ENABLE, "i", "1")
        check(rows_settle(agent), "silence: event logging stops")
        log_full(agent, daemon, "silence: the log-full trap never reaches the daemon", False)
        agent.set(CLASS_LIMIT, "i", "100", MAX_POLL_ENABLE, "i", "0")
        check(rows_grow(agent), "silence ended: event logging resumes")
        log_full(agent, daemon, "silence ended: the log-full trap arrives", True)
    finally:
        daemon.stop()
        ctl.kill()
        shutil.rmtree(board, ignore_errors=True)
    print("FAILED:", failures if failures else "none")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
