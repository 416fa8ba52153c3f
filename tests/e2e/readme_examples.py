#!/usr/bin/python3
"""The README's examples run as written, taken from README.md itself: `dmsc --help` prints the
options block of "Running the controller" and exits 0, while a line it cannot use is refused
with status 2 before anything is created; the SNMP and "Driving the sign" commands against a
running dmsc (the message activated with the CRC the controller computed, then the blank
message), then the Sensors example (cansim sets 86 degrees, the example waits until the reading
lands); the PMPP example (dmsc in the background, the peer, kill) and the peer's --help.

Only what would collide with other runs on the machine is replaced: the port offset 10000 (and
so port 10161), the board directory /tmp/board and the executable's path build/app/dmsc.
tests/e2e/readme_first_minutes.py runs "First ten minutes" with the same machinery."""

import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dmsc_process import CONTROLLER_PORTS, Controller, free_offset, net_snmp  # noqa: E402
from sign_picture import lit_pixels  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
README = os.path.join(ROOT, "README.md")
failures = []


def check(condition, what, output=""):
    """Reports one check; the output of the commands is shown when it fails."""
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        print(output)
        failures.append(what)


def section(text, heading):
    """The text under a heading, up to the next heading."""
    start = text.index("\n" + heading + "\n")
    end = re.compile(r"^#", re.M).search(text, start + len(heading) + 2)
    return text[start:end.start() if end else len(text)]


def blocks(text):
    """The indented code blocks of a section, each as its lines without the indentation."""
    found, current = [], []
    for line in text.split("\n"):
        if line.startswith("    "):
            current.append(line[4:])
        elif current and line.strip() == "":
            current.append("")
        else:
            if current:
                found.append("\n".join(current).rstrip("\n"))
            current = []
    if current:
        found.append("\n".join(current).rstrip("\n"))
    return found


README_OFFSET = 10000
# What net-snmp prints, besides doing its work, about options a shell mangled (an unquoted -m '').
COMPLAINTS = r"Cannot find module|MIB search path|Cannot adopt OID"


class Runner:
    """Runs README commands in bash from the source root, with the collision-prone parts
    replaced: the port offset and every controller port it moves, the peer ports given, the
    board directory (/tmp/board, var/board) and the build tree (that of the executable)."""

    def __init__(self, exe, offset, board, ports=None):
        self.exe, self.offset, self.board = exe, offset, board
        self.build = os.path.dirname(os.path.dirname(exe))
        self.ports = {str(port + README_OFFSET): str(port + offset) for port in CONTROLLER_PORTS}
        self.ports.update({str(k): str(v) for k, v in (ports or {}).items()})

    def adapt(self, command):
        command = command.replace("build/app/dmsc", self.exe)
        command = re.sub(r"(?<![\w/.-])build/", self.build + "/", command)
        command = command.replace(f"--port-offset {README_OFFSET}", f"--port-offset {self.offset}")
        command = re.sub(r"(?<![\d.])\d+(?![\d.])",
                         lambda m: self.ports.get(m.group(0), m.group(0)), command)
        return re.sub(r"(?<![\w/])(/tmp/board|var/board)(?![\w-])", self.board, command)

    def run(self, command, timeout=120):
        """(exit status, output) of the command run with bash -e; its own process group is
        ended afterwards, whatever it left running."""
        proc = subprocess.Popen(["bash", "-e", "-c", self.adapt(command)], cwd=ROOT,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                start_new_session=True)
        try:
            out, _ = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            out = "(timed out)"
        finally:
            end_group(proc)
        return proc.returncode, out


def end_group(proc):
    """Ends a process started in a session of its own, and whatever it left running there."""
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    proc.wait()


def option_lines(text):
    return [line.strip() for line in text.split("\n") if line.strip()]


def help_and_refusals(readme, exe):
    running = section(readme, "## Running the controller")
    options = next(b for b in blocks(running) if b.lstrip().startswith("--board-dir"))
    command = re.search(r"`(build/app/dmsc --help)`", running).group(1)
    with tempfile.TemporaryDirectory(prefix="dms_readme_help_") as cwd:
        runner = Runner(exe, 0, cwd)
        rc, out = runner.run(command)
        check(rc == 0, f"{command}: exit status 0", out)
        printed = option_lines(out[out.index("--board-dir") - 2:]) if "--board-dir" in out else []
        check(printed == option_lines(options), "--help prints the README's options block", out)
        check(re.search(r"--time-scale F .*F from [0-9.]+ to [0-9.]+", options) is not None,
              "the time scale's range is stated")
        for bad, reason in ((["--bogus"], "unknown option --bogus"),
                            (["--time-scale", "0"], "--time-scale needs"),
                            (["--port-offset"], "needs a value"),
                            (["board"], "unexpected argument board")):
            done = subprocess.run([exe, *bad], cwd=cwd, capture_output=True, text=True,
                                  timeout=30)
            check(done.returncode == 2 and reason in done.stderr and not os.listdir(cwd),
                  f"dmsc {' '.join(bad)}: refused with status 2, why, nothing created")


def snmp_and_sign(readme, exe):
    snmp_block = blocks(section(readme, "### SNMP"))[0]
    driving = blocks(section(readme, "### Driving the sign"))[0]
    offset = free_offset()
    with tempfile.TemporaryDirectory(prefix="dms_readme_sign_") as board:
        controller = Controller(exe, board, "--port-offset", str(offset))
        try:
            check(controller.read_until("Launching Thread(s)", 30) is not None, "dmsc started")
            deadline = time.monotonic() + 60
            while net_snmp("snmpget", 161 + offset, "1.3.6.1.2.1.1.3.0", timeout=30)[0] != 0:
                if time.monotonic() > deadline:
                    check(False, "SNMP answers")
                    return
            runner = Runner(exe, offset, board)
            for line in snmp_block.split("\n"):
                rc, out = runner.run(line)
                check(rc == 0 and "3.6.1.2.1.1." in out, f"SNMP example: {line}", out)
            # Up to the activation: the message is on the sign.
            lines = driving.split("\n")
            blank = next(i for i, line in enumerate(lines) if "blank message 1" in line)
            rc, out = runner.run("\n".join(lines[:blank]))
            check(rc == 0 and not re.search(COMPLAINTS, out),
                  "driving the sign: edit, validate, CRC, activation", out)
            latest = os.path.join(board, "frames", "latest.png")
            check(eventually(lambda: lit_pixels(latest) > 0), "the message is on the sign")
            rc, out = runner.run("\n".join(lines))
            check(rc == 0, "driving the sign: the whole block, blank message last", out)
            check(eventually(lambda: lit_pixels(latest) == 0), "the sign went dark")
            # Last, as its 86 degrees blank the sign: the example waits for the reading itself.
            rc, out = runner.run(blocks(section(readme, "### Sensors"))[0])
            temperature = re.search(r"\.9\.9\.6\.0 = INTEGER: (-?\d+)", out)
            status = re.search(r"\.9\.7\.1\.0 = INTEGER: (\d+)", out)
            check(re.search(r"^ok$", out, re.M) is not None, "cansim answers ok, as the CAN "
                  "section says", out)
            check(rc == 0 and temperature is not None and temperature.group(1) == "86" and
                  status is not None and int(status.group(1)) & 0xA00 == 0xA00,
                  "the Sensors example reads tempMaxSignHousing 86 once it has landed, with "
                  "bits 0xA00 of shortErrorStatus", out)
        finally:
            controller.kill(signal.SIGINT)


def eventually(condition, timeout=20.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            if condition():
                return True
        except OSError:
            pass
        time.sleep(0.2)
    return False


def pmpp(readme, exe):
    text = section(readme, "### PMPP on the serial control port")
    example = blocks(text)[0]
    peer_help = re.search(r"`(/usr/bin/python3 tools/pmpp_peer.py --help)`", text).group(1)
    with tempfile.TemporaryDirectory(prefix="dms_readme_pmpp_") as board:
        runner = Runner(exe, free_offset(), board)
        rc, out = runner.run(peer_help)
        check(rc == 0 and "--tcp" in out, peer_help, out)
        rc, out = runner.run(example)
        check(rc == 0 and "1.3.6.1.2.1.1.1.0 = " in out and "no reply" not in out,
              "the PMPP example prints sysDescr", out)


def main():
    exe = os.path.abspath(sys.argv[1])
    with open(README) as f:
        readme = f.read()
    help_and_refusals(readme, exe)
    snmp_and_sign(readme, exe)
    pmpp(readme, exe)
    print("FAILED:", failures if failures else "none")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
