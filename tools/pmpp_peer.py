#!/usr/bin/python3
"""A PMPP peer for the controller's serial control port, written from RFC 1662's framing:
flags 0x7E, escapes 0x7D (octet XOR 0x20), the FCS-16 ("x-25": complemented, low octet first).
SNMP messages are built and read with pysnmp; IP packets (UDP) are built, joined from fragments
and checked here. A request answered with a pending trap (the controller's trap poll) prints the
Trap-PDU.

    pmpp_peer.py --pty /dev/pts/N get 1.3.6.1.2.1.1.1.0
    pmpp_peer.py --pty /dev/pts/N --address 63 --poll get 1.3.6.1.2.1.1.5.0
    pmpp_peer.py --pty /dev/pts/N set 1.3.6.1.2.1.1.5.0 'sign ~}'
    pmpp_peer.py --pty /dev/pts/N --ip get 1.3.6.1.2.1.1.3.0
    pmpp_peer.py --tcp 12000 get 1.3.6.1.2.1.1.1.0     (dmsc --uart0 tcp:12000)
    pmpp_peer.py --tcp 10161 get 1.3.6.1.2.1.1.1.0     (PMPP over TCP: Ethernet protocol 9)
    unshare -n pmpp_peer.py --pty /dev/pts/N tun 'snmpget -v1 -c quartermaster tcp:10.0.2.15 sysName.0'

As root in a network namespace of its own, tun bridges IP in 0x21 frames to a TUN device whose far
end is the controller, while the command runs.

The community is the controller's factory administrator community unless --community is given.
"""

import argparse
import fcntl
import os
import select
import socket
import struct
import subprocess
import sys
import termios
import time
import tty

import crcmod.predefined
from pyasn1.codec.ber import decoder, encoder
from pysnmp.proto import api

FLAG, ESCAPE = 0x7E, 0x7D
SNMP, IP = 0xC1, 0x21
FACTORY_COMMUNITY = "quartermaster"  # the controller's factory administrator community
fcs16 = crcmod.predefined.mkCrcFun("x-25")  # already complemented


def address_field(address, group=False):
    """One octet below 64 (bit 0 set), else two (bit 0 set on the second)."""
    g = 2 if group else 0
    if address < 64:
        return bytes([(address << 2) | g | 1])
    return bytes([((address << 2) & 0xFF) | g, ((address >> 6) << 1) | 1])


def escape(data):
    out = bytearray()
    for octet in data:
        if octet in (FLAG, ESCAPE):
            out += bytes([ESCAPE, octet ^ 0x20])
        else:
            out.append(octet)
    return bytes(out)


def frame(content):
    """Content (address field onwards) framed: flag, content and FCS escaped, flag."""
    return bytes([FLAG]) + escape(content + struct.pack("<H", fcs16(content))) + bytes([FLAG])


def info_frame(address, protocol, payload, control=0x13, group=False):
    return frame(address_field(address, group) + bytes([control, protocol]) + payload)


def poll_frame(address):
    return frame(address_field(address) + bytes([0x33, 0xE7]))


def unframe(stream):
    """(frames, rest): each frame's content with escapes undone, FCS checked and removed (None
    for a bad FCS); rest is what follows the last closing flag."""
    frames = []
    start = None
    i = 0
    last_end = 0
    while i < len(stream):
        if stream[i] == FLAG:
            if start is not None and i > start + 1:
                raw = stream[start + 1:i]
                data = bytearray()
                j = 0
                while j < len(raw):
                    if raw[j] == ESCAPE and j + 1 < len(raw):
                        data.append(raw[j + 1] ^ 0x20)
                        j += 2
                    else:
                        data.append(raw[j])
                        j += 1
                good = len(data) >= 2 and fcs16(bytes(data[:-2])) == struct.unpack(
                    "<H", bytes(data[-2:]))[0]
                frames.append(bytes(data[:-2]) if good else None)
                start = None
                last_end = i + 1
            else:
                start = i
        i += 1
    return frames, stream[last_end:] if start is None else stream[start:]


# SNMP with pysnmp.

def snmp_message(kind, oid, value=None, community=FACTORY_COMMUNITY, request_id=1):
    """A version-1 GET or SET; a GET of a list of names asks for each of them."""
    mod = api.protoModules[api.protoVersion1]
    pdu = mod.GetRequestPDU() if kind == "get" else mod.SetRequestPDU()
    mod.apiPDU.setDefaults(pdu)
    mod.apiPDU.setRequestID(pdu, request_id)
    if kind == "get":
        names = oid if isinstance(oid, (list, tuple)) else [oid]
        mod.apiPDU.setVarBinds(pdu, [(name, mod.Null("")) for name in names])
    elif isinstance(value, int):
        mod.apiPDU.setVarBinds(pdu, [(oid, mod.Integer(value))])
    else:
        octets = value if isinstance(value, bytes) else value.encode("latin-1")
        mod.apiPDU.setVarBinds(pdu, [(oid, mod.OctetString(octets))])
    message = mod.Message()
    mod.apiMessage.setDefaults(message)
    mod.apiMessage.setCommunity(message, community)
    mod.apiMessage.setPDU(message, pdu)
    return encoder.encode(message)


def shown_value(value):
    try:
        return value.asOctets()
    except AttributeError:
        return value.prettyPrint()


def snmp_response(data):
    """(request id, error status, [(oid text, value bytes or str)])."""
    mod = api.protoModules[api.protoVersion1]
    message, _ = decoder.decode(data, asn1Spec=mod.Message())
    pdu = mod.apiMessage.getPDU(message)
    bindings = [(oid.prettyPrint(), shown_value(value)) for oid, value in
                mod.apiPDU.getVarBinds(pdu)]
    return (int(mod.apiPDU.getRequestID(pdu)), int(mod.apiPDU.getErrorStatus(pdu)), bindings)


def snmp_trap(data):
    """(community, enterprise, generic, specific, [(oid text, value)]) of a version-1 Trap-PDU;
    None for any other message."""
    mod = api.protoModules[api.protoVersion1]
    message, _ = decoder.decode(data, asn1Spec=mod.Message())
    pdu = mod.apiMessage.getPDU(message)
    if not pdu.isSameTypeWith(mod.TrapPDU()):
        return None
    trap = mod.apiTrapPDU
    bindings = [(oid.prettyPrint(), shown_value(value)) for oid, value in trap.getVarBinds(pdu)]
    return (str(mod.apiMessage.getCommunity(message)), trap.getEnterprise(pdu).prettyPrint(),
            int(trap.getGenericTrap(pdu)), int(trap.getSpecificTrap(pdu)), bindings)


def show_message(body):
    """Prints a Trap-PDU (community, enterprise, types, variables) or a response's variables."""
    trap = snmp_trap(body)
    if trap is not None:
        community, enterprise, generic, specific, bindings = trap
        print(f"trap community={community} enterprise={enterprise} generic={generic} "
              f"specific={specific}")
        for oid, value in bindings:
            print(f"{oid} = {value!r}")
        return
    _, error, bindings = snmp_response(body)
    for oid, value in bindings:
        print(f"{oid} = {value!r}" + (f" (error {error})" if error else ""))


# IPv4 and UDP.

def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack(f"!{len(data) // 2}H", data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return total


def dotted(text):
    return bytes(int(part) for part in text.split("."))


def udp_packet(source, source_port, destination, port, payload, ident=1):
    length = 8 + len(payload)
    pseudo = source + destination + struct.pack("!BBH", 0, 17, length)
    udp = struct.pack("!HHHH", source_port, port, length, 0) + payload
    udp_sum = (~checksum(pseudo + udp)) & 0xFFFF or 0xFFFF
    udp = udp[:6] + struct.pack("!H", udp_sum) + udp[8:]
    header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + length, ident, 0, 64, 17, 0, source,
                         destination)
    header = header[:10] + struct.pack("!H", (~checksum(header)) & 0xFFFF) + header[12:]
    return header + udp


def parse_udp(packet):
    """(source, source port, destination, port, payload) with both checksums verified; None
    otherwise."""
    if len(packet) < 28 or packet[0] != 0x45 or packet[9] != 17:
        return None
    total = struct.unpack("!H", packet[2:4])[0]
    if total != len(packet) or checksum(packet[:20]) != 0xFFFF:
        return None
    source, destination = packet[12:16], packet[16:20]
    sport, dport, length, udp_sum = struct.unpack("!HHHH", packet[20:28])
    if length != total - 20:
        return None
    pseudo = source + destination + struct.pack("!BBH", 0, 17, length)
    if udp_sum != 0 and checksum(pseudo + packet[20:]) != 0xFFFF:
        return None
    return source, sport, destination, dport, packet[28:]


class Reassembly:
    """IPv4 fragments joined into their packets (RFC 791, 3.2): add() gives the whole packet
    once its last fragment is in (a packet that came whole at once), else None. The fragments of
    each packet are kept in fragments[identifier]."""

    def __init__(self):
        self.parts = {}
        self.fragments = {}

    def add(self, packet):
        if len(packet) < 20 or packet[0] != 0x45 or checksum(packet[:20]) != 0xFFFF:
            return None
        total, ident, flags = struct.unpack("!HHH", packet[2:8])
        if total != len(packet):
            return None
        if flags & 0x3FFF == 0:
            return packet
        key = (packet[12:20], ident, packet[9])
        self.fragments.setdefault(ident, []).append(packet)
        parts = self.parts.setdefault(key, {})
        parts[(flags & 0x1FFF) * 8] = (packet[20:], not flags & 0x2000, packet[:20])
        data = b""
        header = None
        for offset in sorted(parts):
            payload, last, head = parts[offset]
            if offset != len(data):
                return None
            header = header or head
            data += payload
            if last:
                del self.parts[key]
                header = bytearray(header)
                header[2:4] = struct.pack("!H", 20 + len(data))
                header[6:8] = b"\0\0"
                header[10:12] = b"\0\0"
                header[10:12] = struct.pack("!H", (~checksum(bytes(header))) & 0xFFFF)
                return bytes(header) + data
        return None


class Port:
    """The pseudo-terminal of the controller's serial control port, raw; or, with tcp_port, its
    TCP far end on 127.0.0.1 (dmsc --uart0 tcp:PORT)."""

    def __init__(self, path=None, tcp_port=None):
        self.socket = None
        if tcp_port is not None:
            self.socket = socket.create_connection(("127.0.0.1", tcp_port), timeout=5)
            self.socket.settimeout(None)  # plain blocking reads and writes on its descriptor
            self.fd = self.socket.fileno()
        else:
            self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
            tty.setraw(self.fd)
            attrs = termios.tcgetattr(self.fd)
            attrs[3] &= ~termios.ECHO
            termios.tcsetattr(self.fd, termios.TCSANOW, attrs)
        self.pending = b""

    def close(self):
        if self.socket is not None:
            self.socket.close()
        else:
            os.close(self.fd)

    def send(self, data):
        view = memoryview(data)
        while view:
            written = os.write(self.fd, view)
            view = view[written:]

    def drain(self, quiet=0.2):
        """Reads until the line has been quiet for a while; forgets it."""
        self.frames(timeout=quiet)

    def ready_frames(self):
        """The frames complete once what the line holds now is read (it is readable)."""
        try:
            self.pending += os.read(self.fd, 65536)
        except OSError:
            pass
        found, self.pending = unframe(self.pending)
        return found

    def frames(self, count=1, timeout=3.0):
        """Up to count frames (contents; None for a bad FCS) within the time-out."""
        got = []
        deadline = time.monotonic() + timeout
        while len(got) < count:
            found, self.pending = unframe(self.pending)
            got += found
            if len(got) >= count:
                break
            left = deadline - time.monotonic()
            if left <= 0:
                break
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    self.pending += os.read(self.fd, 4096)
                except OSError:
                    break
        return got


TUNSETIFF = 0x400454CA
IFF_TUN, IFF_NO_PI = 0x0001, 0x1000


def tun_bridge(line_fd, send, receive, own, controller, command, device):
    """IP between a link and a TUN device whose far end is the controller's address, while command
    runs (in this process's network namespace): send(packet) puts a packet from the device on the
    link, receive() gives the packets (or fragments: the kernel joins them) that came over the link
    once line_fd is readable. The command's exit status."""
    tun = os.open("/dev/net/tun", os.O_RDWR)
    fcntl.ioctl(tun, TUNSETIFF, struct.pack("16sH", device.encode(), IFF_TUN | IFF_NO_PI))
    for args in (["ip", "link", "set", "lo", "up"],
                 ["ip", "addr", "add", own, "peer", controller, "dev", device],
                 ["ip", "link", "set", device, "mtu", "1500", "up"]):
        subprocess.run(args, check=True)
    child = subprocess.Popen(command, shell=True)
    try:
        while child.poll() is None:
            ready, _, _ = select.select([tun, line_fd], [], [], 0.2)
            if tun in ready:
                packet = os.read(tun, 2048)
                if packet and packet[0] >> 4 == 4:
                    send(packet)
            if line_fd in ready:
                for packet in receive():
                    os.write(tun, packet)
    finally:
        os.close(tun)
    return child.returncode


def bridge(port, command, own, controller, address=1, device="pmpp0"):
    """tun_bridge over PMPP: each IP packet in a 0x21 frame to the station, and back."""
    def receive():
        packets = []
        for content in port.ready_frames():
            if content is None or len(content) < 4:
                continue
            head = 3 if content[0] & 1 else 4  # address field, control, protocol identifier
            if content[head - 1] == IP:
                packets.append(content[head:])
        return packets
    return tun_bridge(port.fd, lambda packet: port.send(info_frame(address, IP, packet)), receive,
                      own, controller, command, device)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    end = parser.add_mutually_exclusive_group(required=True)
    end.add_argument("--pty", help="the controller's uart0.pty path")
    end.add_argument("--tcp", type=int, metavar="PORT",
                     help="the controller's TCP far end on 127.0.0.1 (--uart0 tcp:PORT + offset), "
                     "or a TCP server port carrying PMPP (Ethernet protocol 9)")
    parser.add_argument("--address", type=int, default=1, help="address field (63: all)")
    parser.add_argument("--station", type=int, default=1, help="station polled with --poll")
    parser.add_argument("--group", action="store_true", help="group-addressed frame")
    parser.add_argument("--poll", action="store_true", help="poll the station for the reply")
    parser.add_argument("--community", default=FACTORY_COMMUNITY,
                        help=f"SNMP community (default {FACTORY_COMMUNITY})")
    parser.add_argument("--ip", action="store_true", help="SNMP over UDP in 0x21 frames")
    parser.add_argument("--own", default="10.0.9.9", help="this peer's IP address")
    parser.add_argument("--controller", default="10.0.2.15", help="the controller's address")
    parser.add_argument("kind", choices=["get", "set", "tun"])
    parser.add_argument("oid", metavar="OID|COMMAND", help="the object; for tun the command")
    parser.add_argument("value", nargs="?")
    args = parser.parse_args()
    port = Port(args.pty, args.tcp)
    if args.kind == "tun":
        try:
            return bridge(port, args.oid, args.own, args.controller, args.address)
        finally:
            port.close()
    message = snmp_message(args.kind, args.oid, args.value, args.community)
    try:
        if args.ip:
            packet = udp_packet(dotted(args.own), 40161, dotted(args.controller), 161, message)
            port.send(info_frame(args.address, IP, packet, group=args.group))
        else:
            port.send(info_frame(args.address, SNMP, message, group=args.group))
        if args.poll:
            time.sleep(0.3)
            port.send(poll_frame(args.station))
        joined = Reassembly()
        deadline = time.monotonic() + 5.0
        while time.monotonic() < deadline:
            frames = port.frames(timeout=max(deadline - time.monotonic(), 0))
            if not frames:
                break
            content = frames[0]
            if content is None:
                print("frame with a bad FCS")
                return 1
            body = content[3:] if content[0] & 1 else content[4:]
            if args.ip:
                whole = joined.add(body)
                if whole is None:
                    continue  # a fragment: the rest follows in the next frames
                parsed = parse_udp(whole)
                if parsed is None:
                    print("bad IP or UDP packet:", whole.hex())
                    return 1
                body = parsed[4]
            if not body:
                print("empty frame")
                return 1
            show_message(body)
            return 0
        print("no reply")
        return 1
    finally:
        port.close()


if __name__ == "__main__":
    sys.exit(main())
