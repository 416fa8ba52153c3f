"""What the controller benchmarks share: their figures in a form scripts/bench reads, a flashing
three-page message put on the sign over SNMP, the CPU a process takes, and the board's clock."""

import contextlib
import json
import os
import signal
import subprocess
import tempfile
import time

from dmsc_process import Controller, free_offset

ADMIN = "quartermaster"
DMS = "1.3.6.1.4.1.1206.4.2.3"
GLOBAL_TIME = "1.3.6.1.4.1.1206.4.2.6.3.1.0"
FLASHING_MESSAGE = "[fl]A[/fl][np][fl]B[/fl][np][fl]C[/fl]"  # fits the factory sign


def report(**figures):
    """The run's figures, one line that scripts/bench takes (the last such line counts)."""
    print("figures: " + json.dumps(figures), flush=True)


def _snmp(tool, port, *args):
    cmd = [tool, "-v1", "-c", ADMIN, "-m", "", "-On", "-Oqv", "-t", "2", "-r", "3",
           f"udp:127.0.0.1:{port}", *args]
    done = subprocess.run(cmd, capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise RuntimeError(f"{tool} {' '.join(args)}: {done.stderr.strip()}")
    return done.stdout.strip()


def wait_for_agent(port, seconds=60):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            _snmp("snmpget", port, GLOBAL_TIME)
            return True
        except (RuntimeError, subprocess.TimeoutExpired):
            time.sleep(0.2)
    return False


@contextlib.contextmanager
def fresh_controller(dmsc, *extra, on_output=None, offset=None):
    """dmsc on a fresh board directory and a port offset of its own (a free one unless given),
    its console read in the background (each chunk to on_output when given) and its SNMP agent
    answering: yields the controller and its SNMP port, and stops it afterwards."""
    offset = offset or free_offset()
    with tempfile.TemporaryDirectory(prefix="dms_bench_") as board:
        controller = Controller(dmsc, board, "--port-offset", str(offset), *extra)
        try:
            assert controller.read_until("Launching Thread(s)", 60), "no launch"
            controller.drain(on_output)
            assert wait_for_agent(offset + 161), "no SNMP answer"
            yield controller, offset + 161
        finally:
            controller.kill(signal.SIGTERM)


def show_flashing_message(port):
    """Changeable message 1 (three pages, each flashing) validated and activated; True once the
    sign shows it."""
    row = f"{DMS}.5.8.1"
    _snmp("snmpset", port, f"{row}.9.3.1", "i", "6")
    _snmp("snmpset", port, f"{row}.3.3.1", "s", FLASHING_MESSAGE)
    _snmp("snmpset", port, f"{row}.9.3.1", "i", "7")
    for _ in range(100):  # validated after the response
        if _snmp("snmpget", port, f"{row}.9.3.1") == "4":
            break
        time.sleep(0.05)
    crc = int(_snmp("snmpget", port, f"{row}.5.3.1"))
    _snmp("snmpset", port, f"{DMS}.6.3.0", "x", "FFFFFF030001%04X7F000001" % crc)
    source = _snmp("snmpget", port, f"{DMS}.6.5.0").replace(" ", "").replace('"', "")
    return source.upper().startswith("030001")


def board_seconds(port):
    """The board's clock (globalTime), in seconds."""
    return int(_snmp("snmpget", port, GLOBAL_TIME))


def cpu_seconds(pid):
    """CPU time of every thread of the process so far (scheduler accounting, nanoseconds)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total / 1e9


def switches(pid):
    """Context switches of every thread of the process so far."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                total += sum(int(line.split()[1]) for line in f if "ctxt_switches" in line)
        except OSError:
            pass
    return total


def load_average():
    return os.getloadavg()[0]
