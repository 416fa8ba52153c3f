#!/usr/bin/python3
"""Silence does not lock the telnet console. With the controller ten times faster
(--time-scale 10) and the console switched on by a CONFIG.XML seeded into the new board's flash,
three clients connect, get "Password:" and send nothing, and a fourth logs in 55 controller
seconds after it connected: the four connections are all the console serves. A fifth client
connects meanwhile: it gets "Password:" once the silent ones are ended, within the login time-out
of 60 controller seconds (not before the silent ones have had theirs), and each silent client is
told "Login timed out" before its connection is closed. The one that logged in at 55 s keeps its
session, and so does the fifth, once logged in, well past the time-out: a line at "VMS>" is
answered.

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
SESSIONS = 4  # connections the console serves
PUNCTUAL_SECONDS = 55 / SCALE  # when the fourth logs in, in host seconds after it connected

check = Checks()


def last_words(sock, seconds):
    """What the controller sends until it ends the connection within the time; None when it does
    not end it."""
    sock.settimeout(0.1)
    got = b""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            chunk = sock.recv(4096)
        except socket.timeout:
            continue
        except OSError:
            return got
        if not chunk:
            return got
        got += chunk
    return None


def answered(sock, line):
    """Whether a line sent is answered at "VMS>"."""
    try:
        sock.sendall(line)
    except OSError:
        return False
    return read_until(sock, b"VMS>", PATIENCE) is not None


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
    punctual = None
    try:
        check(wait_for_prompt(port, START_SECONDS), "the console's prompt")
        started = time.monotonic()
        punctual = prompted_client(port, PATIENCE)
        for _ in range(SESSIONS - 1):
            sock = prompted_client(port, PATIENCE)
            if sock is not None:
                silent.append(sock)
        check(punctual is not None and len(silent) == SESSIONS - 1,
              f"{SESSIONS} clients get \"Password:\"")

        fifth = socket.create_connection(("127.0.0.1", port), timeout=PATIENCE)
        connected = time.monotonic()
        if punctual is not None:
            time.sleep(max(0.0, started + PUNCTUAL_SECONDS - time.monotonic()))
            punctual.sendall(b"quartermaster\r")
            check(read_until(punctual, b"VMS>", PATIENCE) is not None,
                  "the fourth client logs in 55 s after it connected")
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
        words = [last_words(sock, PATIENCE) for sock in silent]
        print("the silent clients' last words:", words)
        check(all(w is not None for w in words), "every silent client's connection is closed")
        check(all(w is not None and b"Login timed out" in w for w in words),
              "every silent client is told \"Login timed out\" before its close")
        check(punctual is not None and answered(punctual, b"\r"),
              "logged in at 55 s, the fourth keeps its session past the login time-out")

        fifth.sendall(b"quartermaster\r")
        check(read_until(fifth, b"VMS>", PATIENCE) is not None, "the fifth client logs in")
        time.sleep(1.5 * LOGIN_SECONDS)
        check(answered(fifth, b"\r"), "logged in, it keeps its session past the login time-out")
        fifth.close()
    finally:
        for sock in silent + ([punctual] if punctual is not None else []):
            sock.close()
        ctl.kill()
        shutil.rmtree(board, ignore_errors=True)
    print(f"{len(check.failures)} failed" if check.failures else "all passed")
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
