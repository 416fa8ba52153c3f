#!/usr/bin/python3
"""A radio for the controller's serial control port in the RDI radio mode (CCP protocol 14),
written from the radio's record tables. SNMP messages travel as UDP datagrams in transfers: a
16-octet transfer header (EOT, five characters, the logical id, the count in four digits, CR),
acknowledged by 06 '0' LF CR; a compressed IP header (form 0: 10 octets, form 1: 11, form 2:
15), a UDP header and the payload, acknowledged by 06 '1' LF CR. The station answers with its
own transfer header (EOT "11002", the logical id, the fragment's size, CR) per fragment of at
most 488 payload octets; the radio acknowledges it with ACK0, the fragment with ACK1 and asks
for the next with ACK2 (06 '2' LF CR), or aborts with 06 'A' LF CR. Every fragment's UDP
checksum is verified here over the pseudo-header. SNMP is built and read with pysnmp.

    rdi_peer.py --pty /dev/pts/N get 1.3.6.1.2.1.1.1.0
    rdi_peer.py --pty /dev/pts/N --form 1 set 1.3.6.1.2.1.1.5.0 'sign'
    rdi_peer.py --pty /dev/pts/N --split 2 get 1.3.6.1.2.1.1.1.0   (two transfers)
    rdi_peer.py --pty /dev/pts/N listen 30     (prints what the station pushes: traps)

The community is the controller's factory administrator community unless --community is given;
--station is the controller's IP address (the IP header's destination).
"""

import argparse
import os
import select
import struct
import sys
import time

import pmpp_peer as snmp  # SNMP with pysnmp, the pseudo-terminal, the Internet checksum

EOT, ACK, LF, CR = 0x04, 0x06, 0x0A, 0x0D
ABORT = bytes([ACK, ord("A"), LF, CR])


def ack(digit):
    return bytes([ACK, ord("0") + digit, LF, CR])


def transfer_header(count, lid):
    return bytes([EOT]) + b"RADIO" + lid.encode() + b"%04d" % count + bytes([CR])


def ip_header(form, source, destination, echoed=17, ident=0, more=False, fragment=0):
    flags = (0x20 if more else 0) | ((fragment >> 8) & 0x1F)
    if form == 0:
        return bytes([0]) + struct.pack("!HBB", ident, flags, fragment & 0xFF) + source + \
            bytes([echoed])
    if form == 1:
        return bytes([0x45, 0x0B]) + source + destination + bytes([echoed])
    return bytes([0x45, 0x0F]) + source + destination + bytes([echoed]) + \
        struct.pack("!HBB", ident, flags, fragment & 0xFF)


def udp_header(source_port, port, payload):
    """The station does not check the radio's checksum; it is given all the same."""
    return struct.pack("!HHHH", source_port, port, 8 + len(payload), 0)


class Fragment:
    """One fragment the station sent: its form-2 IP header and UDP header, checked."""

    def __init__(self, data):
        if len(data) < 23 or data[0] != 0x10 or data[1] != 0x0F:
            raise ValueError("not a form-2 fragment: " + data[:23].hex())
        self.source, self.destination = data[2:6], data[6:10]
        self.echoed = data[10]
        self.ident = struct.unpack("!H", data[11:13])[0]
        self.more = bool(data[13] & 0x20)
        self.number = ((data[13] & 0x0F) << 8) | data[14]
        self.source_port, self.port, length, self.udp_sum = struct.unpack("!HHHH", data[15:23])
        if length != len(data) - 15:
            raise ValueError(f"UDP length {length} for {len(data) - 15} octets")
        pseudo = self.source + self.destination + struct.pack("!BBH", 0, 17, length)
        self.checksum_good = self.udp_sum != 0 and snmp.checksum(pseudo + data[15:]) == 0xFFFF
        self.payload = data[23:]


class Radio:
    """The radio's side of the exchange on the station's serial control port."""

    def __init__(self, port, lid="04021", own="10.0.2.2", station="10.0.2.15", own_port=5000,
                 timeout=5.0):
        self.port = port
        self.lid = lid
        self.own = snmp.dotted(own)
        self.station = snmp.dotted(station)
        self.own_port = own_port
        self.timeout = timeout
        self.pending = b""
        self.headers = []  # the station's transfer headers: (logical id, size)

    def read(self, count, timeout=None):
        """Exactly count octets, or what came before the time-out."""
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        while len(self.pending) < count:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            ready, _, _ = select.select([self.port.fd], [], [], left)
            if ready:
                try:
                    self.pending += os.read(self.port.fd, 4096)
                except OSError:
                    break
        got, self.pending = self.pending[:count], self.pending[count:]
        return got

    def quiet(self, seconds):
        """What the station sent within the time (nothing expected)."""
        got = self.read(1 << 16, seconds)
        return got

    def expect(self, record, what):
        got = self.read(len(record))
        if got != record:
            raise RuntimeError(f"{what}: expected {record.hex()}, got {got.hex()}")

    def send_transfer(self, counted):
        """Transfer header, ACK0, the counted octets, ACK1."""
        self.port.send(transfer_header(len(counted), self.lid))
        self.expect(ack(0), "ACK0 after the transfer header")
        self.port.send(counted)
        self.expect(ack(1), "ACK1 after the counted octets")

    def request(self, message, form=2, split=1, ident=0x0101, destination=None):
        """Sends an SNMP message in split transfers (the first in the given form, the
        following ones in form 0)."""
        destination = self.station if destination is None else destination
        size = -(-len(message) // split)
        parts = [message[i:i + size] for i in range(0, len(message), size)] or [b""]
        for number, part in enumerate(parts):
            more = number + 1 < len(parts)
            header = ip_header(form if number == 0 else 0, self.own, destination, ident=ident,
                               more=more, fragment=number)
            self.send_transfer(header + udp_header(self.own_port, 161, part) + part)

    def station_header(self, timeout=None):
        """The station's next transfer header: (logical id, size), or None."""
        data = self.read(16, timeout)
        if not data:
            return None
        if len(data) != 16 or data[0] != EOT or data[1:6] != b"11002" or data[15] != CR:
            raise RuntimeError("not a station transfer header: " + data.hex())
        return data[6:11].decode(), int(data[11:15])

    def fragment(self, size):
        data = self.read(size)
        if len(data) != size:
            raise RuntimeError(f"fragment of {len(data)} octets, announced {size}")
        return Fragment(data)

    def receive(self, first=None, timeout=None, abort_first=False, lose_ack1=False):
        """The station's message, fragment by fragment: (message, fragments). abort_first
        aborts the first fragment once (the station sends its transfer header again);
        lose_ack1 leaves the first ACK1 out until the station sends its header again."""
        header = first if first is not None else self.station_header(timeout)
        fragments = []
        while header is not None:
            self.headers.append(header)
            self.port.send(ack(0))
            fragment = self.fragment(header[1])
            if abort_first:
                abort_first = False
                self.port.send(ABORT)
                header = self.station_header()
                continue
            if lose_ack1:
                lose_ack1 = False
                header = self.station_header(3.0)
                continue
            fragments.append(fragment)
            self.port.send(ack(1))
            self.port.send(ack(2))
            if not fragment.more:
                break
            header = self.station_header()
        return b"".join(f.payload for f in fragments), fragments


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pty", required=True, help="the controller's uart0.pty path")
    parser.add_argument("--lid", default="04021", help="the radio's logical id (five digits)")
    parser.add_argument("--form", type=int, choices=[0, 1, 2], default=2,
                        help="IP header form of the request's first transfer")
    parser.add_argument("--split", type=int, default=1, help="transfers the request takes")
    parser.add_argument("--own", default="10.0.2.2", help="this radio's IP address")
    parser.add_argument("--station", default="10.0.2.15", help="the controller's address")
    parser.add_argument("--community", default=snmp.FACTORY_COMMUNITY,
                        help=f"SNMP community (default {snmp.FACTORY_COMMUNITY})")
    parser.add_argument("kind", choices=["get", "set", "listen"])
    parser.add_argument("oid", nargs="?")
    parser.add_argument("value", nargs="?")
    args = parser.parse_args()
    port = snmp.Port(args.pty)
    radio = Radio(port, args.lid, args.own, args.station)
    try:
        if args.kind == "listen":
            deadline = time.monotonic() + float(args.oid or 30)
            while time.monotonic() < deadline:
                message, fragments = radio.receive(timeout=deadline - time.monotonic())
                if fragments:
                    show(message, fragments, radio)
            return 0
        radio.request(snmp.snmp_message(args.kind, args.oid, args.value, args.community),
                      form=args.form, split=args.split)
        message, fragments = radio.receive()
        if not fragments:
            print("no response")
            return 1
        return show(message, fragments, radio)
    except (RuntimeError, ValueError) as error:
        print("radio:", error)
        return 1
    finally:
        port.close()


def show(message, fragments, radio):
    f = fragments[0]
    print(f"from {'.'.join(map(str, f.source))}:{f.source_port} to "
          f"{'.'.join(map(str, f.destination))}:{f.port}, logical id {radio.headers[-1][0]}, "
          f"{len(fragments)} fragment(s), checksums "
          f"{'good' if all(x.checksum_good for x in fragments) else 'BAD'}")
    snmp.show_message(message)
    return 0


if __name__ == "__main__":
    sys.exit(main())
