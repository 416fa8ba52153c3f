#!/usr/bin/python3
"""The cellular modem task end to end: tools/modemsim.py listens on 127.0.0.1:(2332 + offset),
which the board's Ethernet wire (a board on the modem's LAN 192.168.13.0/24) carries the
modem's LAN address 192.168.13.31:2332 to; nothing leaves the process for that address.

First a small host of the modem task (tests/e2e/modem_host.cpp) takes the requests the panel's
modem screens would post: with the simulator down a detection reports no modem and the "N/A"
texts; detections fill the model, ESN, phone number and carrier; CDMA and GSM activations send
each command of the dialogues in order (the simulator checks every text); a weak signal ends an
activation before any provisioning command; refusals, a silent modem and a modem that closes
report their bits; a poll writes the RSSI object and the aux io row with the signal's band.

Then dmsc itself with bit 0x20 of brenFeatureSet (seeded by CONFIG.XML): its polls, from the first
minute on (the controller runs ten times faster), write aux io row 0 "MODEM SIGNAL STRENGTH",
read with snmpget, and a modem gone gives no reading."""
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from dmsc_process import Controller, free_offset, net_snmp  # noqa: E402

MODEMSIM = os.path.join(HERE, "..", "..", "tools", "modemsim.py")
AUX_IO = "1.3.6.1.4.1.1206.2.1.1.3.1"  # .<column>.<type 3>.<port 1>: row 0
SCALE = 10
# The modem task's host runs slower: its connect to the modem waits 1 s of controller time, which
# the wire must beat in real time on a loaded host too.
HOST_SCALE = 3
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


class Lines:
    """A process's standard output, line by line, read in the background."""

    def __init__(self, proc):
        self.proc = proc
        self.lines = queue.Queue()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))

    def wait(self, prefix, timeout):
        """The next line that starts with prefix within the time-out, or None."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                return None
            if line.startswith(prefix):
                return line


class Modem:
    def __init__(self, port, *options):
        self.proc = subprocess.Popen([sys.executable, MODEMSIM, "--port", str(port), *options],
                                     stdout=subprocess.PIPE, text=True)
        self.out = Lines(self.proc)
        if self.out.wait("modemsim: listening", 10) is None:
            raise RuntimeError("modemsim did not start")

    def dialogue(self, timeout=30, poll=False):
        """The simulator's verdict on the next dialogue; the timer's polls are passed over
        unless one is wanted."""
        deadline = time.monotonic() + timeout
        while True:
            line = self.out.wait("dialogue", max(0.0, deadline - time.monotonic()))
            if line is None or poll == line.startswith("dialogue poll"):
                return line

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def board_on_modem_lan(board):
    with open(os.path.join(board, "environment"), "w") as f:
        f.write("ETHERADD=02:00:00:00:00:01\nIPADD=192.168.13.50\nNETMASK=255.255.255.0\n"
                "GIPADD=192.168.13.2\n")


def modem_host(host_exe, offset):
    board = tempfile.mkdtemp(prefix="dms-modem-host-e2e-")
    board_on_modem_lan(board)
    host = subprocess.Popen([host_exe, "--board-dir", board, "--port-offset", str(offset),
                             "--time-scale", str(HOST_SCALE)], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True)
    out = Lines(host)
    port = 2332 + offset
    modem = None

    def ask(request, timeout=30):
        host.stdin.write(request + "\n")
        host.stdin.flush()
        return out.wait("result" if request != "show" else "signal", timeout)

    def restart(*options):
        nonlocal modem
        if modem is not None:
            modem.stop()
        modem = Modem(port, *options)

    try:
        check(out.wait("modem host: ready", 20) is not None, "the host started")
        got = ask("detect")
        check(got == "result 0x2 identity model=N/A esn=N/A phone=N/A carrier=Unknown",
              f"simulator down: no modem (0x2), the texts N/A ({got})")

        restart()
        got = ask("detect")
        check(got == "result 0x4 identity model=Raven-E EV-DO esn=0x60250A1C phone=5145550123 "
                     "carrier=Verizon", f"detection: identity and carrier Verizon ({got})")
        check(modem.dialogue() == "dialogue detection: 7 commands in order",
              "detection: every command text in order")
        check(ask("activate") == "result 0x20 identity model=Raven-E EV-DO esn=0x60250A1C "
                                 "phone=5145550123 carrier=Verizon", "CDMA activation: 0x20")
        check(modem.dialogue() == "dialogue activation-cdma: 13 commands in order",
              "CDMA activation: the twelve rows and AT*PROVISION2 with MSL, MDN and MSID")

        restart("--operator", "AT&T 310410")
        got = ask("detect")
        check(got is not None and got.endswith("carrier=ATT"), f"an AT&T operator: ATT ({got})")
        modem.dialogue()
        check(ask("activate", 30).startswith("result 0x20"), "GSM activation: 0x20")
        check(modem.dialogue() == "dialogue activation-gsm: 16 commands in order",
              "GSM activation: the twelve rows, APN, user id, password and AT&W")

        restart("--operator", "AT&T 310410", "--provision", "refuse")
        ask("detect")
        modem.dialogue()
        check(ask("activate").startswith("result 0x200"), "GSM password refused: 0x200")

        restart("--operator", "AT&T 310410", "--rssi", "-96")
        ask("detect")
        modem.dialogue()
        check(ask("activate").startswith("result 0x10"), "-96 dBm: weak signal (0x10)")
        check(modem.dialogue() == "dialogue activation: 12 commands in order",
              "weak signal: no provisioning command sent")

        restart("--close-after", "3")
        check(ask("detect").startswith("result 0x40"), "a modem closing mid-dialogue: 0x40")
        restart("--silent")
        got = ask("detect", 60)
        check(got == "result 0x4 identity model=N/A esn=N/A phone=N/A carrier=Unknown",
              f"a modem that never answers: each wait runs out, the texts stay N/A ({got})")

        # Polls: the first a minute after start (20 s here), then every 25 s (8.3 s).
        restart("--rssi", "-90")
        want = ("signal rssi=-90 object=-90 auxio=65446 row='MODEM SIGNAL STRENGTH' "
                "text=WEAK/FAIBLE")
        # Read between polls: a poll under way shows no reading yet.
        deadline = time.monotonic() + 6000 / 100 / HOST_SCALE + 10 * 2500 / 100 / HOST_SCALE
        time.sleep(6000 / 100 / HOST_SCALE)
        got = ask("show")
        while got != want and time.monotonic() < deadline:
            time.sleep(0.5)
            got = ask("show")
        check(got == want,
              f"a poll of -90 dBm: the RSSI object, the aux io row, WEAK / FAIBLE ({got})")
    finally:
        try:
            host.stdin.write("quit\n")
            host.stdin.flush()
            host.wait(timeout=20)
        except (OSError, subprocess.TimeoutExpired):
            host.kill()
            host.wait()
        if modem is not None:
            modem.stop()
        shutil.rmtree(board, ignore_errors=True)


def controller_polls(dmsc, flashdump, offset):
    board = tempfile.mkdtemp(prefix="dms-modem-e2e-")
    board_on_modem_lan(board)
    config = os.path.join(board, "config.xml")
    with open(config, "w") as f:
        f.write("<!-- CONFIG.XML Q2 V2.0 -->\nbrenFeatureSet[0000]:XXXX,34\n")
    subprocess.run([flashdump, board, "add", "CONFIG.XML", config, "p"], check=True,
                   capture_output=True)
    modem = Modem(2332 + offset, "--rssi", "-72")
    ctl = Controller(dmsc, board, "--port-offset", str(offset), "--time-scale", str(SCALE),
                     "--uart0", "none", "--uart1", "none")
    snmp = 161 + offset

    def aux(column):
        rc, out = net_snmp("snmpget", snmp, f"{AUX_IO}.{column}.3.1")
        return out if rc == 0 else None

    def aux_reads(column, want, timeout=30):
        """Waits until the column reads want (the poll's reply is taken after the modem sent
        it); True when it does."""
        deadline = time.monotonic() + timeout
        while aux(column) != want and time.monotonic() < deadline:
            time.sleep(0.2)
        return aux(column) == want

    try:
        check(ctl.read_until("starting up ethernet modem interface thread", 30) is not None,
              "dmsc: the network start-up creates the modem task (bit 0x20)")
        check(modem.dialogue(30, poll=True) == "dialogue poll: 3 commands in order",
              "dmsc: the first poll a minute after start, its three commands in order")
        check(aux_reads(5, "65464"), "aux io row 0 holds -72 (low 16 bits) after the poll")
        check(aux(3) == '"MODEM SIGNAL STRENGTH"' and aux(4) == "1" and aux(6) == "2",
              "aux io row 0: MODEM SIGNAL STRENGTH, resolution 1, direction 2")
        modem.stop()
        modem = None
        check(aux_reads(5, "65409"), "the modem gone: no reading (-127)")
        modem = Modem(2332 + offset, "--rssi", "-81")
        check(modem.dialogue(30, poll=True) == "dialogue poll: 3 commands in order",
              "the modem back")
        check(aux_reads(5, "65455"), "the next poll's -81")
    finally:
        ctl.kill()
        if modem is not None:
            modem.stop()
        shutil.rmtree(board, ignore_errors=True)


def main():
    dmsc, flashdump, host_exe = sys.argv[1:4]
    modem_host(host_exe, free_offset())
    controller_polls(dmsc, flashdump, free_offset())
    print("FAILED: %d" % len(failures) if failures else "PASSED")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
