#!/usr/bin/python3
"""SNMP of any size over the serial control port's pseudo-terminal, with the project's own peers
(tools/ppp_peer.py from RFC 1661, 1662, 1994 and 1332; tools/pmpp_peer.py), against the same
request answered over Ethernet UDP:

PPP (protocol 4): a CHAP Response under another identifier than the Challenge's gets Failure; a
peer that Configure-Rejects the ACCM option never sees it asked for again, and LCP opens; with an
MRU of 1000, a response of more than 2,500 octets comes over UDP as IP fragments in 0x0021 frames
of at most 1000 octets and joins to the Ethernet answer; a packet whose IP total length claims more
than its frame, or whose IP header checksum is wrong, sent before ten good GETs, loses only itself;
a 0x00C1 answer never goes above the MRU (one that would is answered tooBig). As root, net-snmp's
snmpwalk of the sign's subtree through a TUN device bridged to the link (in a network namespace of
its own) ends cleanly.

PMPP (the port's default): the same large response over IP in 0x21 frames, and the same bad
packets, each followed by ten GETs.

Each bad packet counts once in MIB-II's ipInHdrErrors and every packet sent over the link once in
ipInReceives, both read with net-snmp over Ethernet (whose own packets the ip group does not
count).

    link_ip_sizes.py DMSC FLASHDUMP
"""
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tools"))
import pmpp_peer  # noqa: E402
import ppp_peer  # noqa: E402
from dmsc_process import free_offset, net_snmp  # noqa: E402
from ppp_link import board_with, check, failures, start, tun_usable  # noqa: E402

SYS_DESCR = "1.3.6.1.2.1.1.1.0"
IP_IN_RECEIVES = "1.3.6.1.2.1.4.3.0"
IP_IN_HDR_ERRORS = "1.3.6.1.2.1.4.4.0"
COMMUNITY = "quartermaster"
LARGE = [SYS_DESCR] * 35  # 35 x the 59-character sysDescr: about 2,600 octets
MRU = 1000
SIGN_SUBTREE = "1.3.6.1.4.1.1206.4.2.3"  # dms
PEER = os.path.join(here, "..", "..", "tools", "ppp_peer.py")
OWN, CONTROLLER = pmpp_peer.dotted("10.0.9.9"), pmpp_peer.dotted("10.0.2.15")


def get(oids, request_id):
    return pmpp_peer.snmp_message("get", oids, community=COMMUNITY, request_id=request_id)


def ethernet_answer(offset, message, timeout=40):
    """The controller's answer to message over Ethernet UDP (once its network is up)."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.settimeout(1.0)
    deadline = time.monotonic() + timeout
    try:
        while time.monotonic() < deadline:
            sock.sendto(message, ("127.0.0.1", 161 + offset))
            try:
                return sock.recv(65535)
            except socket.timeout:
                pass
    finally:
        sock.close()
    return None


def ip_counters(offset):
    """(ipInReceives, ipInHdrErrors) over Ethernet, or None."""
    rc, out = net_snmp("snmpget", 161 + offset, IP_IN_RECEIVES, IP_IN_HDR_ERRORS)
    values = out.split()
    if rc != 0 or len(values) != 2 or not all(v.isdigit() for v in values):
        return None
    return int(values[0]), int(values[1])


def short_claiming(packet, more=40):
    """The packet with its IP total length claiming more octets than it has (checksum right)."""
    bad = bytearray(packet)
    bad[2:4] = struct.pack("!H", len(packet) + more)
    bad[10:12] = b"\0\0"
    bad[10:12] = struct.pack("!H", (~pmpp_peer.checksum(bytes(bad[:20]))) & 0xFFFF)
    return bytes(bad)


def bad_checksum(packet):
    """The packet with its IP header checksum wrong (its length right)."""
    bad = bytearray(packet)
    bad[10] ^= 0x5A
    return bytes(bad)


def answered_ids(datagrams):
    return sorted(pmpp_peer.snmp_response(d[4])[0] for d in datagrams if d[3] == 40161)


def bad_packet_rounds(offset, link, exchange, own, controller, first_id):
    """Each bad packet, then ten GETs, through exchange (the packets, the answers it waits for;
    the ids answered): only the ten are answered, ipInHdrErrors grows by one and ipInReceives by
    the eleven packets."""
    rounds = [("a short-claiming packet", short_claiming),
              ("a packet with a bad header checksum", bad_checksum)]
    for n, (what, spoil) in enumerate(rounds):
        base = first_id + 20 * n
        ids = list(range(base + 1, base + 11))
        packets = [spoil(pmpp_peer.udp_packet(own, 40161, controller, 161, get(SYS_DESCR, base),
                                              ident=base))]
        packets += [pmpp_peer.udp_packet(own, 40161, controller, 161, get(SYS_DESCR, i), ident=i)
                    for i in ids]
        before = ip_counters(offset)
        got = exchange(packets, len(ids))
        after = ip_counters(offset)
        check(got == ids, f"{what} loses only itself over {link} (answered: {got})")
        check(before is not None and after is not None and after[1] == before[1] + 1,
              f"it counts once in ipInHdrErrors ({before} before, {after} after)")
        check(before is not None and after is not None and after[0] == before[0] + len(packets),
              f"ipInReceives grows by the {len(packets)} packets sent ({before} before, "
              f"{after} after)")


def ppp_part(exe, flashdump):
    board = board_with(flashdump, ["brenCommConfigProtocol[0][0000]:XXXX,4"])
    offset = free_offset()
    ctl = start(exe, board, offset)
    try:
        with open(os.path.join(board, "uart0.pty")) as f:
            pty = f.read().strip()

        # CHAP: the right digest, but for another identifier than the Challenge's.
        line = ppp_peer.Line(pty=pty)
        peer = ppp_peer.Peer(line, response_id_shift=1)
        try:
            peer.open(20)
        except ppp_peer.PeerError:
            pass
        check(peer.failure and not peer.ipcp_acked_ours,
              "a CHAP Response with another identifier than the Challenge's gets Failure")
        peer.terminate()
        line.close()

        # A strict peer: ACCM rejected, MRU 1000.
        line = ppp_peer.Line(pty=pty)
        peer = ppp_peer.Peer(line, reject_accm=True, mru=MRU)
        try:
            peer.open(40)
        except ppp_peer.PeerError as error:
            check(False, f"LCP opens with a peer that rejects ACCM ({error})")
            return

        def has_accm(options):
            i = 0
            while i + 2 <= len(options) and options[i + 1] >= 2:
                if options[i] == 2:
                    return True
                i += options[i + 1]
            return False
        asked = [has_accm(options) for options in peer.their_requests]
        check(bool(asked) and asked[0] and not any(asked[1:]) and len(asked) <= 3,
              f"ACCM is not asked for again after its Reject (requests: {asked})")

        reference = ethernet_answer(offset, get(LARGE, 51))
        check(reference is not None and len(reference) > 2500,
              f"Ethernet answers the large GET ({len(reference or b'')} octets)")

        # The large response over UDP: fragments within the MRU that join to the same message.
        peer.ip_raw = []
        peer.frame_sizes = []
        try:
            datagram = peer.get_udp(get(LARGE, 51), timeout=30)
        except ppp_peer.PeerError:
            datagram = None
        check(datagram is not None and datagram[4] == reference,
              "a response of more than 2,500 octets over PPP/UDP joins to the Ethernet answer")
        check(len(peer.ip_raw) >= 3 and
              all(size <= MRU for protocol, size in peer.frame_sizes if protocol == ppp_peer.IP),
              f"it came in {len(peer.ip_raw)} IP fragments, each frame within the MRU")

        # Bad packets, each before ten GETs sent at once.
        def ppp_exchange(packets, want):
            peer.ip_packets = []
            for packet in packets:
                peer.send(ppp_peer.IP, packet)
            deadline = time.monotonic() + 15
            got = []
            while len(got) < want and time.monotonic() < deadline:
                peer.pump(0.5)
                got = answered_ids(filter(None, map(pmpp_peer.parse_udp, peer.ip_packets)))
            peer.pump(1.0)
            return answered_ids(filter(None, map(pmpp_peer.parse_udp, peer.ip_packets)))
        bad_packet_rounds(offset, "PPP", ppp_exchange, peer.own, peer.controller, 300)

        # 0x00C1: the large answer does not fit the MRU and is answered tooBig; a small one fits.
        peer.frame_sizes = []
        request_id, error, bindings = pmpp_peer.snmp_response(peer.get_direct(get(LARGE, 61)))
        check(request_id == 61 and error == 1 and not bindings,
              "a 0x00C1 answer above the MRU is tooBig")
        request_id, error, bindings = pmpp_peer.snmp_response(peer.get_direct(get(LARGE[:5], 62)))
        check(request_id == 62 and error == 0 and len(bindings) == 5,
              "a 0x00C1 answer within the MRU is answered")
        sizes = [size for protocol, size in peer.frame_sizes if protocol in (ppp_peer.SNMP, 0xC1)]
        check(sizes and max(sizes) <= MRU, f"no 0x00C1 frame above the MRU ({sizes})")
        peer.terminate()
        line.close()

        # As root: net-snmp walks the sign's subtree through a TUN device bridged to the link.
        if tun_usable():
            walk = ("snmpwalk -v2c -c quartermaster -m '' -On -t 5 -r 2 10.0.2.15 "
                    + SIGN_SUBTREE)
            done = subprocess.run(["unshare", "-n", sys.executable, PEER, "--pty", pty, "tun",
                                   walk], capture_output=True, text=True, timeout=400)
            lines = [text for text in done.stdout.splitlines() if text.startswith(".1.3.6")]
            check(done.returncode == 0 and len(lines) > 100 and not done.stderr.strip(),
                  f"snmpwalk of the sign subtree over the link ends cleanly ({len(lines)} lines)")
            if done.returncode != 0 or done.stderr.strip():
                print(done.stdout[-2000:], done.stderr[-2000:])
        else:
            print("skipped: the TUN walk needs root, /dev/net/tun, unshare -n and net-snmp")
    finally:
        ctl.kill()
        shutil.rmtree(board, ignore_errors=True)


def pmpp_part(exe):
    board = tempfile.mkdtemp(prefix="dms-ipsizes-e2e-")
    offset = free_offset()
    ctl = start(exe, board, offset)
    try:
        with open(os.path.join(board, "uart0.pty")) as f:
            port = pmpp_peer.Port(f.read().strip())
        reference = ethernet_answer(offset, get(LARGE, 71))

        def udp_exchange(packets, want, timeout):
            """Sends the packets in 0x21 frames; the datagrams answered within the time-out."""
            for packet in packets:
                port.send(pmpp_peer.info_frame(1, pmpp_peer.IP, packet))
            joined = pmpp_peer.Reassembly()
            datagrams = []
            frames = 0
            deadline = time.monotonic() + timeout
            while len(datagrams) < want and time.monotonic() < deadline:
                for content in port.frames(timeout=0.5):
                    if content is None or content[:3] != bytes([0x05, 0x13, 0x21]):
                        continue
                    frames += 1
                    whole = joined.add(content[3:])
                    parsed = pmpp_peer.parse_udp(whole) if whole else None
                    if parsed is not None:
                        datagrams.append(parsed)
            return datagrams, frames

        # The IP instance comes up with the network: the first GET waits for it.
        datagrams = []
        deadline = time.monotonic() + 30
        while not datagrams and time.monotonic() < deadline:
            datagrams, _ = udp_exchange([pmpp_peer.udp_packet(OWN, 40161, CONTROLLER, 161,
                                                              get(SYS_DESCR, 70))], 1, 1.0)
        check(bool(datagrams), "PMPP/IP answers")
        datagrams, frames = udp_exchange([pmpp_peer.udp_packet(OWN, 40161, CONTROLLER, 161,
                                                               get(LARGE, 71))], 1, 10.0)
        check(reference is not None and len(datagrams) == 1 and datagrams[0][4] == reference
              and frames >= 2,
              f"a response of more than 2,500 octets over PMPP/IP comes in {frames} fragments "
              "and joins to the Ethernet answer")

        def pmpp_exchange(packets, want):
            # The whole time-out, so that an answer to the bad packet would be seen.
            datagrams, _ = udp_exchange(packets, want + 1, 10.0)
            return answered_ids(datagrams)
        bad_packet_rounds(offset, "PMPP", pmpp_exchange, OWN, CONTROLLER, 400)
        port.close()
    finally:
        ctl.kill()
        shutil.rmtree(board, ignore_errors=True)


def main():
    exe, flashdump = sys.argv[1], sys.argv[2]
    ppp_part(exe, flashdump)
    pmpp_part(exe)
    print("FAILED:", failures if failures else "none")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
