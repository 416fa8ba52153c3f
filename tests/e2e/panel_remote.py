#!/usr/bin/env python3
"""The remote panel on TCP 15002 beside other clients, end to end: dmsc with its simulated
panel, a technician's `panelsim --remote` in tmux, python sockets as the other clients.
- the technician's remote panel shows the panel's picture and logs in with its own Enter;
- a client connects to 15002 and resets at once, another connects and stays without reading;
- the panel's user then moves through the menus: the technician's remote panel shows every
  screen the panel shows, and his keys act on the screen he sees;
- once the client that stayed has gone, a second `panelsim --remote` takes its slot, gets the
  whole picture at once and follows the panel too."""
import argparse
import contextlib
import os
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dmsc_process import Checks, start_on_new_board  # noqa: E402
from panel_link import Panel, Tmux  # noqa: E402

check = Checks()


def until(condition, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.2)
    return False


def connect(port):
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return sock


def reset(sock):
    """Closes with a reset, as a client that gives up at once."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def remote_panelsim(panelsim, port, path):
    tmux = Tmux(f"{panelsim} --remote 127.0.0.1:{port} --serve {path} --text")
    return tmux, Panel(path)


def row_one(panel):
    ok, data = panel.ask("row 1")
    return data[0] if ok and data else ""


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--dmsc", required=True)
    parser.add_argument("--panelsim", required=True)
    args = parser.parse_args()

    with contextlib.ExitStack() as stack:
        started = start_on_new_board(stack, args.dmsc, "dms-panel-remote-e2e-")
        if started is None:
            check(False, "dmsc starts")
            return 1
        board, offset, _ = started
        port = 15002 + offset
        panel = Panel(os.path.join(board, "panel.sock"))

        def follows(remote, timeout=30):
            return until(lambda: remote.picture() == panel.picture(), timeout)

        # The technician: panelsim --remote, connected once the network is up.
        tech_tmux, tech = remote_panelsim(args.panelsim, port, os.path.join(board, "tech.sock"))
        stack.callback(tech_tmux.close)
        check(tech_tmux.wait_for("link on", 90) is not None, "the technician's panelsim connects")
        check(panel.wait("REMOTE MODE - LOGGED OUT", 60000), "the panel shows the status screen")
        check(follows(tech, 60), "the technician's remote panel shows the panel's picture")
        panel.ask("switch local")
        check(panel.wait("LOCAL MODE - LOGGED OUT"), "the panel's switch to local")
        tech_tmux.keys("Enter")
        check(panel.wait("WELCOME TO THE MAIN MENU"), "the technician's Enter logs in")
        check(follows(tech), "the technician sees the main menu")

        # A client that connects and resets at once, then one that connects and stays.
        reset(connect(port))
        panel.ask("trace clear")
        stays = connect(port)
        stack.callback(stays.close)
        check(until(lambda: "X" in panel.trace()), "the newcomer that stays gets a full redraw")
        check(follows(tech), "the technician's picture after the others came")

        # The panel's user moves through the menus; the technician's remote panel follows.
        for key, title in (("2", "DIAGNOSTICS"), ("esc", "WELCOME TO THE MAIN MENU"),
                           ("4", "CONFIGURATION"), ("esc", "WELCOME TO THE MAIN MENU"),
                           ("2", "DIAGNOSTICS")):
            panel.ask(f"press {key}")
            check(until(lambda: title in row_one(panel)), f"the panel shows {title}")
            check(follows(tech), f"the technician's remote panel shows {title} too")

        # The client that stayed leaves its slot to a second technician, who gets the whole
        # picture at once, then every change.
        stays.close()
        second_tmux, second = remote_panelsim(args.panelsim, port,
                                              os.path.join(board, "second.sock"))
        stack.callback(second_tmux.close)
        check(second_tmux.wait_for("link on") is not None, "a second panelsim --remote connects")
        check(follows(second), "the second remote panel shows the panel's picture")

        # The technician's keys act on the screen he sees.
        tech_tmux.keys("Escape")
        check(until(lambda: "WELCOME TO THE MAIN MENU" in row_one(panel)),
              "the technician's Escape goes back to the main menu")
        for remote, who in ((tech, "technician"), (second, "second technician")):
            check(follows(remote), f"the {who}'s remote panel shows the main menu")
        tech_tmux.keys("4")
        check(until(lambda: "CONFIGURATION" in row_one(panel)),
              "the technician's 4 opens CONFIGURATION")
        for remote, who in ((tech, "technician"), (second, "second technician")):
            check(follows(remote), f"the {who}'s remote panel shows CONFIGURATION")

    for failure in check.failures:
        print("FAIL:", failure)
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
