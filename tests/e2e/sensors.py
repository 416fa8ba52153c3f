#!/usr/bin/python3
"""The temperature and light sensors of a new board (the factory list's light sensor 0x42005 and
sign temperature sensor 0x42105, both simulated on the board's CAN network) at 20 times real
time, with a message below priority 200 on the sign and Debian's snmptrapd as the central
system (trap port without offset, delivery over UDP):

- cansim sets the sign sensor to 83: tempMaxSignHousing reads 83 over SNMP, shortErrorStatus
  has bit 0x200 (warning) and the sign's picture (frames/latest.png) is dimmed;
- 86: the sign goes black (the overheat blank message) and enterprise-specific trap 2 arrives,
  with tempMaxSignHousing 86;
- 82: trap 8 arrives and the message is back, still dimmed; 79: full brightness again;
- a new level in the board's photocell file moves dmsIllumPhotocellLevelStatus and the sign's
  brightness;
- the CAN log (can/sensor.log, candump -L) shows each sensor's data requests 5 s apart on the
  board's clock and the replies at id + 0x80; `vms -s` on the telnet console counts the frames;
- cansim makes the sensor silent: after 400 s of the board's time it is in COMM ERROR (3, on
  the console), its list entry has status 2 and shortErrorStatus bit 0x8.
- cansim adds a rear light sensor 0x42006, fixed at 100, and the peripheral list gets it over
  SNMP. The sign sensor reads again, at 86: the sign is blanked for overheat (trap 2). Then
  cansim takes the sensor off the bus and a python-can script over socketcand plays it
  answering only identification requests, while cansim makes the front light sensor silent,
  and the rear one 10 s of the board's time later: identification replies keep no reading
  alive, so after 400 s of the board's time the list entry has status 2 again,
  shortErrorStatus bit 0x8 and tempMaxSignHousing 0. A lost sensor is not a reading: the sign
  stays blank and snmptrapd receives no trap 8. After 440 s the light sensors are in error
  too, the front one first, and dmsIllumPhotocellLevelStatus keeps the front's level, never
  the rear's stale 100.
- the sensor reads 79 again: the overheat steps go on from the shutdown, trap 8 with 79 and the
  message back at full brightness; the light sensors read again.
- at 86 the sign is blanked again; bit 0x80 of brenSpecialFeatureSet switches the protection
  off: the message is back at full brightness at once, with no trap; at 31 shortErrorStatus
  has neither the warning nor the critical temperature. Switched on again, 86 blanks the sign
  (trap 2); brenShutOffTemp 0 brings the message back at full brightness at once, no trap, and
  shortErrorStatus loses both bits while the sensor still reads 86.
- daylight again (5000 in the photocell file), then both light sensors silent until they are in
  error, the level held at 5000; a dmsSWReset with them still silent: from the start on
  dmsIllumPhotocellLevelStatus reads 5000, the level kept in the board's battery-backed RAM,
  and the sign keeps its daylight brightness level, never level 1, until a sensor answers.

Usage: sensors.py DMSC CANSIM FLASHDUMP SNMPTRAPD"""

import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import pexpect

sys.path.insert(0, os.path.dirname(__file__))
from dmsc_process import Controller, free_offset, listening_program, telnet_console  # noqa: E402
from sign_picture import png_pixels  # noqa: E402

ADMIN = "quartermaster"
DMS = "1.3.6.1.4.1.1206.4.2.3"
ENTRY = DMS + ".5.8.1"
ACTIVATE = DMS + ".6.3.0"
TEMP_MAX_HOUSING = DMS + ".9.9.6.0"
SHORT_ERROR = DMS + ".9.7.1.0"
PHOTOCELL = DMS + ".7.3.0"
BRIGHT_LEVEL = DMS + ".7.5.0"  # dmsIllumBrightLevelStatus
SW_RESET = DMS + ".6.2.0"
UPTIME = "1.3.6.1.2.1.1.3.0"
FRONT_LIGHT = "1.3.6.1.4.1.1206.3.16.1.2.6.0"
REAR_LIGHT = "1.3.6.1.4.1.1206.3.16.1.2.7.0"
BREN = "1.3.6.1.4.1.1206.3.47.2"
SHUT_OFF_TEMP = BREN + ".4.0"
SPECIAL_FEATURES = BREN + ".33.0"
LIST = BREN + ".15"
LIST_STATUS = LIST + ".3.1.4"
REMOTE_ADDRESS, REMOTE_PORT = BREN + ".21.1.0", BREN + ".21.2.0"
ETHERNET_TRAPS = BREN + ".17.2.1.4.5"
SCALE = 20
WARNING, CRITICAL, ATTACHED_DEVICE = 0x200, 0x800, 0x8
PROTECTION_OFF = 0x80
# The rear light sensor's raw readings: 100 at the factory gain of 53 %.
REAR_RAW, REAR_LEVEL = 189, 100

failures = []


def check(ok, what):
    print("ok:  " if ok else "FAIL:", what)
    if not ok:
        failures.append(what)
    return ok


class Agent:
    def __init__(self, port):
        self.target = f"udp:127.0.0.1:{port}"

    def run(self, tool, *args, options=()):
        cmd = [tool, "-v1", "-m", "", "-On", "-Oqv", *options, "-c", ADMIN, "-t", "2", "-r", "2",
               self.target, *args]
        done = subprocess.run(cmd, capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout.strip()

    def get(self, oid):
        rc, out = self.run("snmpget", oid)
        return out.strip('"') if rc == 0 else None

    def number(self, oid):
        value = self.get(oid)
        try:
            return int(value)
        except (TypeError, ValueError):
            return None

    def uptime(self):
        """sysUpTime in hundredths of a second of the board's clock (None: no answer)."""
        rc, out = self.run("snmpget", UPTIME, options=("-Ot",))
        return int(out) if rc == 0 and out.isdigit() else None

    def set(self, *args):
        rc, out = self.run("snmpset", *args)
        check(rc == 0, f"snmpset {' '.join(args)} {out}")


class TrapDaemon:
    """snmptrapd on a free UDP port of the host (`port`): (specific trap, variables) per trap."""

    def __init__(self, exe):
        self.proc, self.port, _ = listening_program(
            lambda port: [exe, "-f", "-Lo", "-C", "-m", "", "-On", "--disableAuthorization=yes",
                          "-F", "trap %w|%q|%v\n", f"udp:127.0.0.1:{port}"])
        self.traps = queue.Queue()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.proc.stdout:
            if line.startswith("trap "):
                generic, specific, variables = line[5:].strip().split("|", 2)
                self.traps.put((generic, specific.lstrip("."), variables))

    def wait(self, specific, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                trap = self.traps.get(timeout=max(0.1, deadline - time.monotonic()))
            except queue.Empty:
                break
            if trap[0] == "6" and trap[1] == specific:
                return trap[2]
        return None

    def received(self, specific):
        """The enterprise-specific traps of a number queued since the last wait, taken."""
        taken = []
        while True:
            try:
                trap = self.traps.get_nowait()
            except queue.Empty:
                return taken
            if trap[0] == "6" and trap[1] == specific:
                taken.append(trap[2])

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def until(what, timeout, step=0.1):
    deadline = time.monotonic() + timeout
    value = None
    while time.monotonic() < deadline:
        value = what()
        if value:
            return value
        time.sleep(step)
    return value


def brightest(board):
    """The highest channel value of the sign's picture (None while it is being rewritten)."""
    try:
        _, _, rows = png_pixels(os.path.join(board, "frames", "latest.png"))
    except Exception:
        return None
    return max(max(row) for row in rows)


def console(port, commands):
    """The output of each command on the telnet console (a second session when the first was
    cut: at this time scale a loaded machine can make the board restart)."""
    try:
        return telnet_console(port, commands, ADMIN)
    except (pexpect.EOF, pexpect.TIMEOUT):
        time.sleep(2)
        return telnet_console(port, commands, ADMIN)


def cansim(exe, board, *words):
    done = subprocess.run([exe, board, *words], capture_output=True, text=True, timeout=30)
    check(done.returncode == 0, f"cansim {' '.join(words)}: {done.stdout}{done.stderr}".strip())
    return done.stdout


def show_message(agent):
    """Changeable message 1 "HI" (its run-time priority below 200) on the sign."""
    agent.set(f"{ENTRY}.9.3.1", "i", "6")
    until(lambda: agent.get(f"{ENTRY}.9.3.1") == "2", 10)
    agent.set(f"{ENTRY}.3.3.1", "s", "HI")
    agent.set(f"{ENTRY}.9.3.1", "i", "7")
    check(until(lambda: agent.get(f"{ENTRY}.9.3.1") == "4", 10), "changeable message 1 is valid")
    priority = agent.number(f"{ENTRY}.8.3.1")
    check(priority is not None and priority < 200, f"its run-time priority {priority} < 200")
    crc = agent.number(f"{ENTRY}.5.3.1") or 0
    agent.set(ACTIVATE, "x", f"FFFFFF030001{crc:04X}7F000001")


def log_frames(board):
    """(seconds, id, data) of every frame in the CAN log."""
    frames = []
    path = os.path.join(board, "can", "sensor.log")
    with open(path) as f:
        for line in f:
            m = re.match(r"\((\d+)\.(\d{6})\) sensor ([0-9A-F]{8})#([0-9A-F]*)$", line.strip())
            if check(m is not None, f"a candump -L line: {line.strip()!r}") and m:
                frames.append((int(m[1]) + int(m[2]) / 1e6, int(m[3], 16), m[4]))
    return frames


def check_log(board):
    """The requests of each sensor go out on its poll, every tenth pass of the peripheral task:
    5 s apart on the board's clock (a pass the host ran late, as at this time scale on a loaded
    machine, comes closer to the next one)."""
    frames = log_frames(board)
    for sensor in (0x42005, 0x42105):
        requests = [t for t, i, d in frames if i == sensor and d[:2] in ("00", "02")]
        replies = [d for t, i, d in frames if i == sensor + 0x80]
        gaps = sorted(round(b - a, 2) for a, b in zip(requests, requests[1:]))
        median = gaps[len(gaps) // 2] if gaps else None
        check(len(requests) >= 5 and median is not None and abs(median - 5.0) <= 0.1,
              f"{sensor:X}: a request every 5 s of the board's clock (median gap {median})")
        identifications = [d for t, i, d in frames if i == sensor and d.startswith("02")]
        check(len(identifications) * 11 <= len(requests) + 11,
              f"{sensor:X}: one identification request in eleven")
        check(len(replies) >= len(requests) - 1 and all(d[:2] in ("40", "42") for d in replies),
              f"{sensor:X}: replies at {sensor + 0x80:X}")
    return len(frames)


def identification_only(port, stop, answered, ready, armed):
    """Device 0x42105 over socketcand answering only identification requests (02 ..), once
    armed; ready is set once it is on the bus."""
    import can
    bus = can.Bus(interface="socketcand", channel="sensor", host="127.0.0.1", port=port)
    ready.set()
    try:
        while not stop.is_set():
            msg = bus.recv(0.2)
            if msg is None or msg.arbitration_id != 0x42105 or not msg.data or \
                    not armed.is_set():
                continue
            if msg.data[0] == 0x02:
                bus.send(can.Message(arbitration_id=0x42185, is_extended_id=True,
                                     data=[0x42, 0, 0, 0, 0, 0x12, 0x34, 0]))
                answered.append(time.monotonic())
    finally:
        bus.shutdown()


def check_lost_sensors(agent, board, cansim_exe, daemon, full):
    """The sign blanked for overheat, then its sensor lost (identification replies only, from a
    python-can script over socketcand) and the light sensor silent: the blank holds, no trap 8,
    the photocell level holds; the next reading goes on from the shutdown."""
    cansim(cansim_exe, board, "set", "42105", "temp=86")
    cansim(cansim_exe, board, "fault", "42105", "none")
    check(until(lambda: agent.number(TEMP_MAX_HOUSING) == 86, 60), "the sign sensor reads 86")
    check(until(lambda: agent.get(f"{LIST_STATUS}.2") == "0", 30), "its list entry status 0")
    variables = daemon.wait("2", 20)
    check(variables is not None and "= INTEGER: 86" in variables,
          f"trap 2 again, with 86: {variables}")
    check(until(lambda: brightest(board) == 0, 30), "the sign is blank for overheat")
    light = agent.number(PHOTOCELL)
    check(light == 150, f"the light level before the loss: {light}")
    with open(os.path.join(board, "socketcand.port")) as f:
        port = int(f.read())
    # On the bus before the sensor is unplugged (a loaded host may take seconds to connect,
    # minutes of the board's time): it hears every identification request from then on.
    stop, ready, armed = threading.Event(), threading.Event(), threading.Event()
    answered = []
    device = threading.Thread(target=identification_only,
                              args=(port, stop, answered, ready, armed), daemon=True)
    device.start()
    check(ready.wait(60), "identification replies only: the script is on the bus")
    started = time.monotonic()
    cansim(cansim_exe, board, "fault", "42105", "unplugged")
    cansim(cansim_exe, board, "fault", "42005", "silent")
    armed.set()
    # The rear light sensor a moment later: the front one errs first, while the rear one is
    # still VALID with only its stale reading.
    time.sleep(10 / SCALE)
    cansim(cansim_exe, board, "fault", "42006", "silent")
    try:
        check(until(lambda: agent.get(f"{LIST_STATUS}.2") == "2", 60),
              "identification replies only: the list entry has status 2")
        waited = (time.monotonic() - started) * SCALE
        check(waited > 360, f"after about 400 s of the board's time ({waited:.0f} s)")
        check(len(answered) >= 2, f"the script answered {len(answered)} identification requests")
        check((agent.number(SHORT_ERROR) or 0) & ATTACHED_DEVICE,
              "identification replies only: shortErrorStatus has 0x8")
        check(agent.number(TEMP_MAX_HOUSING) == 0,
              "identification replies only: tempMaxSignHousing 0, no frozen reading")
        # A minute of the board's time and more without a sensor: still blank, no trap 8.
        check(daemon.wait("8", 4) is None, "no trap 8 for the lost sensor")
        seen = []
        for _ in range(10):
            seen.append(brightest(board))
            time.sleep(0.2)
        check(all(b == 0 for b in seen if b is not None) and any(b == 0 for b in seen),
              f"the sign stays blank ({seen})")
        check(until(lambda: agent.get(f"{LIST_STATUS}.1") == "2", 30),
              "the silent front light sensor's list entry has status 2")
        waited = (time.monotonic() - started) * SCALE
        check(waited > 420, f"after about 440 s of the board's time ({waited:.0f} s)")
        check(until(lambda: agent.get(f"{LIST_STATUS}.3") == "2", 30),
              "the silent rear light sensor's list entry has status 2")
        level = agent.number(PHOTOCELL)
        check(level == light,
              f"the lost light sensors leave the light level at {light}, not the rear's "
              f"{REAR_LEVEL} ({level})")
        check(brightest(board) == 0, "the sign is still blank")
        check(daemon.received("8") == [], "still no trap 8")
    finally:
        stop.set()
        device.join(5)

    # Readings again: the steps go on from the shutdown.
    cansim(cansim_exe, board, "set", "42105", "temp=79")
    cansim(cansim_exe, board, "fault", "42105", "none")
    cansim(cansim_exe, board, "fault", "42005", "none")
    cansim(cansim_exe, board, "fault", "42006", "none")
    variables = daemon.wait("8", 30)
    check(variables is not None and "= INTEGER: 79" in variables,
          f"the sensor reads 79: trap 8 with 79 ({variables})")
    check(until(lambda: brightest(board) == full, 20), "the message is back at full brightness")
    check(until(lambda: agent.get(f"{LIST_STATUS}.1") == "0" and
                agent.get(f"{LIST_STATUS}.3") == "0", 30), "the light sensors read again")


def alarms(agent):
    """The warning and critical-temperature bits of shortErrorStatus (None: no answer)."""
    bits = agent.number(SHORT_ERROR)
    return None if bits is None else bits & (WARNING | CRITICAL)


def blank_at_86(agent, board, cansim_exe, daemon, what):
    cansim(cansim_exe, board, "set", "42105", "temp=86")
    variables = daemon.wait("2", 30)
    check(variables is not None and "= INTEGER: 86" in variables, f"{what}: trap 2 with 86")
    check(until(lambda: brightest(board) == 0, 20), f"{what}: the sign is blank for overheat")
    check(until(lambda: alarms(agent) == WARNING | CRITICAL, 20),
          f"{what}: shortErrorStatus has the warning and the critical temperature")


def check_switch_off(agent, board, cansim_exe, daemon, full):
    """The protection switched off while the sign is blanked for overheat: by the feature bit,
    then, switched on again and blanked again, by brenShutOffTemp 0. Each time the message is
    back at full brightness at once, with no trap."""
    blank_at_86(agent, board, cansim_exe, daemon, "protection on")
    agent.set(SPECIAL_FEATURES, "i", str(PROTECTION_OFF))
    check(until(lambda: brightest(board) == full, 20),
          "bit 0x80: the message is back at full brightness at 86")
    check(daemon.wait("8", 2) is None, "bit 0x80: no trap 8")
    cansim(cansim_exe, board, "set", "42105", "temp=31")
    check(until(lambda: alarms(agent) == 0, 20),
          "bit 0x80, 31: no warning or critical temperature")
    check(brightest(board) == full, "bit 0x80, 31: full brightness")

    agent.set(SPECIAL_FEATURES, "i", "0")
    blank_at_86(agent, board, cansim_exe, daemon, "switched on again")
    agent.set(SHUT_OFF_TEMP, "i", "0")
    check(until(lambda: brightest(board) == full, 20),
          "brenShutOffTemp 0: the message is back at full brightness at 86")
    check(until(lambda: alarms(agent) == 0, 20),
          "brenShutOffTemp 0: no warning or critical temperature at 86")
    check(daemon.wait("8", 2) is None, "brenShutOffTemp 0: no trap 8")
    check(agent.number(TEMP_MAX_HOUSING) == 86, "the sensor still reads 86")


def add_rear_light(agent, cansim_exe, board):
    """LGHTREAR (3) at 0x42006, fixed at REAR_LEVEL, in row 3 of the peripheral list."""
    cansim(cansim_exe, board, "add", "sensor", "light", "42006", f"light={REAR_RAW}")
    agent.set(f"{LIST}.1.0", "i", "1")
    agent.set(f"{LIST}.3.1.2.3", "i", "3", f"{LIST}.3.1.3.3", "s", "42006,2")
    agent.set(f"{LIST}.1.0", "i", "2")
    check(until(lambda: agent.number(REAR_LIGHT) == REAR_LEVEL, 30),
          f"the rear light sensor is listed and reads {REAR_LEVEL}")


def check_restart_lost_light(agent, board, cansim_exe, full):
    """Daylight, both light sensors lost, a restart with them still lost: the level kept from
    before the restart stands, and the sign stays at its daylight brightness."""
    with open(os.path.join(board, "photocell"), "w") as f:
        f.write("5000\n")
    check(until(lambda: agent.number(PHOTOCELL) == 5000, 20), "daylight again: 5000")
    check(until(lambda: brightest(board) == full, 20), "the message at full brightness")
    daylight = agent.number(BRIGHT_LEVEL)
    check(daylight is not None and daylight > 1, f"the daylight brightness level {daylight}")
    cansim(cansim_exe, board, "fault", "42005", "silent")
    cansim(cansim_exe, board, "fault", "42006", "silent")
    check(until(lambda: agent.get(f"{LIST_STATUS}.1") == "2" and
                agent.get(f"{LIST_STATUS}.3") == "2", 60),
          "both light sensors are in error (list status 2)")
    check(agent.number(PHOTOCELL) == 5000, "the level held at 5000")

    before = agent.uptime()
    agent.run("snmpset", SW_RESET, "i", "1")  # the restart may come before the answer
    check(until(lambda: (t := agent.uptime()) is not None and before is not None and t < before,
                60), "dmsSWReset: the board restarted")
    check(until(lambda: agent.number(PHOTOCELL) == 5000, 20),
          "after the restart, the sensors still silent: dmsIllumPhotocellLevelStatus 5000")
    levels, lights = [], []
    for _ in range(10):
        levels.append(agent.number(BRIGHT_LEVEL))
        lights.append(agent.number(PHOTOCELL))
        time.sleep(0.2)
    check(all(v == daylight for v in levels) and all(v == 5000 for v in lights),
          f"the daylight brightness level {daylight} stands, not level 1 ({levels}, {lights})")
    readings = (agent.number(FRONT_LIGHT), agent.number(REAR_LIGHT))
    check(readings == (0, 0), f"the light sensors have not read since the restart ({readings})")
    check(until(lambda: brightest(board) == full, 20),
          "the message at full brightness after the restart")


def main():
    dmsc, cansim_exe, flashdump, snmptrapd = sys.argv[1:5]
    root = tempfile.mkdtemp(prefix="dmsc_sensors_")
    board = os.path.join(root, "board")
    os.mkdir(board)
    seed = os.path.join(root, "config.xml")
    with open(seed, "w") as f:
        f.write("<!-- CONFIG.XML Q2 V2.0 -->\nbrenFeatureSet[0000]:XXXX,1C\n")  # telnet on
    subprocess.run([flashdump, board, "add", "CONFIG.XML", seed, "p"], check=True,
                   stdout=subprocess.DEVNULL)
    offset = free_offset()
    daemon = TrapDaemon(snmptrapd)
    trap_port = daemon.port
    agent = Agent(161 + offset)
    controller = Controller(dmsc, board, "--port-offset", str(offset), "--time-scale",
                            str(SCALE))
    try:
        check(controller.read_until("Launching Thread(s)", 60) is not None, "dmsc starts")
        controller.drain()
        check(until(lambda: agent.get("1.3.6.1.2.1.1.1.0"), 60) is not None, "the agent answers")
        check("sensor light 42005" in cansim(cansim_exe, board, "devices"),
              "the factory list's devices on the board")
        agent.set(REMOTE_ADDRESS, "a", "10.0.2.2", REMOTE_PORT, "i", str(trap_port),
                  ETHERNET_TRAPS, "i", "3")
        show_message(agent)
        check(until(lambda: agent.number(PHOTOCELL) == 5000, 20), "the light sensor reads daylight")
        full = until(lambda: (b := brightest(board)) and b > 0 and b, 20)
        check(full is not None and full > 0, f"the message on the sign (brightest {full})")
        check(until(lambda: agent.number(TEMP_MAX_HOUSING) == 25, 20), "the sign sensor at 25")

        cansim(cansim_exe, board, "set", "42105", "temp=83")
        check(until(lambda: agent.number(TEMP_MAX_HOUSING) == 83, 20), "tempMaxSignHousing 83")
        check(until(lambda: (agent.number(SHORT_ERROR) or 0) & WARNING, 10),
              "shortErrorStatus has the temperature warning 0x200")
        dim = until(lambda: (b := brightest(board)) is not None and 0 < b < full and b, 10)
        check(dim is not None, f"the sign dims ({dim} after {full})")

        cansim(cansim_exe, board, "set", "42105", "temp=86")
        variables = daemon.wait("2", 20)
        check(variables is not None and re.search(r"\.1\.3\.6\.1\.4\.1\.1206\.4\.2\.3\.9\.9\.6\.0 "
                                                  r"= INTEGER: 86", variables or "") is not None,
              f"trap 2 with tempMaxSignHousing 86: {variables}")
        check(until(lambda: brightest(board) == 0, 10), "the sign goes black")
        check(until(lambda: (agent.number(SHORT_ERROR) or 0) & CRITICAL, 10),
              "shortErrorStatus has the critical temperature 0x800")

        cansim(cansim_exe, board, "set", "42105", "temp=82")
        check(daemon.wait("8", 20) is not None, "trap 8: back from shutdown to warning")
        back = until(lambda: (b := brightest(board)) and b, 10)
        check(back is not None and 0 < back < full, f"the message is back, dimmed ({back})")
        cansim(cansim_exe, board, "set", "42105", "temp=79")
        check(until(lambda: brightest(board) == full, 10), "79: full brightness again")

        with open(os.path.join(board, "photocell"), "w") as f:
            f.write("150\n")
        check(until(lambda: agent.number(PHOTOCELL) == 150, 20),
              "dmsIllumPhotocellLevelStatus follows the photocell")
        darker = until(lambda: (b := brightest(board)) and b < full and b, 10)
        check(darker is not None, f"the sign follows the light ({darker} after {full})")

        frames = check_log(board)
        listing, counts = console(23 + offset, ["vms -d peripheral", "vms -s"])
        m = re.search(r"-Q2 CAN\s+RX:(\d+)\s+TX:(\d+)", counts)
        check(m is not None and int(m[1]) > 10 and int(m[2]) > 10,
              f"vms -s counts the frames ({m and m.group(0)}; {frames} in the log)")
        check("-TEMPSIGN1(0x000D) state=VALID" in listing, "the console lists the sign sensor")

        silenced = time.monotonic()
        cansim(cansim_exe, board, "fault", "42105", "silent")
        check(until(lambda: agent.get(f"{LIST_STATUS}.2") == "2", 60),
              "the silent sensor's list entry has status 2")
        waited = (time.monotonic() - silenced) * SCALE
        check(waited > 380, f"after 400 s of the board's time ({waited:.0f} s)")
        check((agent.number(SHORT_ERROR) or 0) & ATTACHED_DEVICE,
              "shortErrorStatus has the attached-device error 0x8")
        listing = console(23 + offset, ["vms -d peripheral"])[0]
        check("-TEMPSIGN1(0x000D) state=COMM ERROR" in listing,
              "the console shows COMM ERROR (state 3)")
        add_rear_light(agent, cansim_exe, board)
        check_lost_sensors(agent, board, cansim_exe, daemon, darker)
        check_switch_off(agent, board, cansim_exe, daemon, darker)
        check_restart_lost_light(agent, board, cansim_exe, full)
    finally:
        controller.kill()
        daemon.stop()
        if failures:
            print("console, last lines:")
            print("\n".join(controller.tail.decode(errors="replace").splitlines()[-30:]))
        shutil.rmtree(root, ignore_errors=True)
    print("FAILED:" if failures else "passed", *failures, sep="\n  ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
