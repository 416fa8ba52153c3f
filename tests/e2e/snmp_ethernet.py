#!/usr/bin/env python3
"""net-snmp's tools reach dmsc's SNMP agent over UDP and TCP through the forwards of 127.0.0.1,
two managers at once each get their own answers, broken datagrams and streams stall nobody,
each datagram the agent cannot decode counts once in snmpInASNParseErrs, and so does a TCP stream
cut in the middle of a message, and the front panel's activity arrow shows the Ethernet traffic."""

import os
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from dmsc_process import Controller, free_offset, net_snmp  # noqa: E402

ADMIN = "quartermaster"
READ_ONLY = "tamsol"  # a user community with access mask 0
SNMP_PORT = 161
SNMP_TCP_ALTERNATE = 14001
SYS_DESCR = "1.3.6.1.2.1.1.1.0"
SYS_UPTIME = "1.3.6.1.2.1.1.3.0"
SYS_CONTACT = "1.3.6.1.2.1.1.4.0"
SNMP_IN_PKTS = "1.3.6.1.2.1.11.1.0"
SNMP_IN_ASN_PARSE_ERRS = "1.3.6.1.2.1.11.6.0"


def tool(name, target, community, *args, version="2c", timeout=3):
    cmd = [name, "-v", version, "-c", community, "-t", str(timeout), "-r", "1", "-On", target,
           *args]
    done = subprocess.run(cmd, capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout + done.stderr


# A small BER encoder for hand-made requests.
def tlv(tag, value):
    n = len(value)
    if n < 0x80:
        return bytes([tag, n]) + value
    octets = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([tag, 0x80 | len(octets)]) + octets + value


def integer(v):
    return tlv(0x02, v.to_bytes(4, "big", signed=True))


def oid(text):
    parts = [int(p) for p in text.split(".")]
    out = bytearray([40 * parts[0] + parts[1]])
    for p in parts[2:]:
        chunk = [p & 0x7F]
        p >>= 7
        while p:
            chunk.append(0x80 | (p & 0x7F))
            p >>= 7
        out += bytes(reversed(chunk))
    return tlv(0x06, bytes(out))


def get_request(request_id, name=SYS_UPTIME, community=ADMIN):
    varbind = tlv(0x30, oid(name) + b"\x05\x00")
    pdu = tlv(0xA0, integer(request_id) + integer(0) + integer(0) + tlv(0x30, varbind))
    return tlv(0x30, integer(1) + tlv(0x04, community.encode()) + pdu)


def response_id(message):
    """The request id of a response (message, version, community, then the PDU's first field)."""
    at = 2 if message[1] < 0x80 else 2 + (message[1] & 0x7F)
    for _ in range(2):  # version, community
        at += 2 + message[at + 1]
    at += 2 if message[at + 1] < 0x80 else 2 + (message[at + 1] & 0x7F)
    length = message[at + 1]
    return int.from_bytes(message[at + 2 : at + 2 + length], "big", signed=True)


def wait_for_agent(port, deadline):
    while time.monotonic() < deadline:
        rc, out = tool("snmpget", f"udp:127.0.0.1:{port}", ADMIN, SYS_DESCR, timeout=1)
        if rc == 0:
            return out
    return None


def check_tools(udp, tcp):
    for target in (udp, tcp):
        for version in ("1", "2c"):
            rc, out = tool("snmpget", target, ADMIN, SYS_DESCR, SYS_UPTIME, SNMP_IN_PKTS,
                           version=version)
            assert rc == 0 and "Field Controller" in out and "Timeticks" in out, out
        rc, out = tool("snmpgetnext", target, ADMIN, "1.3.6.1.2.1.1", "1.3.6.1.2.1.11.1")
        assert rc == 0, out
        assert f".{SYS_DESCR} = STRING" in out and ".1.3.6.1.2.1.11.1.0 = " in out, out
        rc, out = tool("snmpset", target, ADMIN, SYS_CONTACT, "s", "field crew")
        assert rc == 0 and "field crew" in out, out
        rc, out = tool("snmpset", target, READ_ONLY, SYS_CONTACT, "s", "someone")
        assert rc != 0 and "Error in packet" in out, f"read-only set: {out}"
        rc, out = tool("snmpget", target, ADMIN, SYS_CONTACT)
        assert rc == 0 and "field crew" in out, f"read-only set changed the value: {out}"
        rc, out = tool("snmpwalk", target, ADMIN, "1.3.6.1.2.1.1")
        lines = [line for line in out.splitlines() if line.startswith(".1.3.6.1.2.1.1.")]
        assert rc == 0 and len(lines) >= 7 and "field crew" in out, out
    print("snmp: get, get-next, set and walk over UDP and TCP")


def check_two_managers(port):
    """Two managers interleave requests, one or two GETs a datagram; each answer reaches the
    manager that asked."""
    a = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    b = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        for s in (a, b):
            s.settimeout(5)
        for burst in range(10):
            sent = {a: [], b: []}
            for i in range(4):
                s, rid = (a, 1000 + 10 * burst + i) if i % 2 == 0 else (b, 5000 + 10 * burst + i)
                rids = [rid, rid + 100] if (burst + i) % 3 == 0 else [rid]
                s.sendto(b"".join(get_request(r) for r in rids), ("127.0.0.1", port))
                sent[s] += rids
            for s in (a, b):
                got = sorted(response_id(s.recvfrom(4096)[0]) for _ in sent[s])
                assert got == sorted(sent[s]), f"answers crossed: {got} against {sent[s]}"
    finally:
        a.close()
        b.close()
    print("snmp: two managers, each its own answers")


def ask_udp(port, payloads, request_id):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(5)
        for payload in payloads:
            s.sendto(payload, ("127.0.0.1", port))
        s.sendto(get_request(request_id), ("127.0.0.1", port))
        data, _ = s.recvfrom(4096)
        return response_id(data)


def ask_tcp(port, request_id):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(get_request(request_id))
        return response_id(s.recv(4096))


def check_bad_input(udp_port, tcp_port, alternate_port):
    broken = [
        b"\x30\x84\x7f\xff\xff\xff",  # a length far beyond any message
        b"\x30\x82\x07",  # half a length
        b"\x30\x81",  # no length at all
        os.urandom(300),
        b"\x30\x10" + b"\x00" * 16,  # well delimited, not SNMP
        b"\x30",
    ]
    assert ask_udp(udp_port, broken, 77) == 77
    # A stream with an impossible length is closed; the next connection is served.
    with socket.create_connection(("127.0.0.1", tcp_port), timeout=10) as s:
        s.sendall(b"\x30\x84\x80\x00\x00\x00")
        assert s.recv(16) == b"", "a stream of length 2^31 stays open"
    assert ask_tcp(tcp_port, 78) == 78
    # A connection that sends nothing holds its port, not the agent.
    silent = socket.create_connection(("127.0.0.1", tcp_port), timeout=10)
    try:
        silent.sendall(b"\x30\x82")
        assert ask_udp(udp_port, [], 79) == 79
        assert ask_tcp(alternate_port, 80) == 80
    finally:
        silent.close()
    assert ask_tcp(tcp_port, 81) == 81
    print("snmp: broken datagrams and streams stall no other manager")


def counter(port, name):
    rc, out = net_snmp("snmpget", port, name)
    assert rc == 0 and out.isdigit(), f"{name}: {out}"
    return int(out)


def check_parse_errors(port):
    """Each datagram the agent cannot decode counts once in snmpInASNParseErrs (a GET on the same
    socket behind it is answered, so the datagram has been through)."""
    get = get_request(90)
    cases = [
        ("an empty datagram", b""),
        ("a message cut short", get[:-4]),
        ("not a SEQUENCE", b"\x02\x01\x00"),
        ("a SEQUENCE holding only a version", b"\x30\x03\x02\x01\x00"),
    ]
    for i, (what, datagram) in enumerate(cases):
        before = counter(port, SNMP_IN_ASN_PARSE_ERRS)
        assert ask_udp(port, [datagram], 91 + i) == 91 + i
        after = counter(port, SNMP_IN_ASN_PARSE_ERRS)
        assert after == before + 1, f"{what}: snmpInASNParseErrs {before} -> {after}"
    before = counter(port, SNMP_IN_ASN_PARSE_ERRS)
    assert ask_udp(port, [], 95) == 95
    assert counter(port, SNMP_IN_ASN_PARSE_ERRS) == before, "a whole GET is no parse error"
    print("snmp: each undecodable datagram counts once in snmpInASNParseErrs")


def check_cut_streams(udp_port, tcp_port):
    """A TCP stream its client closes or resets in the middle of a message counts once in
    snmpInASNParseErrs, as the same message cut short in a datagram does, and the next request
    is answered."""
    cut = get_request(96)[:-4]
    for i, reset in enumerate((False, True)):
        what = "a stream reset mid-message" if reset else "a stream closed mid-message"
        before = counter(udp_port, SNMP_IN_ASN_PARSE_ERRS)
        s = socket.create_connection(("127.0.0.1", tcp_port), timeout=10)
        s.sendall(get_request(97 + 2 * i) + cut)
        assert response_id(s.recv(4096)) == 97 + 2 * i, f"{what}: the whole GET before it"
        if reset:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        s.close()
        deadline = time.monotonic() + 10
        after = before
        while after == before and time.monotonic() < deadline:
            time.sleep(0.2)
            after = counter(udp_port, SNMP_IN_ASN_PARSE_ERRS)
        assert after == before + 1, f"{what}: snmpInASNParseErrs {before} -> {after}"
        assert ask_tcp(tcp_port, 98 + 2 * i) == 98 + 2 * i, f"{what}: the next request"
    print("snmp: a TCP stream cut in the middle of a message counts once in snmpInASNParseErrs")


def panel_icons(board):
    """The simulated panel's status icons ("1:- 2:- ... 6:activity")."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(10)
        s.connect(os.path.join(board, "panel.sock"))
        s.sendall(b"icons\n")
        reply = b""
        while not reply.endswith(b"ok\n") and b"error" not in reply:
            chunk = s.recv(4096)
            if not chunk:
                break
            reply += chunk
    return reply.decode(errors="replace")


def check_activity_arrow(board, port):
    """GETs over Ethernet light the panel's activity arrow (icon 6)."""
    deadline = time.monotonic() + 30
    request_id = 200
    while time.monotonic() < deadline:
        for _ in range(5):
            request_id += 1
            assert ask_udp(port, [], request_id) == request_id
        if "6:activity" in panel_icons(board):
            print("snmp: the panel's activity arrow shows Ethernet traffic")
            return
    raise AssertionError(f"no activity arrow: {panel_icons(board)}")


def main():
    exe = sys.argv[1]
    offset = free_offset()
    udp_port = offset + SNMP_PORT
    with tempfile.TemporaryDirectory(prefix="dms_snmp_") as board:
        controller = Controller(exe, board, "--port-offset", str(offset))
        try:
            assert wait_for_agent(udp_port, time.monotonic() + 40), "no SNMP answer over UDP"
            check_tools(f"udp:127.0.0.1:{udp_port}", f"tcp:127.0.0.1:{udp_port}")
            check_two_managers(udp_port)
            check_parse_errors(udp_port)
            check_cut_streams(udp_port, udp_port)
            check_activity_arrow(board, udp_port)
            check_bad_input(udp_port, udp_port, offset + SNMP_TCP_ALTERNATE)
        finally:
            controller.kill()
    return 0


if __name__ == "__main__":
    sys.exit(main())
