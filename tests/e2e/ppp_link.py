#!/usr/bin/python3
"""PPP to dmsc with the independent peer tools/ppp_peer.py (RFC 1661, 1662, 1994, 1332; hashlib
MD5, crcmod, pysnmp): on the serial control port's pseudo-terminal (protocol 4) the CLIENT
greeting, LCP, CHAP both ways with the factory name and secret, a wrong secret refused, IPCP, a
GET in a 0x00C1 frame and one over UDP 161, a minute of echo requests, the same again with
address/control and protocol compression, and the start's trap pushed once the link is open;
the line recorded in pppd's record-file format and decoded by tshark. Then PPP over TCP 14001
(Ethernet protocol 10) and PMPP over TCP with protocol 9 (tools/pmpp_peer.py). As root, the peer
bridges IP to a TUN device in a network namespace of its own, where net-snmp's snmpget and
snmpwalk reach the controller at the address IPCP agreed, over UDP and TCP.

    ppp_link.py DMSC FLASHDUMP [--echo SECONDS]
"""
import argparse
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tools"))
import pmpp_peer  # noqa: E402
import ppp_peer  # noqa: E402
from dmsc_process import Controller, free_offset  # noqa: E402

SYS_DESCR = "1.3.6.1.2.1.1.1.0"
SYS_UPTIME = "1.3.6.1.2.1.1.3.0"
COMMUNITY = "quartermaster"
PEER = os.path.join(here, "..", "..", "tools", "ppp_peer.py")
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def board_with(flashdump, lines):
    """A new board directory whose first start takes these CONFIG.XML lines."""
    board = tempfile.mkdtemp(prefix="dms-ppp-e2e-")
    config = os.path.join(board, "config.xml")
    with open(config, "w") as f:
        f.write("<!-- CONFIG.XML Q2 V2.0 -->\n" + "".join(line + "\n" for line in lines))
    subprocess.run([flashdump, board, "add", "CONFIG.XML", config, "p"], check=True,
                   stdout=subprocess.DEVNULL)
    return board


def start(exe, board, offset):
    ctl = Controller(exe, board, "--port-offset", str(offset), "--uart-unpaced")
    if ctl.read_until("Launching Thread(s)", timeout=30) is None:
        raise RuntimeError("no start-up")
    ctl.drain()
    return ctl


def tun_usable():
    """Root, a TUN device and a network namespace of our own, and net-snmp's tools."""
    if os.geteuid() != 0 or not os.path.exists("/dev/net/tun"):
        return False
    if not (shutil.which("unshare") and shutil.which("snmpget") and shutil.which("snmpwalk")):
        return False
    probe = subprocess.run(["unshare", "-n", "ip", "link", "set", "lo", "up"],
                           capture_output=True, timeout=30)
    return probe.returncode == 0


def open_peer(line, **options):
    peer = ppp_peer.Peer(line, **options)
    peer.open(40)
    return peer


def snmp_get(peer, oid, udp=False, request_id=5):
    message = pmpp_peer.snmp_message("get", oid, community=COMMUNITY, request_id=request_id)
    if udp:
        body = peer.get_udp(message, timeout=30)[4]
    else:
        body = peer.get_direct(message)
    return pmpp_peer.snmp_response(body)


def serial_port(exe, flashdump, echo_seconds):
    board = board_with(flashdump, ["brenCommConfigProtocol[0][0000]:XXXX,4",
                                   "brenCommConfigTraps[0][0000]:XXXX,1",
                                   "brenTrapsGeneric[0000]:XXXX,43"])
    record = os.path.join(board, "line.record")
    ctl = start(exe, board, free_offset())
    try:
        with open(os.path.join(board, "uart0.pty")) as f:
            pty = f.read().strip()

        # A dialling host's greeting.
        port = pmpp_peer.Port(pty)
        port.send(b"CLIENT")
        deadline = time.monotonic() + 5
        got = b""
        while b"CLIENTSERVER" not in got and time.monotonic() < deadline:
            ready, _, _ = select.select([port.fd], [], [], 0.2)
            if ready:
                got += os.read(port.fd, 64)
        port.close()
        check(b"CLIENTSERVER" in got, "CLIENT is answered with CLIENTSERVER")

        # A wrong secret: the controller's Failure, and no SNMP over the link.
        line = ppp_peer.Line(pty=pty)
        peer = ppp_peer.Peer(line, secret="OAKS")
        try:
            peer.open(20)
            check(False, "a wrong secret is refused")
        except ppp_peer.PeerError as error:
            check("Failure" in str(error) or not peer.they_proved, "a wrong secret gets Failure")
        peer.responses = []
        peer.send(ppp_peer.SNMP, pmpp_peer.snmp_message("get", SYS_DESCR, community=COMMUNITY))
        peer.pump(2.0)
        check(not peer.responses, "no SNMP before the peer has proved itself")
        peer.terminate()
        line.close()

        # Random octets on the line first: the link takes the next peer all the same.
        port = pmpp_peer.Port(pty)
        port.send(os.urandom(3000))
        port.close()
        time.sleep(1.0)

        # The factory name and secret, recorded for tshark.
        line = ppp_peer.Line(pty=pty, record=record)
        peer = open_peer(line)
        check(peer.controller is not None, "LCP, CHAP both ways and IPCP open on the pty")
        peer.wait(lambda: peer.traps, 15, "trap")
        check(bool(peer.traps) and peer.traps[0][0] == "tamsol" and peer.traps[0][2] in (0, 1),
              "the start's trap is pushed in a 0x00C1 frame once the link is open")
        _, error, bindings = snmp_get(peer, SYS_DESCR)
        check(error == 0 and bindings[0][0] == SYS_DESCR, "GET in a 0x00C1 frame answered")
        request_id, error, bindings = snmp_get(peer, SYS_UPTIME, udp=True, request_id=21)
        check(request_id == 21 and error == 0, "GET over UDP 161 answered, checksums right")
        sent, replies = peer.echo(echo_seconds)
        check(sent > 0 and replies == sent, f"echo requests for {echo_seconds} s: {replies}/{sent}")
        peer.terminate()
        line.close()

        # Again with compressed address/control and protocol fields.
        line = ppp_peer.Line(pty=pty)
        peer = open_peer(line, acfc=True, pfc=True)
        _, error, _ = snmp_get(peer, SYS_DESCR)
        check(error == 0, "with ACFC and PFC: GET in a compressed 0xC1 frame")
        request_id, error, _ = snmp_get(peer, SYS_UPTIME, udp=True, request_id=22)
        check(request_id == 22 and error == 0, "with ACFC and PFC: GET over UDP")
        sent, replies = peer.echo(min(echo_seconds, 10))
        check(replies == sent, "with ACFC and PFC: echo requests answered")
        peer.terminate()
        line.close()

        tshark = shutil.which("tshark")
        if tshark:
            done = subprocess.run([tshark, "-r", record], capture_output=True, text=True,
                                  timeout=120)
            text = done.stdout
            for name in ("LCP", "CHAP", "IPCP", "SNMP"):
                check(name in text, f"tshark decodes {name} in the record")
            check("Malformed" not in text and done.returncode == 0,
                  "tshark finds no malformed packet")
            if "Malformed" in text or done.returncode != 0:
                print(text[-3000:], done.stderr[-1000:])
        else:
            print("tshark not installed: the record is not decoded")

        if tun_usable():
            command = ("snmpget -v1 -c quartermaster -m '' -On -t 3 -r 2 {a} 1.3.6.1.2.1.1.5.0 && "
                       "snmpwalk -v2c -c quartermaster -m '' -On -t 3 -r 2 {a} 1.3.6.1.2.1.1 && "
                       "snmpget -v1 -c quartermaster -m '' -On -t 3 -r 2 tcp:{a}:161 "
                       "1.3.6.1.2.1.1.3.0 && "
                       "snmpget -v1 -c quartermaster -m '' -On -t 3 -r 2 tcp:{a}:161 "
                       "1.3.6.1.2.1.1.1.0").format(a="10.0.2.15")
            done = subprocess.run(["unshare", "-n", sys.executable, PEER, "--pty", pty, "tun",
                                   command], capture_output=True, text=True, timeout=180)
            check(done.returncode == 0 and "1.3.6.1.2.1.1.1.0" in done.stdout,
                  "net-snmp in a namespace of its own reaches the controller over the link "
                  "(UDP, a walk, two TCP connections in turn)")
            if done.returncode != 0:
                print(done.stdout[-2000:], done.stderr[-2000:])
        else:
            print("skipped: the TUN test needs root, /dev/net/tun, unshare -n and net-snmp")
    finally:
        ctl.kill()
        shutil.rmtree(board, ignore_errors=True)


def over_tcp(exe, flashdump):
    offset = free_offset()
    board = board_with(flashdump, ["brenCommConfigProtocol[0][0004]:XXXX,A"])
    ctl = start(exe, board, offset)
    try:
        peer = None
        deadline = time.monotonic() + 40
        while peer is None and time.monotonic() < deadline:
            try:
                line = ppp_peer.Line(tcp=f"127.0.0.1:{14001 + offset}")
                peer = open_peer(line)
            except (OSError, ppp_peer.PeerError):
                time.sleep(1)
        check(peer is not None, "PPP over TCP 14001 + offset opens (Ethernet protocol 10)")
        if peer is not None:
            _, error, _ = snmp_get(peer, SYS_DESCR)
            check(error == 0, "over TCP: GET in a 0x00C1 frame")
            request_id, error, _ = snmp_get(peer, SYS_UPTIME, udp=True, request_id=31)
            check(request_id == 31 and error == 0, "over TCP: GET over UDP in 0x0021 frames")
            peer.terminate()
            peer.line.close()
    finally:
        ctl.kill()
        shutil.rmtree(board, ignore_errors=True)

    offset = free_offset()
    board = board_with(flashdump, ["brenCommConfigProtocol[0][0004]:XXXX,9"])
    ctl = start(exe, board, offset)
    try:
        answered = None
        deadline = time.monotonic() + 40
        while answered is None and time.monotonic() < deadline:
            done = subprocess.run([sys.executable, os.path.join(here, "..", "..", "tools",
                                                                "pmpp_peer.py"),
                                   "--tcp", str(161 + offset), "--community",
                                   COMMUNITY, "get", SYS_DESCR],
                                  capture_output=True, text=True, timeout=30)
            if done.returncode == 0:
                answered = done.stdout
            else:
                time.sleep(1)
        check(answered is not None and SYS_DESCR in answered,
              "PMPP over TCP on the SNMP port (Ethernet protocol 9) answers a GET")
    finally:
        ctl.kill()
        shutil.rmtree(board, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dmsc")
    parser.add_argument("flashdump")
    parser.add_argument("--echo", type=float, default=60.0, help="seconds of echo requests")
    args = parser.parse_args()
    serial_port(args.dmsc, args.flashdump, args.echo)
    over_tcp(args.dmsc, args.flashdump)
    print("FAILED:", failures if failures else "none")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
