"""Load on the controller's Ethernet port shared by the soak's flood and the mixed-load test: SNMP
over TCP with a connection per request, a MIB-II walker, and bad input on the TCP ports (streams
cut short, streams that are not SNMP, connections that never send or stop halfway)."""

import socket
import time

import snmp_ber as ber

MIB2 = "1.3.6.1.2.1"
SYS_UPTIME = "1.3.6.1.2.1.1.3.0"
# Starts of messages no agent can take: a length of 2^31, a length cut short, a bare SEQUENCE,
# a SEQUENCE of zeros.
BROKEN = [b"\x30\x84\x7f\xff\xff\xff", b"\x30\x82\x07", b"\x30", b"\x30\x10" + b"\0" * 16]


def read_message(sock):
    """One BER message from a stream; None when the stream ends first."""
    data = b""
    while True:
        if len(data) >= 2:
            first = data[1]
            head = 2 if first < 0x80 else 2 + (first & 0x7F)
            if len(data) >= head:
                length = first if first < 0x80 else int.from_bytes(data[2:head], "big")
                if len(data) >= head + length:
                    return data[: head + length]
        chunk = sock.recv(65536)
        if not chunk:
            return None
        data += chunk


def ask_tcp(port, message, timeout=2.0):
    """The first message that comes back on a connection of the request's own; None when the
    connection fails or ends without one."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.settimeout(timeout)
            s.sendall(message)
            return read_message(s)
    except OSError:
        return None


def walk_mib2(ask, community, stop, count):
    """Get-next through MIB-II and around again until stop is set; ask(message, request id)
    gives (error status, varbinds) or None, count(answered) is told of every request."""
    name, request_id = MIB2, 0
    while not stop.is_set():
        request_id += 1
        message = ber.request(ber.GETNEXT, request_id, [(name, (ber.NULL, None))], community)
        got = ask(message, request_id)
        count(got is not None)
        if got is None:
            continue
        next_name = got[1][0][0] if got[0] == 0 and got[1] else ""
        name = next_name if next_name.startswith(MIB2 + ".") else MIB2


def bad_streams(ports, community, rng, stop, pause=0.2, held=3):
    """Connections to the TCP ports that bring no whole message until stop is set: cut short and
    closed, not SNMP, or left open without a word or halfway through a message (at most `held`
    open at a time, now and then one closed). Returns the number of connections made."""
    idle = []
    made = 0
    request = ber.request(ber.GET, 5, [(SYS_UPTIME, (ber.NULL, None))], community)
    while not stop.is_set():
        try:
            s = socket.create_connection(("127.0.0.1", rng.choice(ports)), timeout=1)
            made += 1
            kind = rng.randrange(4)
            if kind < 2 and len(idle) < held:
                if kind == 1:
                    s.sendall(request[: rng.randint(1, len(request) - 1)])
                idle.append(s)
            else:
                s.sendall(rng.choice(BROKEN) if kind == 2 else
                          request[: rng.randint(1, len(request) - 1)])
                s.close()
        except OSError:
            pass
        if len(idle) == held and rng.randrange(10) == 0:
            idle.pop(0).close()
        time.sleep(pause)
    for s in idle:
        s.close()
    return made
