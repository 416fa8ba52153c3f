#!/usr/bin/env python3
"""The Ethernet path under mixed load: UDP managers setting and reading back their own string
object, TCP managers opening a connection per request, a MIB-II walker, malformed datagrams,
truncated streams, streams that are not SNMP and connections that never send (or stop halfway),
all at once on a fresh board. Afterwards
every port answers (UDP and TCP 161, TCP 14001; awaited up to ANSWER_WAIT), every TCP
manager got its share, every acknowledged value reads back, and the anonymous memory stayed
flat. Then full-size datagrams and the counters of what was answered.

    mixed_load.py DMSC [--seconds S] [--rounds N] [--port-offset N]
"""

import argparse
import os
import random
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "soak"))
import ethernet_load as load  # noqa: E402
import snmp_ber as ber  # noqa: E402
from dmsc_process import Controller, free_offset, status_kb  # noqa: E402

ADMIN = "quartermaster"
SNMP_PORT, SNMP_TCP_ALTERNATE = 161, 14001
SYS_UPTIME = "1.3.6.1.2.1.1.3.0"
SNMP_IN_PKTS = "1.3.6.1.2.1.11.1.0"
SNMP_OUT_PKTS = "1.3.6.1.2.1.11.2.0"
SNMP_IN_ASN_PARSE_ERRS = "1.3.6.1.2.1.11.6.0"
EVENT_CLASS_DESCRIPTION = "1.3.6.1.4.1.1206.4.2.6.4.6.1.4"
UDP_SETTERS, TCP_SETTERS = 5, 3
# How long the ports may take to answer after the load (a loaded host is slow), and one try.
ANSWER_WAIT = 30.0
TRY_WAIT = 5.0


def get(request_id, names, version=1):
    return ber.request(ber.GET, request_id, [(n, (ber.NULL, None)) for n in names], ADMIN,
                       version)


def set_string(request_id, name, value, version=1):
    return ber.request(ber.SET, request_id, [(name, (ber.OCTETS, value))], ADMIN, version)


def answer_of(data, request_id):
    """(error status, varbinds) of the response to request_id; None for anything else."""
    try:
        rid, status, _, varbinds = ber.response(data)
    except (ber.BerError, IndexError):
        return None
    return (status, varbinds) if rid == request_id else None


class UdpManager:
    def __init__(self, port, timeout=1.0):
        self.port = port
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.settimeout(timeout)

    def ask(self, message, request_id):
        self.sock.sendto(message, ("127.0.0.1", self.port))
        deadline = time.monotonic() + self.sock.gettimeout()
        while time.monotonic() < deadline:
            try:
                data = self.sock.recv(65536)
            except OSError:
                return None
            got = answer_of(data, request_id)
            if got is not None:
                return got
        return None

    def close(self):
        self.sock.close()


def ask_tcp(port, message, request_id, timeout=2.0):
    """One request on a connection of its own."""
    data = load.ask_tcp(port, message, timeout)
    return answer_of(data, request_id) if data else None


class Ledger:
    """Per object: the last acknowledged value and every value sent after it (an unanswered set
    may or may not have been applied)."""

    def __init__(self):
        self.acked = {}
        self.pending = {}
        self.history = {}  # every value sent, in order

    def sent(self, name, value):
        self.pending.setdefault(name, []).append(value)
        self.history.setdefault(name, []).append(value)

    def explain(self, name, value):
        """Where a value that should not read back comes from, for the failure message."""
        history = self.history.get(name, [])
        if value in history:
            back = len(history) - 1 - history[::-1].index(value)
            return f"the value sent {len(history) - back} sets before the last"
        for i, sent in enumerate(reversed(history)):
            if sent.startswith(value) or value.startswith(sent):
                return (f"{len(value)} octets against {len(sent)} of the value sent {i + 1} "
                        f"sets before the last")
        return f"{len(value)} octets never sent"

    def acknowledged(self, name, value):
        self.acked[name] = value
        self.pending[name] = []

    def readable(self, name):
        return ([self.acked[name]] if name in self.acked else []) + self.pending.get(name, [])


class Load:
    def __init__(self, offset, seconds, seed):
        self.offset = offset
        self.stop_at = time.monotonic() + seconds
        self.rng = random.Random(seed)
        self.ledger = Ledger()
        self.lock = threading.Lock()
        self.trips = {}  # client -> answered round trips
        self.unanswered = {}
        self.wrong = []

    def count(self, client, answered):
        with self.lock:
            table = self.trips if answered else self.unanswered
            table[client] = table.get(client, 0) + 1

    def setter(self, client, index, ask, seed):
        rng = random.Random(seed)
        name = f"{EVENT_CLASS_DESCRIPTION}.{index}"
        request_id = index * 1000000
        while time.monotonic() < self.stop_at:
            value = bytes(rng.randrange(0x20, 0x7F) for _ in range(rng.randint(1, 310)))
            version = rng.randrange(2)
            request_id += 1
            with self.lock:
                self.ledger.sent(name, value)
            got = ask(set_string(request_id, name, value, version), request_id)
            self.count(client, got is not None)
            if got is None:
                continue
            if got[0] == 0:
                with self.lock:
                    self.ledger.acknowledged(name, value)
            request_id += 1
            got = ask(get(request_id, [name], version), request_id)
            self.count(client, got is not None)
            if got is not None and got[0] == 0 and got[1][0][2] not in self.ledger.readable(name):
                with self.lock:
                    self.wrong.append((client, name[-2:], got[1][0][2][:12],
                                       self.ledger.explain(name, got[1][0][2]),
                                       len(self.ledger.readable(name))))

    def walker(self):
        manager = UdpManager(self.offset + SNMP_PORT)
        stop = threading.Event()
        threading.Timer(max(0.0, self.stop_at - time.monotonic()), stop.set).start()
        load.walk_mib2(manager.ask, ADMIN, stop, lambda answered: self.count("walker", answered))
        manager.close()

    def vandal(self):
        """Malformed datagrams; streams cut short or not SNMP, connections that never send."""
        rng = random.Random(7)
        stop = threading.Event()
        streams = threading.Thread(target=load.bad_streams, args=(
            (self.offset + SNMP_PORT, self.offset + SNMP_TCP_ALTERNATE), ADMIN,
            random.Random(8), stop))
        streams.start()
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
            while time.monotonic() < self.stop_at:
                datagram = rng.choice(load.BROKEN + [os.urandom(rng.randint(1, 400))])
                udp.sendto(datagram, ("127.0.0.1", self.offset + SNMP_PORT))
                time.sleep(0.1)
        stop.set()
        streams.join()

    def run(self):
        threads = []
        udp_port, tcp_port = self.offset + SNMP_PORT, self.offset + SNMP_PORT
        for i in range(UDP_SETTERS):
            manager = UdpManager(udp_port)
            threads.append(threading.Thread(
                target=self.setter, args=(f"udp{i}", i + 1, manager.ask, self.rng.random())))
        for i in range(TCP_SETTERS):
            def ask(message, request_id):
                return ask_tcp(tcp_port, message, request_id)
            threads.append(threading.Thread(
                target=self.setter,
                args=(f"tcp{i}", UDP_SETTERS + i + 1, ask, self.rng.random())))
        threads.append(threading.Thread(target=self.walker))
        threads.append(threading.Thread(target=self.vandal))
        for t in threads:
            t.start()
        for t in threads:
            t.join()


def counters(port, names):
    manager = UdpManager(port, timeout=2.0)
    try:
        got = manager.ask(get(42, names), 42)
    finally:
        manager.close()
    assert got is not None and got[0] == 0, f"counters: {got}"
    return [v for _, _, v in got[1]]


def answered_everywhere(offset):
    """The ports of UDP and TCP 161 and TCP 14001 that have not answered within ANSWER_WAIT."""
    deadline = time.monotonic() + ANSWER_WAIT
    missing = {"udp 161", "tcp 161", "tcp 14001"}
    while missing and time.monotonic() < deadline:
        if "udp 161" in missing:
            manager = UdpManager(offset + SNMP_PORT, timeout=TRY_WAIT)
            if manager.ask(get(9, [SYS_UPTIME]), 9):
                missing.discard("udp 161")
            manager.close()
        for label, port in (("tcp 161", SNMP_PORT), ("tcp 14001", SNMP_TCP_ALTERNATE)):
            if label in missing and ask_tcp(offset + port, get(10, [SYS_UPTIME]), 10, TRY_WAIT):
                missing.discard(label)
    return missing


def net_snmp(tool, target, *args):
    cmd = [tool, "-v2c", "-c", ADMIN, "-m", "", "-On", "-Oqv", "-t", "2", "-r", "1", target,
           *args]
    done = subprocess.run(cmd, capture_output=True, text=True, timeout=60)
    return done.returncode, (done.stdout + done.stderr).strip()


def check_round(exe, seconds, round_number, offset=0):
    offset = offset or free_offset()
    with tempfile.TemporaryDirectory(prefix="dms_mixed_") as board:
        controller = Controller(exe, board, "--port-offset", str(offset))
        controller.drain()
        try:
            udp = UdpManager(offset + SNMP_PORT, timeout=0.5)
            deadline = time.monotonic() + 40
            while udp.ask(get(1, [SYS_UPTIME]), 1) is None:
                assert time.monotonic() < deadline, "no SNMP answer over UDP"
            udp.close()
            memory_before = status_kb(controller.proc.pid, "RssAnon")
            load = Load(offset, seconds, round_number)
            load.run()
            for i in range(50):
                assert ask_tcp(offset + SNMP_PORT, get(100 + i, [SYS_UPTIME]), 100 + i,
                               ANSWER_WAIT), f"sequential TCP connection {i} not answered"
            missing = answered_everywhere(offset)
            assert not missing, (f"round {round_number}: no answer {ANSWER_WAIT:.0f} s after "
                                 f"the load: {sorted(missing)}")

            udp_trips = [n for c, n in load.trips.items() if c.startswith("udp")]
            tcp_trips = [load.trips.get(f"tcp{i}", 0) for i in range(TCP_SETTERS)]
            assert len(udp_trips) == UDP_SETTERS and min(tcp_trips) * 10 >= max(udp_trips), \
                f"TCP starved: {load.trips}"
            assert not load.wrong, f"read back a value never set: {load.wrong[:3]}"
            for name in load.ledger.pending:
                rc, out = net_snmp("snmpget", f"udp:127.0.0.1:{offset + SNMP_PORT}",
                                   "-Ox", name)
                # net-snmp quotes the hexadecimal form of some values.
                text = out.strip().strip('"').replace(" ", "").replace("\n", "")
                try:
                    value = bytes.fromhex(text) if rc == 0 else None
                except ValueError:
                    raise AssertionError(f"{name}: snmpget said {out!r}")
                assert value in load.ledger.readable(name), \
                    f"{name}: reads {out[:40]!r}, acknowledged {load.ledger.acked.get(name)!r:.40}"
            memory_after = status_kb(controller.proc.pid, "RssAnon")
            assert memory_after < memory_before + 4096, \
                f"anonymous memory {memory_before} kB -> {memory_after} kB"
            print(f"round {round_number}: {seconds} s, round trips {load.trips}, "
                  f"unanswered {load.unanswered}, RssAnon {memory_before} -> {memory_after} kB")
            if round_number == 0:
                check_full_size(offset)
        except AssertionError:
            sys.stdout.write(controller.tail[-3000:].decode(errors="replace"))
            raise
        finally:
            controller.kill()


def padded_get(request_id, total):
    """A GET of sysUpTime whose message is `total` octets long: the varbind carries a value
    (which a GET ignores) of the right length."""
    for pad in range(total):
        varbind = ber.tlv(ber.SEQUENCE, ber.encode_oid(SYS_UPTIME) + ber.tlv(ber.OCTETS, b"p" * pad))
        pdu = ber.tlv(ber.GET, ber.encode_int(request_id) + ber.encode_int(0) +
                      ber.encode_int(0) + ber.tlv(ber.SEQUENCE, varbind))
        message = ber.tlv(ber.SEQUENCE, ber.encode_int(1) + ber.tlv(ber.OCTETS, ADMIN.encode()) +
                          pdu)
        if len(message) >= total:
            return message
    raise AssertionError(total)


def check_full_size(offset):
    """Datagrams up to 2,004 octets (2,000 content octets) are answered, 2,005 dropped and
    counted; every answer on UDP and TCP counts snmpOutPkts; over TCP 2,004 octets are
    answered and 2,005 end the connection."""
    port = offset + SNMP_PORT
    manager = UdpManager(port, timeout=2.0)
    try:
        for total, answered in ((1569, True), (2004, True), (2005, False)):
            message = padded_get(total, total)
            assert len(message) == total, (total, len(message))
            before = counters(port, [SNMP_IN_ASN_PARSE_ERRS])[0]
            got = manager.ask(message, total)
            after = counters(port, [SNMP_IN_ASN_PARSE_ERRS])[0]
            assert (got is not None) == answered, f"datagram of {total} octets: {got}"
            assert answered or after == before + 1, f"{total} octets: parse errors {before}->{after}"

        out_before = counters(port, [SNMP_OUT_PKTS])[0]
        assert manager.ask(get(60, [SYS_UPTIME]), 60) is not None
        assert ask_tcp(port, get(61, [SYS_UPTIME]), 61) is not None
        out_after = counters(port, [SNMP_OUT_PKTS])[0]
        # The two answers, and the answer that carried out_before.
        assert out_after == out_before + 3, f"snmpOutPkts {out_before} -> {out_after}"
    finally:
        manager.close()

    # Over TCP the same cap: 2,000 content octets answered; a message announcing more ends
    # its connection, and the next connection is answered.
    assert ask_tcp(port, padded_get(2004, 2004), 2004, 5) is not None, "2,004 octets over TCP"
    got = ask_tcp(port, padded_get(2005, 2005), 2005, 5)
    assert got is None, f"2,005 octets over TCP: {got!r:.80}"
    assert ask_tcp(port, get(65, [SYS_UPTIME]), 65) is not None, "TCP after the refusal"
    print("full size: 1,569 and 2,004 octets answered over UDP and TCP, 2,005 dropped and "
          "counted; snmpOutPkts per answer")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dmsc")
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--port-offset", type=int, default=0, help="default: a free one")
    args = parser.parse_args()
    for round_number in range(args.rounds):
        check_round(args.dmsc, args.seconds, round_number, args.port_offset)
    return 0


if __name__ == "__main__":
    sys.exit(main())
