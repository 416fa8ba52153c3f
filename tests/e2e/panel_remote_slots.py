#!/usr/bin/env python3
"""Remote panel clients that stop reading give their slots up, end to end: dmsc with its
simulated panel on the factory board (two remote panel slots on TCP 15002 + offset), python
sockets as the clients.
- two clients connect and never read; the panel's user moves through the menus until the
  controller holds more for them than they may leave unread (16 KiB);
- a client that has read nothing meanwhile has its keys dropped: its keypad key changes no screen;
- a third client connects and is served (its full redraw arrives) within 31 s, and its keys act."""
import argparse
import contextlib
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dmsc_process import Checks, start_on_new_board  # noqa: E402
from panel_link import Panel  # noqa: E402
from panel_remote import row_one, until  # noqa: E402

check = Checks()
KEY_2, KEY_ESCAPE = b"\x07", b"\x00"  # keypad key numbers


def connect(port, timeout=90):
    deadline = time.monotonic() + timeout
    while True:
        try:
            sock = socket.create_connection(("127.0.0.1", port), timeout=10)
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            return sock
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.5)


class Reader:
    """A client that reads its stream and counts it."""

    def __init__(self, port):
        self.sock = connect(port)
        self.sock.settimeout(None)
        self.received = 0
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        while True:
            try:
                data = self.sock.recv(65536)
            except OSError:
                return
            if not data:
                return
            self.received += len(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--dmsc", required=True)
    args = parser.parse_args()

    with contextlib.ExitStack() as stack:
        started = start_on_new_board(stack, args.dmsc, "dms-panel-slots-e2e-")
        if started is None:
            check(False, "dmsc starts")
            return 1
        board, offset, _ = started
        port = 15002 + offset
        panel = Panel(os.path.join(board, "panel.sock"))
        check(panel.wait("REMOTE MODE - LOGGED OUT", 60000), "the panel shows the status screen")
        panel.ask("switch local")
        panel.ask("press enter")
        check(until(lambda: "MAIN MENU" in row_one(panel), 15), "the panel's user logs in")

        # Two clients that never read.
        silent = [connect(port) for _ in range(2)]
        for sock in silent:
            stack.callback(sock.close)
        time.sleep(2)  # each gets its full redraw

        # The panel's user moves through the menus: each screen change is some 400 octets for
        # every client, and 60 of them with the status icons' changes pile up well over what a
        # client may leave unread (16 KiB); from then on the silent clients take nothing.
        started = time.monotonic()
        for _ in range(30):
            for key, title in (("2", "DIAGNOSTICS"), ("esc", "MAIN MENU")):
                panel.ask(f"press {key}")
                until(lambda: title in row_one(panel), 5)
        print(f"60 screen changes in {time.monotonic() - started:.1f} s")

        # A key of a silent client (whose client has read nothing for seconds) acts no more.
        before = row_one(panel)
        silent[0].sendall(KEY_2)
        time.sleep(2)
        check(row_one(panel) == before, f"a silent client's key changes nothing ({before!r})")

        # A third client is served within 31 s: its full redraw arrives, and its keys act.
        third = Reader(port)
        stack.callback(third.sock.close)
        came = time.monotonic()
        served = until(lambda: third.received > 400, 40)
        waited = time.monotonic() - came
        print(f"the third client was served after {waited:.1f} s ({third.received} octets)")
        check(served and waited <= 31, f"the third client is served within 31 s ({waited:.1f} s)")
        if "MAIN MENU" not in row_one(panel):
            panel.ask("press esc")
            until(lambda: "MAIN MENU" in row_one(panel), 5)
        time.sleep(1)
        third.sock.sendall(KEY_2)
        check(until(lambda: "DIAGNOSTICS" in row_one(panel), 5), "the third client's key acts")

    for failure in check.failures:
        print("FAIL:", failure)
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
