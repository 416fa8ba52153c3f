#!/usr/bin/env python3
"""The panel's configuration screens end to end: a fresh dmsc (the simulated panel on UART 1),
panelsim attached in tmux, Debian's snmpget as the central system, the project's PMPP and PPP
peers on the serial control port's pseudo-terminal.
- manual brightness at the panel: Up switches "BRIGHTNESS CONTROL" to manual (dmsIllumControl
  reads 4); 100 % then 50 % entered set dmsIllumManLevel to all and half the levels, and the
  second dims frames/latest.png;
- the serial control port's protocol set to PPP at the panel: after the communication task's
  next passes tools/ppp_peer.py opens LCP, CHAP and IPCP on uart0.pty and a GET is answered;
- PMPP set back at the panel: tools/pmpp_peer.py is answered again and the port's status page
  counts its frames as it polls, and an IP packet claiming more than its frame as dropped;
- the Ethernet port's status page: GETs sent once each with snmpget over UDP and over TCP grow
  its received and sent counts by exactly their number; no bytes dropped or invalid, no IP
  packets dropped."""
import contextlib
import os
import shutil
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "..", "tools"))
import pmpp_peer  # noqa: E402
import ppp_peer  # noqa: E402
from dmsc_process import Controller, free_offset  # noqa: E402
from link_ip_sizes import CONTROLLER, OWN, short_claiming  # noqa: E402
from panel_link import Panel, Tmux  # noqa: E402
from panel_screens import Screen, Snmp, check, failures, panel_arguments  # noqa: E402
from sign_picture import png_pixels  # noqa: E402

DMS = "1.3.6.1.4.1.1206.4.2.3"
ILLUM_CONTROL = DMS + ".7.1.0"  # dmsIllumControl
LEVELS = DMS + ".7.4.0"  # dmsIllumNumBrightLevels
MANUAL_LEVEL = DMS + ".7.6.0"  # dmsIllumManLevel
ACTIVATE = DMS + ".6.3.0"  # dmsActivateMessage
MESSAGE_CRC = DMS + ".5.8.1.5.3.1"  # changeable message 1, stored by the built-in script
SYS_DESCR = "1.3.6.1.2.1.1.1.0"
MAIN_MENU = "** WELCOME TO THE MAIN MENU **"
# A service pass is half a second: one key a pass, as a user presses them.
KEY_GAP = 0.6


def press(screen, *labels):
    for label in labels:
        ok, data = screen.panel.ask("press " + label)
        assert ok, data
        time.sleep(KEY_GAP)


def eventually(condition, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.25)
    return None


def brightest(board):
    """The highest channel value of the sign's latest picture (0 while there is none)."""
    path = os.path.join(board, "frames", "latest.png")
    try:
        _, _, rows = png_pixels(path)
    except (OSError, AssertionError, ValueError):
        return 0
    return max(max(row) for row in rows)


def setting(rows, entry):
    """The end of the list row that starts with the entry ("2) PROTOCOL"), else None."""
    for row in rows or []:
        if row.startswith(entry):
            return row[len(entry):].strip()
    return None


def steady(board, timeout=20):
    """The sign's brightest value once two readings a second apart agree."""
    last = None
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = brightest(board)
        if value and value == last:
            return value
        last = value
        time.sleep(1.0)
    return None


def enter_percent(screen, snmp, digits, levels):
    press(screen, *digits)
    check(screen.until(lambda r: r[7] == "ENTER PERCENTAGE: " + digits) is not None,
          f"{digits} typed", screen.rows())
    press(screen, "enter")
    wanted = str(int(digits) * levels // 100)
    check(eventually(lambda: snmp.get(MANUAL_LEVEL) == wanted, 10) is not None,
          f"{digits} % of {levels} levels: dmsIllumManLevel {wanted}", snmp.get(MANUAL_LEVEL))


def brightness(screen, snmp, board):
    check(eventually(lambda: brightest(board), 30) is not None, "the message lights the sign")
    press(screen, "3")
    rows = screen.until(lambda r: r[0] == "BRIGHTNESS CONTROL")
    check(rows is not None and rows[2] == "AUTOMATIC DIMMING" and
          rows[5] == "PRESS UP ARROW FOR MANUAL DIMMING", "brightness control: automatic", rows)
    press(screen, "up")
    rows = screen.until(lambda r: r[2] == "MANUAL DIMMING" and r[7] == "ENTER PERCENTAGE: 0")
    check(rows is not None, "Up: manual dimming and the percentage prompt", screen.rows())
    check(snmp.get(ILLUM_CONTROL) == "4", "dmsIllumControl reads manual (4)")
    levels = int(snmp.get(LEVELS) or "0")
    enter_percent(screen, snmp, "100", levels)
    full = steady(board)
    enter_percent(screen, snmp, "50", levels)
    half = eventually(lambda: full is not None and 0 < brightest(board) < full and steady(board),
                      30)
    check(half is not None, f"50 % dims frames/latest.png ({full} -> {brightest(board)})")
    check(snmp.get(ILLUM_CONTROL) == "4", "dmsIllumControl still reads manual")
    press(screen, "esc")


def choose_protocol(screen, choice, text):
    """"CENTRAL CONTROL PORT" > "PROTOCOL" > the choice; the list row shows its text."""
    press(screen, "2")
    rows = screen.until(lambda r: r[0] == "PROTOCOL")
    check(rows is not None and rows[1:4] == ["1) PMPP", "2) PPP", "3) M/A COM RADIO"],
          "the serial port's protocols", rows)
    press(screen, choice)
    rows = screen.until(lambda r: r[0] == "CENTRAL CONTROL PORT" and
                        setting(r, "2) PROTOCOL") == text)
    check(rows is not None, f"the list shows {text}", screen.rows())


def ppp_answers(pty):
    """LCP, CHAP and IPCP with the factory secret, then a GET of sysDescr over the link."""
    line = ppp_peer.Line(pty=pty)
    try:
        peer = ppp_peer.Peer(line)
        peer.open(20)
        message = pmpp_peer.snmp_message("get", SYS_DESCR, community="quartermaster",
                                         request_id=41)
        answer = pmpp_peer.snmp_response(peer.get_direct(message))
        peer.terminate()
        return answer[0] == 41 and answer[1] == 0
    except (ppp_peer.PeerError, OSError, IndexError, TypeError):
        return False
    finally:
        line.close()


def pmpp_answers(pty, request_id):
    port = pmpp_peer.Port(pty)
    try:
        get = pmpp_peer.snmp_message("get", SYS_DESCR, request_id=request_id)
        port.send(pmpp_peer.info_frame(1, pmpp_peer.SNMP, get))
        frames = port.frames(timeout=10.0)
        content = frames[0] if frames else None
        if content is None or content[:3] != bytes([0x05, 0x13, 0xC1]):
            return False
        return pmpp_peer.snmp_response(content[3:])[0] == request_id
    finally:
        port.close()


def counters(rows):
    """The status page's five counts (None where a row does not read as one)."""
    names = ("1) COMM RX CNT", "2) COMM TX CNT", "3) COMM BYTES DROPPED", "4) COMM BYTES INVALID",
             "5) IP PACKETS DROPPED")
    found = [setting(rows, name) for name in names]
    return [int(v) if v is not None and v.isdigit() else None for v in found]


def ports(screen, board):
    with open(os.path.join(board, "uart0.pty")) as f:
        pty = f.read().strip()
    check(pmpp_answers(pty, 30), "PMPP answers on the serial control port first")
    press(screen, "4", "2", "1")
    rows = screen.until(lambda r: r[0] == "CENTRAL CONTROL PORT")
    check(rows is not None and setting(rows, "2) PROTOCOL") == "PMPP",
          "CENTRAL CONTROL PORT lists the protocol PMPP", rows)
    choose_protocol(screen, "2", "PPP")
    check(eventually(lambda: ppp_answers(pty), 60) is not None,
          "PPP set at the panel: ppp_peer opens the link and is answered")

    choose_protocol(screen, "1", "PMPP")
    check(eventually(lambda: pmpp_answers(pty, 31), 30) is not None,
          "PMPP set back at the panel: pmpp_peer is answered")
    # STATUS is the sixth entry: "RDI OPTIONS" is listed before it only on the radio protocol.
    press(screen, "6")
    rows = screen.until(lambda r: r[0] == "STATUS" and None not in counters(r))
    check(rows is not None, "the port's status page", screen.rows())
    first = counters(rows) if rows else [0, 0, 0, 0, 0]
    answered = sum(1 for n in range(5) if pmpp_answers(pty, 50 + n))
    check(answered == 5, f"pmpp_peer polls ({answered} of 5 answered)")
    moved = screen.until(lambda r: None not in counters(r) and
                         counters(r)[0] >= first[0] + 5 and counters(r)[1] >= first[1] + 5, 30)
    check(moved is not None, f"the received and sent counts move ({first} -> "
          f"{counters(screen.rows())})")
    port = pmpp_peer.Port(pty)
    try:
        get = pmpp_peer.snmp_message("get", SYS_DESCR, request_id=60)
        port.send(pmpp_peer.info_frame(1, pmpp_peer.IP, short_claiming(
            pmpp_peer.udp_packet(OWN, 40161, CONTROLLER, 161, get))))
    finally:
        port.close()
    dropped = screen.until(lambda r: None not in counters(r) and counters(r)[4] == first[4] + 1,
                           10)
    check(dropped is not None, "an IP packet claiming more than its frame counts as dropped "
          f"({first} -> {counters(screen.rows())})")
    press(screen, "esc", "esc", "esc", "esc")


def ethernet(screen, snmp, udp=6, tcp=4):
    """The Ethernet port's status page sums its UDP and TCP links: each GET sent once (no
    retries, no traps on a fresh board) is one message received and one answer sent."""
    press(screen, "4", "2", "2")
    rows = screen.until(lambda r: r[0] == "ETHERNET CONTROL PORT")
    check(rows is not None and setting(rows, "2) PROTOCOL") == "TCP/IP AND UDP/IP",
          "ETHERNET CONTROL PORT lists the protocol TCP/IP AND UDP/IP", rows)
    # STATUS is on the list's second page (six entries a page), under the number shown there.
    press(screen, "down")
    rows = screen.until(lambda r: r[0] == "ETHERNET CONTROL PORT" and
                        any(row.endswith(") STATUS") for row in r))
    entry = next((row.split(")")[0] for row in rows or [] if row.endswith(") STATUS")), "")
    check(entry.isdigit(), "Down: the list's page with STATUS", screen.rows())
    if not entry.isdigit():
        return
    press(screen, entry)
    rows = screen.until(lambda r: r[0] == "STATUS" and None not in counters(r))
    check(rows is not None, "the Ethernet port's status page", screen.rows())
    first = counters(rows) if rows else [0, 0, 0, 0, 0]
    check(first[2:] == [0, 0, 0], f"no bytes dropped or invalid so far ({first})")
    answered = [sum(1 for _ in range(count) if snmp.get_once(SYS_DESCR, transport))
                for transport, count in (("udp", udp), ("tcp", tcp))]
    check(answered == [udp, tcp], f"snmpget over UDP and TCP answered ({answered} of "
          f"{[udp, tcp]})")
    sent = udp + tcp
    wanted = [first[0] + sent, first[1] + sent, 0, 0, 0]
    moved = screen.until(lambda r: counters(r) == wanted, 30)
    check(moved is not None, f"the counts grow by the {sent} GETs ({first} -> "
          f"{counters(screen.rows())}, wanted {wanted})")
    press(screen, "esc", "esc", "esc", "esc")


def main():
    args = panel_arguments(__doc__)

    with contextlib.ExitStack() as stack:
        board = tempfile.mkdtemp(prefix="dms-panel-config-e2e-")
        stack.callback(shutil.rmtree, board, ignore_errors=True)
        offset = free_offset()
        dmsc = Controller(args.dmsc, board, "--port-offset", str(offset), "--uart-unpaced")
        stack.callback(dmsc.kill)
        if dmsc.read_until("Launching Thread", 30) is None:
            check(False, "dmsc starts")
            return 1
        dmsc.drain()
        snmp = Snmp(args.snmpbin, 161 + offset)
        check(eventually(lambda: snmp.get(SYS_DESCR), 60) is not None, "the agent answers")
        crc = int(snmp.get(MESSAGE_CRC) or "0")
        snmp.set(ACTIVATE, "x", f"FFFFFF030001{crc:04X}7F000001")

        panel = Panel(os.path.join(board, "panel.sock"), timeout=30)
        screen = Screen(panel)
        tmux = Tmux(f"{args.panelsim} --board {board} --text")
        stack.callback(tmux.close)
        check(tmux.wait_for("keypad mode") is not None, "panelsim attaches", tmux.capture())
        check(screen.until(lambda r: r[7] == "REMOTE MODE - LOGGED OUT", 30) is not None,
              "the status screen", screen.rows())
        tmux.keys(":local", "Enter")
        check(screen.until(lambda r: r[3] == "PASSWORD: ________________") is not None,
              "local mode: the password line", screen.rows())
        tmux.keys("0")
        time.sleep(KEY_GAP)
        tmux.keys("Enter")
        check(screen.until(lambda r: r[0] == MAIN_MENU) is not None, "the PIN opens the main menu",
              screen.rows())

        brightness(screen, snmp, board)
        check(screen.until(lambda r: r[0] == MAIN_MENU) is not None, "back on the main menu",
              screen.rows())
        ports(screen, board)
        check(screen.until(lambda r: r[0] == MAIN_MENU) is not None, "back on the main menu",
              screen.rows())
        ethernet(screen, snmp)
        dmsc.kill()

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
