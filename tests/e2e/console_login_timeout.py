#!/usr/bin/python3
"""Silence does not lock the telnet console. With the controller ten times faster
(--time-scale 10) and the console switched on by a CONFIG.XML seeded into the new board's flash,
four clients connect, get "Password:" and send nothing: the four connections are all the console
serves. A fifth client connects meanwhile: it gets "Password:" once the silent ones are ended,
within the login time-out of 60 controller seconds (not before the silent ones have had theirs),
and each silent client sees its connection closed. The fifth logs in and keeps its session well
past the time-out: a line at "VMS>" is answered.

    /usr/bin/python3 tests/e2e/console_login_timeout.py build/app/dmsc \
        build/tools/flashdump/flashdump
"""

import os
import shutil
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dmsc_process import (Checks, Controller, console_board, free_offset,  # noqa: E402
                          read_until)

SCALE = 10
LOGIN_SECONDS = 60 / SCALE  # the login time-out, in host seconds
PATIENCE = 15  # what a loaded host may add to a wait
LATE_SECONDS = 5  # what a loaded host may add to the login time-out
START_SECONDS = 60  # the network and the console coming up, on a loaded host
SESSIONS = 4

check = Checks()


def ended(sock, seconds):
    """Whether the controller ends the connection within the time (what comes before is read)."""
    sock.settimeout(0.1)
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            if not sock.recv(4096):
                return True
        except socket.timeout:
            continue
        except OSError:
            return True
    return False


def prompted_client(port, seconds):
    """A client connected and shown "Password:" within the time; None when it was not."""
    try:
        sock = socket.create_connection(("127.0.0.1", port), timeout=seconds)
    except OSError:
        return None
    if read_until(sock, b"Password:", seconds) is None:
        sock.close()
        return None
    return sock


def wait_for_prompt(port, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        sock = prompted_client(port, 2)
        if sock is not None:
            sock.close()
            return True
        time.sleep(0.2)
    return False


def main():
    dmsc, flashdump = sys.argv[1:3]
    board = console_board(flashdump, "dms-e2e-login-")
    offset = free_offset()
    port = 23 + offset
    ctl = Controller(dmsc, board, "--port-offset", str(offset), "--time-scale", str(SCALE))
    ctl.drain()
    silent = []
    try:
        check(wait_for_prompt(port, START_SECONDS), "the console's prompt")
        started = time.monotonic()
        for _ in range(SESSIONS):
            sock = prompted_client(port, PATIENCE)
            if sock is not None:
                silent.append(sock)
        check(len(silent) == SESSIONS, f"{SESSIONS} silent clients get \"Password:\"")

        fifth = socket.create_connection(("127.0.0.1", port), timeout=PATIENCE)
        connected = time.monotonic()
        prompt = read_until(fifth, b"Password:", LOGIN_SECONDS + PATIENCE)
        at = time.monotonic()
        print(f"the fifth client's prompt {at - connected:.1f} s after it connected, "
              f"{at - started:.1f} s after the silent ones (login time-out {LOGIN_SECONDS:.0f} s)")
        check(prompt is not None, "the fifth client gets \"Password:\" once the silent ones are "
              "ended")
        check(prompt is not None and at - started >= 0.9 * LOGIN_SECONDS,
              "the silent clients kept the console until their login time-out")
        check(at - connected <= LOGIN_SECONDS + LATE_SECONDS,
              f"the fifth client's prompt within the login time-out ({LOGIN_SECONDS:.0f} s)")
        check(all(ended(sock, PATIENCE) for sock in silent),
              "every silent client's connection is closed")

        fifth.sendall(b"quartermaster\r")
        check(read_until(fifth, b"VMS>", PATIENCE) is not None, "the fifth client logs in")
        time.sleep(1.5 * LOGIN_SECONDS)
        fifth.sendall(b"\r")
        check(read_until(fifth, b"VMS>", PATIENCE) is not None,
              "logged in, it keeps its session past the login time-out")
        fifth.close()
    finally:
        for sock in silent:
            sock.close()
        ctl.kill()
        shutil.rmtree(board, ignore_errors=True)
    print(f"{len(check.failures)} failed" if check.failures else "all passed")
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
