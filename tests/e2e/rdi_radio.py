#!/usr/bin/python3
"""The serial control port of dmsc in the RDI radio mode (CCP protocol 14), driven over its
pseudo-terminal by the independent radio tools/rdi_peer.py (records from the radio's tables, SNMP
from pysnmp, every UDP checksum verified over the pseudo-header): the port goes to 9600 baud and
handshake 2; GET and SET through each IP header form; a response of several fragments joined by
the radio; an abort and a lost acknowledgement retried; a request split over two transfers
answered once; transfers refused (a count above 512, another destination, random octets) with
the link answering after them; after a restart the warm-start traps pushed with the station's
logical id to the central system's address and trap port."""
import os
import random
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import pmpp_peer  # noqa: E402
import rdi_peer  # noqa: E402
from dmsc_process import Controller, free_offset, net_snmp  # noqa: E402
from pyasn1.codec.ber import encoder  # noqa: E402
from pysnmp.proto import api  # noqa: E402

BREN = "1.3.6.1.4.1.1206.3.47.2"
SPLIT = BREN + ".8.0"
LID, ACK2, RETRIES = BREN + ".17.3.0", BREN + ".17.4.0", BREN + ".17.5.0"
PORT_ENTRY = BREN + ".17.2.1."  # .2 handshake, .3 protocol, .4 traps, .6 speed; .1 the CCP port
COMMAND = BREN + ".17.6.0"
REMOTE_ADDRESS, REMOTE_PORT = BREN + ".21.1.0", BREN + ".21.2.0"
TRAPS_GENERIC, TRAPS_ENTERPRISE = BREN + ".16.1.0", BREN + ".16.2.0"
SW_RESET = "1.3.6.1.4.1.1206.4.2.3.6.2.0"
SYS_DESCR, SYS_CONTACT = "1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.4.0"
RADIO_LID = "00777"
STATION_LID = 4021
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def snmp_set(port, *args):
    rc, out = net_snmp("snmpset", port, *args)
    check(rc == 0, "set " + " ".join(args[::3]))


def snmp_get(port, oid):
    rc, out = net_snmp("snmpget", port, oid)
    return out if rc == 0 else None


def get_many(oid, count, request_id):
    """One GET of the same object count times (a response of several fragments)."""
    mod = api.protoModules[api.protoVersion1]
    pdu = mod.GetRequestPDU()
    mod.apiPDU.setDefaults(pdu)
    mod.apiPDU.setRequestID(pdu, request_id)
    mod.apiPDU.setVarBinds(pdu, [(oid, mod.Null(""))] * count)
    message = mod.Message()
    mod.apiMessage.setDefaults(message)
    mod.apiMessage.setCommunity(message, pmpp_peer.FACTORY_COMMUNITY)
    mod.apiMessage.setPDU(message, pdu)
    return encoder.encode(message)


def open_radio(board):
    with open(os.path.join(board, "uart0.pty")) as f:
        port = pmpp_peer.Port(f.read().strip())
    return port, rdi_peer.Radio(port, lid=RADIO_LID)


def answered(radio, message, what, **options):
    """Sends a request; the response's (request id, error, bindings) and fragments, checked
    for the station's addressing."""
    try:
        radio.request(message, **options)
        body, fragments = radio.receive()
    except RuntimeError as error:
        check(False, f"{what}: {error}")
        return None, []
    if not fragments:
        check(False, f"{what}: no response")
        return None, []
    first = fragments[0]
    check(radio.headers[-1][0] == RADIO_LID and
          all(f.checksum_good for f in fragments) and
          (first.source, first.source_port) == (bytes([10, 0, 2, 15]), 161) and
          (first.destination, first.port) == (bytes([10, 0, 2, 2]), 5000),
          f"{what}: from 10.0.2.15:161 to the radio's 10.0.2.2:5000 with its logical id, "
          "checksums good")
    return pmpp_peer.snmp_response(body), fragments


def exchanges(radio):
    get = pmpp_peer.snmp_message("get", SYS_DESCR, request_id=11)
    for form in (2, 1, 0):
        response, _ = answered(radio, get, f"GET, IP header form {form}", form=form)
        check(response is not None and response[0] == 11 and response[1] == 0 and
              response[2][0][1].startswith(b"Brennovask"), f"form {form}: sysDescr")

    value = b"radio ~}\x04\x06 operator"  # EOT and ACK inside a message are data
    response, _ = answered(radio, pmpp_peer.snmp_message("set", SYS_CONTACT, value,
                                                         request_id=12), "SET")
    check(response is not None and response[1] == 0, "SET answered noError")
    response, _ = answered(radio, pmpp_peer.snmp_message("get", SYS_CONTACT, request_id=13),
                           "GET after SET")
    check(response is not None and response[2][0][1] == value, "the value set reads back")

    response, fragments = answered(radio, get_many(SYS_DESCR, 20, 14), "20 varbinds")
    n = len(fragments)
    check(n >= 3 and [f.more for f in fragments] == [True] * (n - 1) + [False] and
          [f.number for f in fragments] == list(range(n)) and
          all(len(f.payload) == 488 for f in fragments[:-1]) and
          0 < len(fragments[-1].payload) <= 488,
          f"a response of {n} fragments of 488 octets and the rest, numbered, more-fragments "
          "set on all but the last")
    check(response is not None and response[0] == 14 and len(response[2]) == 20,
          "the fragments joined are the response")

    headers = len(radio.headers)
    radio.request(get)
    body, fragments = radio.receive(abort_first=True)
    check(len(radio.headers) - headers == 2 and fragments and
          pmpp_peer.snmp_response(body)[0] == 11, "an abort: the transfer header again, then "
          "the response")
    headers = len(radio.headers)
    started = time.monotonic()
    radio.request(get)
    body, fragments = radio.receive(lose_ack1=True)
    check(len(radio.headers) - headers == 2 and fragments and 0.8 < time.monotonic() - started
          and pmpp_peer.snmp_response(body)[0] == 11,
          "a lost ACK1: the transfer header again after about a second, then the response")

    response, _ = answered(radio, get_many(SYS_DESCR, 3, 15), "a request in two transfers",
                           split=2)
    check(response is not None and response[0] == 15, "two transfers joined and answered")
    check(radio.quiet(1.5) == b"", "answered once")

    # Refusals: the radio's count above 512 gets no ACK0, a transfer for another address no
    # ACK1; random octets on the line; the link answers afterwards.
    radio.port.send(rdi_peer.transfer_header(513, RADIO_LID))
    check(radio.quiet(0.5) == b"", "a count of 0513 is not acknowledged")
    try:
        radio.request(get, destination=bytes([10, 0, 2, 99]))
        check(False, "another destination refused")
    except RuntimeError:
        check(True, "another destination refused (no ACK1)")
    rng = random.Random(58)
    radio.port.send(bytes(rng.randrange(256) for _ in range(3000)))
    radio.quiet(3.0)  # any exchange the octets began times out
    radio.pending = b""
    response, _ = answered(radio, get, "after the refusals")
    check(response is not None and response[0] == 11, "the link answers after the refusals")


def main():
    exe = sys.argv[1]
    board = tempfile.mkdtemp(prefix="dms-rdi-e2e-")
    offset = free_offset()
    snmp = 161 + offset
    ctl = Controller(exe, board, "--port-offset", str(offset))
    port = None
    try:
        if ctl.read_until("Launching Thread(s)", timeout=30) is None:
            print("FAIL: no start-up")
            return 1
        deadline = time.monotonic() + 40
        while snmp_get(snmp, SYS_DESCR) is None and time.monotonic() < deadline:
            time.sleep(0.5)
        # The radio settings are served while the store split is 2.
        snmp_set(snmp, SPLIT, "i", "2")
        snmp_set(snmp, LID, "i", str(STATION_LID), ACK2, "i", "2000", RETRIES, "i", "2",
                 REMOTE_ADDRESS, "a", "10.0.2.2", REMOTE_PORT, "i", "162",
                 PORT_ENTRY + "3.1", "i", "14")
        snmp_set(snmp, COMMAND, "i", "3")
        deadline = time.monotonic() + 30
        while snmp_get(snmp, COMMAND) != "1" and time.monotonic() < deadline:
            time.sleep(0.3)
        check(snmp_get(snmp, PORT_ENTRY + "6.1") == "9600" and
              snmp_get(snmp, PORT_ENTRY + "2.1") == "2",
              "the radio mode puts the port at 9600 baud, handshake 2")

        port, radio = open_radio(board)
        exchanges(radio)
        check(snmp_get(snmp, SYS_DESCR) is not None, "the Ethernet SNMP port answers throughout")

        # Traps: CCP delivery on, warm start (generic 1) and enterprise-specific 20 passed.
        snmp_set(snmp, PORT_ENTRY + "4.1", "i", "1", TRAPS_GENERIC, "i", "66",
                 TRAPS_ENTERPRISE, "x", "000004")
        port.close()
        port = None
        snmp_set(snmp, SW_RESET, "i", "1")
        check(ctl.read_until("Launching Thread(s)", timeout=60) is not None,
              "the controller restarted")
        port, radio = open_radio(board)
        traps = []
        deadline = time.monotonic() + 40
        while len(traps) < 2 and time.monotonic() < deadline:
            try:
                body, fragments = radio.receive(timeout=deadline - time.monotonic())
            except RuntimeError as error:
                check(False, f"trap: {error}")
                break
            if fragments:
                traps.append((radio.headers[-1][0], fragments[0], pmpp_peer.snmp_trap(body)))
        check([t[2][2:4] if t[2] else None for t in traps] == [(1, 0), (6, 20)],
              "pushed: warm start (generic 1), then enterprise-specific 20")
        check(traps and all(t[0] == "%05d" % STATION_LID for t in traps),
              "the station's logical id in the transfer headers")
        check(traps and all((t[1].destination, t[1].port, t[1].source_port) ==
                            (bytes([10, 0, 2, 2]), 162, 161) and t[1].checksum_good
                            for t in traps),
              "to the central system's 10.0.2.2:162 from port 161, checksums good")
        check(traps and all(t[2][0] == "tamsol" for t in traps), "community tamsol")
    finally:
        if port is not None:
            port.close()
        ctl.kill()
        shutil.rmtree(board, ignore_errors=True)
    print("FAILED: %d" % len(failures) if failures else "PASSED")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
