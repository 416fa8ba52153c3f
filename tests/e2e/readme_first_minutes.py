#!/usr/bin/python3
"""The README's "First ten minutes" as a newcomer types it, taken from README.md itself: every
line of its code blocks, in order, in bash from the source root. `make build` is the build this
test runs from; `make run` starts the controller with the command the Makefile's run recipe
gives; the lines before it run in a first shell, those after it in a second one that keeps its
variables and functions, as a terminal does; telnet and panelsim run on a terminal of their own
(pexpect), snmptrapd in the background, as in a third terminal; Ctrl-C ends the controller.

What would collide with other runs is replaced as in readme_examples.py (port offset and the
ports it moves, board directory, build tree), and snmptrapd's port by a free one. Besides each
line's exit status: the first start's console, the system group, the valid message and both its
pages on the sign's picture, a telnet login, the PMPP answer, the panel on the terminal and the
warm-start traps at snmptrapd."""

import hashlib
import os
import queue
import re
import secrets
import select
import shlex
import signal
import subprocess
import sys
import tempfile
import threading
import time

import pexpect

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dmsc_process import Controller, free_offset, free_port  # noqa: E402
from readme_examples import (COMPLAINTS, README, README_OFFSET, ROOT, Runner, blocks,  # noqa: E402
                             check, end_group, eventually, failures, section)
from sign_picture import lit_pixels  # noqa: E402

TRAP_PORT = 1620  # the README's snmptrapd port on the host (no offset: the central system's own)


def lines_of(text):
    """The command lines of a section's code blocks, in order, continuation lines joined."""
    found = []
    for block in blocks(text):
        pending = ""
        for line in block.split("\n"):
            if line.endswith("\\"):
                pending += line[:-1]
                continue
            if (pending + line).strip():
                found.append(pending + line)
            pending = ""
    return found


class Shell:
    """A bash reading lines as a terminal gives them: variables and functions stay between
    lines. Each line answers its exit status and output."""

    def __init__(self, runner):
        self.runner = runner
        self.proc = subprocess.Popen(["bash", "--norc", "--noprofile"], cwd=ROOT,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, start_new_session=True)

    def run(self, line, timeout=120):
        marker = "__line_done_" + secrets.token_hex(8)
        self.proc.stdin.write(f'{self.runner.adapt(line)}\necho "{marker} $?"\n'.encode())
        self.proc.stdin.flush()
        out, deadline = b"", time.monotonic() + timeout
        pattern = re.compile(marker.encode() + rb" (\d+)\n")
        while True:
            found = pattern.search(out)
            if found:
                return int(found.group(1)), out[:found.start()].decode(errors="replace")
            left = deadline - time.monotonic()
            ready = select.select([self.proc.stdout], [], [], max(left, 0))[0] if left > 0 else []
            chunk = os.read(self.proc.stdout.fileno(), 65536) if ready else b""
            if not chunk:
                return None, out.decode(errors="replace") + "\n(no end within %d s)" % timeout
            out += chunk

    def close(self):
        end_group(self.proc)


class Daemon:
    """A foreground program of another terminal (snmptrapd): its output lines gathered."""

    def __init__(self, command):
        self.proc = subprocess.Popen(["bash", "-c", command], cwd=ROOT, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, start_new_session=True)
        self.lines = queue.Queue()
        self.text = ""
        threading.Thread(target=lambda: [self.lines.put(x) for x in self.proc.stdout],
                         daemon=True).start()

    def wait_for(self, patterns, timeout):
        deadline = time.monotonic() + timeout
        while not all(re.search(p, self.text) for p in patterns):
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            try:
                self.text += self.lines.get(timeout=left)
            except queue.Empty:
                return False
        return True

    def stop(self):
        end_group(self.proc)


def make_run_command(line, runner):
    """The board directory and options with which `make run VAR=VALUE...` starts the controller,
    from the Makefile's own recipe and defaults."""
    with open(os.path.join(ROOT, "Makefile")) as f:
        makefile = f.read()
    recipe = re.search(r"^run:.*\n((?:\t.*\n)+)", makefile, re.M)
    check(recipe is not None and
          "$(BUILD)/app/dmsc --board-dir $(BOARD) $(RUNARGS)" in recipe.group(1),
          "make run starts $(BUILD)/app/dmsc --board-dir $(BOARD) $(RUNARGS)",
          recipe.group(0) if recipe else makefile)
    values = dict(re.findall(r"^(\w+)\s*\?=[ \t]*(.*)$", makefile, re.M))
    values.update(word.split("=", 1) for word in shlex.split(line, comments=True)[2:]
                  if "=" in word)
    return runner.adapt(values["BOARD"]), shlex.split(runner.adapt(values.get("RUNARGS", "")))


def first_start(controller):
    console = controller.read_until("Launching Thread(s)", 60) or ""
    flat = re.sub(r"[ \t]+", " ", console)
    check("Find Flash DB File [FAIL]" in flat and "Creating nv1.dat" in flat,
          "a first start: no object database yet, the journal created", console)
    check("Restore Config File [ OK ]" in flat, "the seeded CONFIG.XML restored", console)
    controller.drain()


def on_terminal(command, dialogue):
    """Runs a README line on a terminal of its own: each step waits for a text, then types;
    the program must end after the last."""
    session = pexpect.spawn("bash", ["-c", command], cwd=ROOT, timeout=30, encoding="utf-8",
                            codec_errors="replace", dimensions=(40, 130))
    try:
        for wanted, typed in dialogue:
            session.expect(wanted)
            session.send(typed)
        session.expect(pexpect.EOF)
        check(True, f"on a terminal: {command}")
    except pexpect.ExceptionPexpect:
        check(False, f"on a terminal: {command}", session.before)
    finally:
        session.close(force=True)


def telnet_dialogue(password):
    """Logs in as the README says, asks for the status, leaves with Ctrl-] and quit."""
    return (("Password: ", password + "\r"), ("SUCCESS", ""), ("VMS>", "vms -s\r"),
            (r"-Uptime\(y/d/h/m/s\) = ", ""), ("VMS>", "\x1d"), ("telnet>", "quit\r"))


# The panel shown on the terminal; ':quit' leaves.
PANELSIM_DIALOGUE = (("keypad mode", ":quit\r"),)


def both_pages(board):
    """Two different lit pictures of the sign: the message's two pages."""
    latest = os.path.join(board, "frames", "latest.png")
    seen = set()

    def another_page():
        with open(latest, "rb") as f:
            picture = f.read()
        if lit_pixels(latest) > 0:
            seen.add(hashlib.sha1(picture).hexdigest())
        return len(seen) >= 2

    check(eventually(another_page, timeout=30), "the sign shows both pages in turn")


# Output a line must print, by what the README line holds.
OUTPUTS = (
    (r"^snmpwalk .* 1\.3\.6\.1\.2\.1\.1$", r"3\.6\.1\.2\.1\.1\.1\.0 = STRING: .*"
     r"3\.6\.1\.2\.1\.1\.7\.0 = INTEGER", "the system group"),
    (r"^snmpget .*\.5\.8\.1\.9\.3\.1\b", r"= INTEGER: 4$", "the message valid"),
    (r"^ls .*latest\.png", r"latest\.png$", "the sign's picture"),
    (r"pmpp_peer\.py .* get 1\.3\.6\.1\.2\.1\.1\.1\.0", r"1\.3\.6\.1\.2\.1\.1\.1\.0 = .*Controller",
     "sysDescr over PMPP"),
)


def walk(text, exe, board):
    runner = Runner(exe, free_offset(), board, {TRAP_PORT: free_port()})
    password = re.search(r"the password is [^`]*`(\w+)`", text)
    check(password is not None, "the section names the console's password")
    shells = [Shell(runner)]
    controller, traps = None, None
    try:
        for line in lines_of(text):
            adapted = runner.adapt(line)
            if line.startswith("make build"):
                with open(os.path.join(ROOT, "Makefile")) as f:
                    check(re.search(r"^build:", f.read(), re.M) is not None,
                          "make build: a target of the Makefile")
            elif line.startswith("make run"):
                board_dir, options = make_run_command(line, runner)
                controller = Controller(exe, board_dir, *options)
                first_start(controller)
                shells.append(Shell(runner))  # the first terminal is now the controller's
            elif line.startswith("telnet "):
                on_terminal(adapted, telnet_dialogue(password.group(1) if password else ""))
            elif "panelsim" in line.split("#")[0]:
                on_terminal(adapted, PANELSIM_DIALOGUE)
            elif line.startswith("snmptrapd "):
                traps = Daemon(adapted)
            else:
                rc, out = shells[-1].run(line)
                check(rc == 0 and not re.search(COMPLAINTS, out),
                      f"exit status 0, no complaint of the client: {line}", out)
                for where, what, name in OUTPUTS:
                    if re.search(where, line.split("  #")[0].strip()):
                        check(re.search(what, out, re.M | re.S) is not None, name, out)
                if re.search(r"\.6\.3\.0 x ", line):
                    both_pages(board)
                if re.search(r"\.6\.2\.0 i 1\b", line):
                    check(traps is not None and traps.wait_for(
                        (r"Warm Start Trap", r"Enterprise Specific Trap \(20\)"), 90),
                        "snmptrapd prints the warm-start traps", traps.text if traps else "")
        check(controller is not None, "the section starts the controller")
        if controller is not None:
            status = controller.kill(signal.SIGINT, timeout=20)
            controller = None
            check(status == 0, "Ctrl-C ends the controller with status 0", str(status))
    finally:
        if controller is not None:
            controller.kill()
        for shell in shells:
            shell.close()
        if traps is not None:
            traps.stop()


def main():
    exe = os.path.abspath(sys.argv[1])
    with open(README) as f:
        readme = f.read()
    offsets = set(re.findall(r"--port-offset (\d+)", readme))
    check(offsets == {str(README_OFFSET)}, f"one port offset throughout the README: {offsets}")
    # S="snmpset -m '' ..." called as $S passes the quotes on literally: a function does not.
    kept = re.findall(r"^ {4,}.*\b\w+=\"[^\"]*'[^\"]*\".*$", readme, re.M)
    check(not kept, "no README command kept in a variable with quoted words", "\n".join(kept))
    text = section(readme, "## First ten minutes")
    with tempfile.TemporaryDirectory(prefix="dms_readme_first_") as board:
        walk(text, exe, board)
    print("FAILED:", failures if failures else "none")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
