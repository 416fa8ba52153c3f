#!/usr/bin/python3
"""A PPP peer for the controller, written from RFC 1661 (LCP), RFC 1662 (HDLC-like framing),
RFC 1994 (CHAP with MD5) and RFC 1332 (IPCP): it opens the link over the serial control port's
pseudo-terminal or a TCP connection, authenticates both ways with CHAP, agrees the addresses with
IPCP and then asks SNMP questions, directly in 0x00C1 frames or over UDP/IP in 0x0021 frames
(SNMP messages built and read with pysnmp). It can record the line in pppd's record-file format
and, as root inside a network namespace of its own, bridge IP to a TUN device so that ordinary
tools reach the controller at the address IPCP agreed.

    ppp_peer.py --pty /dev/pts/N get 1.3.6.1.2.1.1.1.0
    ppp_peer.py --tcp 127.0.0.1:14001 --udp get 1.3.6.1.2.1.1.3.0
    ppp_peer.py --pty /dev/pts/N --acfc --pfc echo 60
    ppp_peer.py --pty /dev/pts/N trap 30
    unshare -n ppp_peer.py --pty /dev/pts/N tun 'snmpget -v1 -c quartermaster 10.0.2.15 sysName.0'
"""

import argparse
import hashlib
import os
import random
import select
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pmpp_peer as snmp  # noqa: E402  (pysnmp messages, IPv4/UDP packets, the pty)

import crcmod.predefined  # noqa: E402

FLAG, ESCAPE = 0x7E, 0x7D
LCP, PAP, CHAP, IPCP, IP, SNMP = 0xC021, 0xC023, 0xC223, 0x8021, 0x0021, 0x00C1
CONF_REQ, CONF_ACK, CONF_NAK, CONF_REJ, TERM_REQ, TERM_ACK, CODE_REJ, PROTO_REJ = range(1, 9)
ECHO_REQ, ECHO_REP, DISCARD = 9, 10, 11
fcs16 = crcmod.predefined.mkCrcFun("x-25")  # complemented, sent low octet first


class PeerError(Exception):
    pass


class Record:
    """pppd's record file: 7 and the start time (seconds), then for each burst a time step (6
    with tenths of a second in one octet, or 5 with four) and 1 (sent) or 2 (received) with a
    two-octet length and the octets as they were on the line."""

    def __init__(self, path):
        self.f = open(path, "wb")
        self.last = time.time()
        self.f.write(struct.pack("!BI", 7, int(self.last)))

    def add(self, kind, data):
        now = time.time()
        tenths = int((now - self.last) * 10)
        if tenths > 0:
            self.last += tenths / 10.0
            if tenths < 256:
                self.f.write(struct.pack("!BB", 6, tenths))
            else:
                self.f.write(struct.pack("!BI", 5, tenths))
        for at in range(0, len(data), 0xFFFF):
            chunk = data[at:at + 0xFFFF]
            self.f.write(struct.pack("!BH", kind, len(chunk)) + chunk)

    def close(self):
        self.f.close()


class Line:
    """The byte stream to the controller: its serial port's pty, or a TCP connection."""

    def __init__(self, pty=None, tcp=None, record=None):
        if pty:
            self.port = snmp.Port(pty)
            self.fd = self.port.fd
            self.sock = None
        else:
            host, port = tcp.rsplit(":", 1)
            self.sock = socket.create_connection((host, int(port)), timeout=10)
            self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            self.fd = self.sock.fileno()
        self.record = Record(record) if record else None

    def write(self, data):
        if self.record:
            self.record.add(1, data)
        view = memoryview(data)
        while view:
            written = os.write(self.fd, view)
            view = view[written:]

    def read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], max(timeout, 0))
        if not ready:
            return b""
        data = os.read(self.fd, 4096)
        if not data:
            raise PeerError("the line was closed")
        if self.record:
            self.record.add(2, data)
        return data

    def close(self):
        if self.record:
            self.record.close()
        if self.sock:
            self.sock.close()
        else:
            os.close(self.fd)


class Peer:
    def __init__(self, line, name="central", secret="MAPLES", own="10.0.9.9", acfc=False,
                 pfc=False, challenge=True, verbose=False, mru=1500, reject_accm=False,
                 response_id_shift=0):
        self.line = line
        self.name = name.encode()
        self.secret = secret.encode()
        self.own = socket.inet_aton(own)
        self.controller = None
        self.want_acfc = acfc
        self.want_pfc = pfc
        self.send_acfc = self.send_pfc = False
        self.challenge_them = challenge
        self.verbose = verbose
        self.tx_accm = 0xFFFFFFFF  # until the controller's ACCM is acknowledged
        self.magic = random.getrandbits(32) or 1
        self.ident = random.randrange(256)
        self.pending = b""
        self.frames = []
        self.lcp_acked_ours = self.lcp_acked_theirs = False
        self.auth_by_them = False  # they asked us to authenticate
        self.authenticated_us = False  # they sent Success
        self.they_proved = not challenge
        self.failure = False
        self.our_challenge = None
        self.ipcp_acked_ours = self.ipcp_acked_theirs = False
        self.ipcp_sent = False
        self.echo_replies = 0
        self.traps = []
        self.responses = []
        self.ip_packets = []
        self.rejected = []
        self.mru = mru  # what we tell the controller we take
        self.reject_accm = reject_accm  # a strict peer that refuses the controller's ACCM
        self.response_id_shift = response_id_shift  # our CHAP Response's identifier, off
        self.their_requests = []  # the options of each LCP Configure-Request of the controller
        self.frame_sizes = []  # (protocol, information octets) of every frame received
        self.reassembly = snmp.Reassembly()
        self.ip_raw = []  # IP packets and fragments as they came

    def log(self, *text):
        if self.verbose:
            print("peer:", *text, file=sys.stderr)

    def next_id(self):
        self.ident = (self.ident + 1) & 0xFF
        return self.ident

    # Framing (RFC 1662).

    def escape(self, data):
        out = bytearray()
        for octet in data:
            if octet in (FLAG, ESCAPE) or (octet < 0x20 and (self.tx_accm >> octet) & 1):
                out += bytes([ESCAPE, octet ^ 0x20])
            else:
                out.append(octet)
        return bytes(out)

    def send(self, protocol, info):
        header = b"" if self.send_acfc and protocol != LCP else b"\xff\x03"
        if self.send_pfc and protocol < 0x100 and protocol & 1:
            header += bytes([protocol])
        else:
            header += struct.pack("!H", protocol)
        content = header + info
        # LCP packets always go with every control octet escaped (RFC 1662, 7.1).
        accm, self.tx_accm = self.tx_accm, (0xFFFFFFFF if protocol == LCP else self.tx_accm)
        frame = bytes([FLAG]) + self.escape(content + struct.pack("<H", fcs16(content))) + \
            bytes([FLAG])
        self.tx_accm = accm
        self.line.write(frame)

    def send_cp(self, protocol, code, ident, data=b""):
        self.send(protocol, struct.pack("!BBH", code, ident, 4 + len(data)) + data)

    def unframe(self):
        while True:
            start = self.pending.find(bytes([FLAG]))
            if start < 0:
                self.pending = b""
                return
            end = self.pending.find(bytes([FLAG]), start + 1)
            if end < 0:
                self.pending = self.pending[start:]
                return
            raw = self.pending[start + 1:end]
            self.pending = self.pending[end:]
            if not raw:
                continue
            data = bytearray()
            i = 0
            while i < len(raw):
                if raw[i] == ESCAPE and i + 1 < len(raw):
                    data.append(raw[i + 1] ^ 0x20)
                    i += 2
                else:
                    data.append(raw[i])
                    i += 1
            data = bytes(data)
            if len(data) < 4 or fcs16(data[:-2]) != struct.unpack("<H", data[-2:])[0]:
                self.log("frame with a bad FCS", data.hex())
                continue
            data = data[:-2]
            if data[:2] == b"\xff\x03":
                data = data[2:]
            if data[0] & 1:
                protocol, info = data[0], data[1:]
            else:
                protocol, info = struct.unpack("!H", data[:2])[0], data[2:]
            self.frames.append((protocol, info))

    def pump(self, timeout):
        """Reads the line for up to timeout seconds (returns at the first frames) and handles
        every frame received."""
        deadline = time.monotonic() + timeout
        while True:
            data = self.line.read(deadline - time.monotonic())
            if data:
                self.pending += data
                self.unframe()
                if self.frames:
                    break
            if time.monotonic() >= deadline:
                break
        frames, self.frames = self.frames, []
        for protocol, info in frames:
            self.handle(protocol, info)
        return bool(frames)

    # LCP (RFC 1661).

    def our_lcp_options(self):
        options = struct.pack("!BBH", 1, 4, self.mru) + struct.pack("!BBI", 2, 6, 0)
        options += struct.pack("!BBI", 5, 6, self.magic)
        if self.challenge_them:
            options += struct.pack("!BBHB", 3, 5, CHAP, 5)
        if self.want_pfc:
            options += bytes([7, 2])
        if self.want_acfc:
            options += bytes([8, 2])
        return options

    def send_lcp_request(self):
        self.lcp_request_id = self.next_id()
        self.send_cp(LCP, CONF_REQ, self.lcp_request_id, self.our_lcp_options())

    def check_their_lcp(self, ident, data):
        """Acknowledges what we can do, rejects the rest (RFC 1661, 5.1 to 5.4)."""
        rejected = b""
        i = 0
        accm = None
        auth = False
        while i + 2 <= len(data):
            kind, length = data[i], data[i + 1]
            if length < 2 or i + length > len(data):
                return
            option = data[i:i + length]
            if kind == 2 and self.reject_accm:
                rejected += option
            elif kind == 2 and length == 6:
                accm = struct.unpack("!I", option[2:])[0]
            elif kind == 3 and option[2:] == struct.pack("!HB", CHAP, 5):
                auth = True
            elif kind in (1, 5, 7, 8):
                pass
            else:
                rejected += option
            i += length
        if rejected:
            self.send_cp(LCP, CONF_REJ, ident, rejected)
            return
        self.send_cp(LCP, CONF_ACK, ident, data)
        if accm is not None:
            self.tx_accm = accm
        self.auth_by_them = auth
        self.lcp_acked_theirs = True

    # CHAP (RFC 1994).

    def digest(self, ident, value):
        return hashlib.md5(bytes([ident]) + self.secret + value).digest()

    def send_challenge(self):
        value = os.urandom(16)
        self.our_challenge = (self.next_id(), value)
        self.send_cp(CHAP, 1, self.our_challenge[0], bytes([len(value)]) + value + self.name)

    def handle_chap(self, code, ident, data):
        if code == 1 and data:
            size = data[0]
            value = data[1:1 + size]
            self.log("challenge from", data[1 + size:])
            ident = (ident + self.response_id_shift) & 0xFF
            response = self.digest(ident, value)
            self.send_cp(CHAP, 2, ident, bytes([len(response)]) + response + self.name)
        elif code == 2 and data and self.our_challenge:
            size = data[0]
            good = size == 16 and data[1:17] == self.digest(self.our_challenge[0],
                                                             self.our_challenge[1])
            self.send_cp(CHAP, 3 if good else 4, ident, b"Welcome" if good else b"No")
            self.they_proved = good
        elif code == 3:
            self.authenticated_us = True
        elif code == 4:
            self.failure = True

    # IPCP (RFC 1332).

    def send_ipcp_request(self):
        self.ipcp_request_id = self.next_id()
        self.send_cp(IPCP, CONF_REQ, self.ipcp_request_id, bytes([3, 6]) + self.own)
        self.ipcp_sent = True

    def handle_ipcp(self, code, ident, data):
        if code == CONF_REQ:
            address = None
            rejected = b""
            i = 0
            while i + 2 <= len(data):
                kind, length = data[i], data[i + 1]
                if length < 2 or i + length > len(data):
                    return
                if kind == 3 and length == 6:
                    address = data[i + 2:i + 6]
                else:
                    rejected += data[i:i + length]
                i += length
            if rejected:
                self.send_cp(IPCP, CONF_REJ, ident, rejected)
            elif address is None or address == bytes(4):
                self.send_cp(IPCP, CONF_NAK, ident, bytes([3, 6]) + socket.inet_aton("10.0.2.15"))
            else:
                self.controller = address
                self.send_cp(IPCP, CONF_ACK, ident, data)
                self.ipcp_acked_theirs = True
        elif code == CONF_ACK:
            self.ipcp_acked_ours = True
        elif code == CONF_NAK:
            if len(data) >= 6 and data[0] == 3:
                self.own = data[2:6]
            self.send_ipcp_request()
        elif code == TERM_REQ:
            self.send_cp(IPCP, TERM_ACK, ident)

    def handle(self, protocol, info):
        self.frame_sizes.append((protocol, len(info)))
        if protocol == SNMP or protocol == 0xC1:
            self.on_snmp(info)
            return
        if protocol == IP:
            self.ip_raw.append(info)
            whole = self.reassembly.add(info)
            if whole is not None:
                self.ip_packets.append(whole)
            return
        if len(info) < 4:
            return
        code, ident, length = struct.unpack("!BBH", info[:4])
        data = info[4:length]
        self.log("rx", hex(protocol), code, ident, data.hex())
        if protocol == LCP:
            if code == CONF_REQ:
                self.their_requests.append(data)
                self.check_their_lcp(ident, data)
            elif code == CONF_ACK and ident == getattr(self, "lcp_request_id", -1):
                self.lcp_acked_ours = True
                self.send_acfc = self.want_acfc
                self.send_pfc = self.want_pfc
            elif code in (CONF_NAK, CONF_REJ):
                self.rejected.append((code, data))
                self.send_lcp_request()
            elif code == TERM_REQ:
                self.send_cp(LCP, TERM_ACK, ident)
                raise PeerError("the controller terminated the link")
            elif code == ECHO_REQ:
                self.send_cp(LCP, ECHO_REP, ident, struct.pack("!I", self.magic) + data[4:])
            elif code == ECHO_REP:
                self.echo_replies += 1
            elif code in (CODE_REJ, PROTO_REJ):
                self.rejected.append((code, data))
        elif protocol == CHAP:
            self.handle_chap(code, ident, data)
        elif protocol == IPCP:
            self.handle_ipcp(code, ident, data)

    def on_snmp(self, message):
        trap = snmp.snmp_trap(message)
        if trap is not None:
            self.traps.append(trap)
        else:
            self.responses.append(message)

    # The phases.

    def wait(self, condition, timeout, what):
        deadline = time.monotonic() + timeout
        while not condition():
            if self.failure:
                raise PeerError("CHAP Failure from the controller")
            if time.monotonic() >= deadline:
                raise PeerError("no " + what)
            self.pump(min(0.5, deadline - time.monotonic()))

    def open(self, timeout=30.0):
        """LCP, CHAP both ways, IPCP; returns the controller's address."""
        deadline = time.monotonic() + timeout
        self.send_lcp_request()
        last = time.monotonic()
        while not (self.lcp_acked_ours and self.lcp_acked_theirs):
            if time.monotonic() >= deadline:
                raise PeerError("LCP did not open")
            self.pump(0.5)
            if not self.lcp_acked_ours and time.monotonic() - last > 3:
                self.send_lcp_request()  # the restart timer
                last = time.monotonic()
        self.log("LCP open")
        if self.challenge_them:
            self.send_challenge()
        self.wait(lambda: self.they_proved and (self.authenticated_us or not self.auth_by_them),
                  max(deadline - time.monotonic(), 1), "authentication")
        self.log("authenticated both ways")
        self.send_ipcp_request()
        last = time.monotonic()
        while not (self.ipcp_acked_ours and self.ipcp_acked_theirs):
            if time.monotonic() >= deadline:
                raise PeerError("IPCP did not open")
            self.pump(0.5)
            if not self.ipcp_acked_ours and time.monotonic() - last > 3:
                self.send_ipcp_request()
                last = time.monotonic()
        self.log("IPCP open: us", socket.inet_ntoa(self.own), "controller",
                 socket.inet_ntoa(self.controller))
        return self.controller

    def get_direct(self, message, timeout=5.0):
        self.responses = []
        self.send(SNMP, message)
        self.wait(lambda: self.responses, timeout, "SNMP response in a 0x00C1 frame")
        return self.responses[0]

    def get_udp(self, message, timeout=5.0, port=161, sport=40161):
        """A UDP datagram to the controller's address; its answer checked (RFC 791, 768)."""
        deadline = time.monotonic() + timeout
        while True:
            self.ip_packets = []
            self.send(IP, snmp.udp_packet(self.own, sport, self.controller, port, message,
                                          ident=random.randrange(65536)))
            end = min(deadline, time.monotonic() + 1.5)
            while time.monotonic() < end:
                self.pump(0.3)
                for packet in self.ip_packets:
                    parsed = snmp.parse_udp(packet)
                    if parsed is not None and parsed[3] == sport:
                        return parsed
            if time.monotonic() >= deadline:
                raise PeerError("no UDP answer")

    def echo(self, seconds, every=1.0):
        """Echo-Requests for a while; the number of requests and replies."""
        sent = 0
        self.echo_replies = 0
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.send_cp(LCP, ECHO_REQ, self.next_id(), struct.pack("!I", self.magic) + b"ping")
            sent += 1
            step = time.monotonic() + every
            while time.monotonic() < step:
                self.pump(max(step - time.monotonic(), 0.01))
        self.pump(1.0)
        return sent, self.echo_replies

    def terminate(self):
        try:
            self.send_cp(LCP, TERM_REQ, self.next_id())
            self.pump(1.0)
        except (PeerError, OSError):
            pass


def bridge(peer, command, device="ppp0"):
    """IP between the PPP link and a TUN device whose far end is the controller, while command
    runs (in this process's network namespace). The command's exit status."""
    def receive():
        peer.pump(0)
        packets = peer.ip_raw  # fragments as they came: the kernel joins them
        peer.ip_raw = []
        peer.ip_packets = []
        return packets
    return snmp.tun_bridge(peer.line.fd, lambda packet: peer.send(IP, packet), receive,
                           socket.inet_ntoa(peer.own), socket.inet_ntoa(peer.controller), command,
                           device)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--pty", help="the controller's uart0.pty path")
    where.add_argument("--tcp", help="HOST:PORT of a TCP server port with PPP over TCP")
    parser.add_argument("--name", default="central", help="our CHAP name")
    parser.add_argument("--secret", default="MAPLES", help="the CHAP secret")
    parser.add_argument("--own", default="10.0.9.9", help="our address (0.0.0.0: ask)")
    parser.add_argument("--community", default="quartermaster")
    parser.add_argument("--acfc", action="store_true", help="ask for address/control compression")
    parser.add_argument("--pfc", action="store_true", help="ask for protocol compression")
    parser.add_argument("--no-challenge", action="store_true", help="do not authenticate them")
    parser.add_argument("--udp", action="store_true", help="SNMP over UDP/IP, not in 0x00C1")
    parser.add_argument("--record", help="record the line in pppd's record-file format")
    parser.add_argument("--timeout", type=float, default=30.0)
    parser.add_argument("-v", "--verbose", action="store_true")
    parser.add_argument("action", choices=["get", "echo", "trap", "tun", "open"])
    parser.add_argument("argument", nargs="?", default="")
    args = parser.parse_args()
    line = Line(args.pty, args.tcp, args.record)
    peer = Peer(line, args.name, args.secret, args.own, args.acfc, args.pfc,
                not args.no_challenge, args.verbose)
    try:
        controller = peer.open(args.timeout)
        print("open: own", socket.inet_ntoa(peer.own), "controller", socket.inet_ntoa(controller))
        if args.action == "get":
            message = snmp.snmp_message("get", args.argument, community=args.community)
            if args.udp:
                body = peer.get_udp(message)[4]
            else:
                body = peer.get_direct(message)
            for oid, value in snmp.snmp_response(body)[2]:
                print(f"{oid} = {value!r}")
        elif args.action == "echo":
            sent, replies = peer.echo(float(args.argument or 10))
            print(f"echo: {sent} requests, {replies} replies")
            return 0 if replies == sent else 1
        elif args.action == "trap":
            peer.wait(lambda: peer.traps, float(args.argument or 30), "trap")
            community, enterprise, generic, specific, bindings = peer.traps[0]
            print(f"trap community={community} enterprise={enterprise} generic={generic} "
                  f"specific={specific}")
        elif args.action == "tun":
            return bridge(peer, args.argument)
        return 0
    except PeerError as error:
        print("ppp_peer:", error)
        return 1
    finally:
        peer.terminate()
        line.close()


if __name__ == "__main__":
    sys.exit(main())
