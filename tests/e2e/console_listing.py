#!/usr/bin/env python3
"""Boot-monitor commands over the telnet console lose nothing: the Debian telnet client, driven
by pexpect, runs "tfs ls" (over a flash of many files) and "vms -s" twice each on dmsc; every
answer equals what the board console on standard output printed for it (debug lines of other
tasks aside), and the two runs of each command print the same lines (vms -s with its counts and
uptime left aside)."""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

import pexpect

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dmsc_process import Controller, free_offset  # noqa: E402
from telnet_console import wait_for_listener  # noqa: E402

TIMEOUT = 20
COMMANDS = ["tfs ls", "vms -s", "tfs ls", "vms -s"]
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def seed_flash(flashdump, board):
    """The console switched on (brenFeatureSet 0x1C) and forty files for a long listing."""
    config = os.path.join(board, "seed-config.xml")
    with open(config, "w") as f:
        f.write("<!-- CONFIG.XML Q2 V2.0 -->\nbrenFeatureSet[0000]:XXXX,1C\n")
    subprocess.run([flashdump, board, "add", "CONFIG.XML", config, "p"], check=True)
    for i in range(40):
        name = os.path.join(board, "seed-%02d" % i)
        with open(name, "wb") as f:
            f.write(bytes(range(256)) * (i + 1))
        subprocess.run([flashdump, board, "add", "Bitmaps/sign%02d.bmp" % i, name], check=True,
                       stdout=subprocess.DEVNULL)


def blocks(text, command):
    """What followed each echo of the command up to the next prompt, line ends as "\\n"."""
    text = text.replace("\r\n", "\n")
    found = []
    at = 0
    while True:
        at = text.find(command + "\n", at)
        if at < 0:
            return found
        start = text.find("\n", at) + 1
        end = text.find("VMS>", start)
        if end < 0:
            return found
        found.append(text[start:end])
        at = end


# Debug lines of other tasks land wherever they come, also inside a line of the listing (the
# listing goes out a character at a time): both consoles carry them, each where its own writes
# fell, so they are taken out before the two are compared.
OTHER_TASKS = re.compile(r"warning \w+ ticks:\d+, desired \d+\n")


def without_other_tasks(text):
    return OTHER_TASKS.sub("", text)


def own_lines(block, prefixes):
    return [line for line in block.split("\n") if line.startswith(prefixes)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dmsc", required=True)
    parser.add_argument("--flashdump", required=True)
    parser.add_argument("--telnet", default="telnet")
    args = parser.parse_args()

    board = tempfile.mkdtemp(prefix="dms-e2e-listing-")
    seed_flash(args.flashdump, board)
    offset = free_offset()
    port = 23 + offset
    ctl = Controller(args.dmsc, board, "--port-offset", str(offset))
    session = None
    try:
        check(ctl.read_until("Launching Thread(s)", timeout=30) is not None, "the board starts")
        ctl.drain()
        wait_for_listener(port, ctl.proc, seconds=60)
        session = pexpect.spawn(args.telnet, ["127.0.0.1", str(port)], timeout=TIMEOUT,
                                encoding="latin-1")
        session.expect("Password: ")
        session.send("quartermaster\r")
        session.expect("SUCCESS")
        session.expect("VMS>")
        answers = []
        for command in COMMANDS:
            session.send(command + "\r")
            session.expect_exact(command)
            session.expect("VMS>")
            answer = session.before.replace("\r\n", "\n")
            answers.append(answer[answer.find("\n") + 1:])  # what follows the echoed line end
        session.sendcontrol("]")
        session.expect("telnet>")
        session.sendline("quit")
        session.expect(pexpect.EOF)
        session = None

        console = ctl.tail.decode("latin-1")
        for command in ("tfs ls", "vms -s"):
            over_telnet = [a for c, a in zip(COMMANDS, answers) if c == command]
            on_console = blocks(console, command)
            check(len(on_console) == 2, "%s twice on standard output" % command)
            for i, (telnet, board_console) in enumerate(zip(over_telnet, on_console)):
                telnet = without_other_tasks(telnet)
                board_console = without_other_tasks(board_console)
                check(telnet == board_console,
                      "%s, run %d: the telnet console shows what standard output got" %
                      (command, i + 1))
                if telnet != board_console:
                    print("--- telnet\n%s--- standard output\n%s---" % (telnet, board_console))
        listings = [without_other_tasks(a) for c, a in zip(COMMANDS, answers) if c == "tfs ls"]
        files = own_lines(listings[0], (" ",))
        check(len(files) == 44 and "Total: 44 file(s)" in listings[0],
              "tfs ls lists every file (%d lines)" % len(files))
        check(listings[0] == listings[1], "the two listings are the same")
        status = [re.sub(r"\d+", "#", "\n".join(own_lines(a, ("-", "\t"))))
                  for c, a in zip(COMMANDS, answers) if c == "vms -s"]
        check(status[0] == status[1] and status[0].count("\n") == 8,
              "the two status summaries have the same lines")
    except (pexpect.TIMEOUT, pexpect.EOF) as error:
        check(False, "the console answered (%s)" % type(error).__name__)
    finally:
        if session is not None:
            session.close(force=True)
        ctl.kill(signal.SIGTERM)
        if failures:
            print(ctl.tail.decode("latin-1")[-3000:])
        shutil.rmtree(board, ignore_errors=True)
    print("console listing e2e: %s" % ("FAILED" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
