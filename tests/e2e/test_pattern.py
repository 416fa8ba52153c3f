#!/usr/bin/env python3
"""Test pattern 2 selected over SNMP on a running dmsc: the sign's pictures step through red,
green, blue and dark; displayTestMode 1 ends the test and the illumination objects are back.
Pattern 7, which sets the sign's level itself, then 1 under photocell control: the message comes
back at the photocell's level, in the picture and in the status objects. Without the photocell
file the light level is daylight."""

import glob
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from dmsc_process import Controller, free_offset  # noqa: E402
from sign_picture import png_pixels  # noqa: E402

ADMIN = "quartermaster"
TEST_MODE = "1.3.6.1.4.1.1206.3.47.1.1.0"  # displayTestMode
DMS = "1.3.6.1.4.1.1206.4.2.3"
ILLUM_CONTROL = DMS + ".7.1.0"  # dmsIllumControl: 2 photocell
PHOTOCELL = DMS + ".7.3.0"  # dmsIllumPhotocellLevelStatus
LEVEL = DMS + ".7.5.0"  # dmsIllumBrightLevelStatus
OUTPUT = DMS + ".7.9.0"  # dmsIllumLightOutputStatus
ACTIVATE = DMS + ".6.3.0"
MESSAGE_CRC = DMS + ".5.8.1.5.3.1"  # changeable message 1, stored by the built-in script
TIME_SCALE = 4
RING = 64


def snmp(tool, port, *args):
    cmd = [tool, "-v1", "-c", ADMIN, "-m", "", "-On", "-t", "1", "-r", "2",
           f"udp:127.0.0.1:{port}", *args]
    done = subprocess.run(cmd, capture_output=True, text=True, timeout=30)
    return done.returncode, done.stdout + done.stderr


def value(port, oid):
    rc, out = snmp("snmpget", port, "-Oqv", oid)
    assert rc == 0, out
    return out.strip()


def brightest(board):
    """The highest channel value of the sign's latest picture."""
    _, _, rows = png_pixels(os.path.join(board, "frames", "latest.png"))
    return max(max(row) for row in rows)


def start(exe, board, offset, *extra):
    """dmsc on the board at the test's time scale, once its agent answers."""
    controller = Controller(exe, board, "--port-offset", str(offset), "--time-scale",
                            str(TIME_SCALE), *extra)
    try:
        assert controller.read_until("Launching Thread(s)", 30), "no launch"
        deadline = time.monotonic() + 40
        while snmp("snmpget", offset + 161, TEST_MODE)[0] != 0:
            assert time.monotonic() < deadline, "no SNMP answer"
    except AssertionError:
        controller.kill(signal.SIGINT)
        raise
    return controller


def eventually(what, condition, timeout=20.0):
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, what
        time.sleep(0.1)


def brightness_after_pattern(exe):
    offset = free_offset()
    port = offset + 161
    with tempfile.TemporaryDirectory(prefix="dms_pattern7_") as board:
        with open(os.path.join(board, "photocell"), "w") as f:
            f.write("1000\n")
        controller = start(exe, board, offset)
        try:
            assert value(port, ILLUM_CONTROL) == "2", "photocell control"
            eventually("photocell level 1000", lambda: value(port, PHOTOCELL) == "1000")
            crc = int(value(port, MESSAGE_CRC))
            rc, out = snmp("snmpset", port, ACTIVATE, "x", f"FFFFFF030001{crc:04X}7F000001")
            assert rc == 0, out
            eventually("the message on the sign", lambda: brightest(board) > 0)
            time.sleep(1)
            shown, level, output = brightest(board), value(port, LEVEL), value(port, OUTPUT)
            assert 0 < int(level) < 255, level

            rc, out = snmp("snmpset", port, TEST_MODE, "i", "7")
            assert rc == 0, out
            eventually("pattern 7 sets its own level",
                       lambda: 0 < brightest(board) and brightest(board) != shown)
            rc, out = snmp("snmpset", port, TEST_MODE, "i", "1")
            assert rc == 0, out
            eventually(f"the message back at level {level} (picture {shown})",
                       lambda: brightest(board) == shown)
            time.sleep(1)
            assert brightest(board) == shown, (brightest(board), shown)
            assert (value(port, LEVEL), value(port, OUTPUT)) == (level, output)

            # No photocell file: daylight.
            os.remove(os.path.join(board, "photocell"))
            eventually("daylight without the file", lambda: value(port, PHOTOCELL) == "5000")
        finally:
            controller.kill(signal.SIGINT)
    print(f"pattern 7 then 1: the message back at photocell level {level} (picture maximum "
          f"{shown}); daylight once the photocell file is gone")


def dominant(path):
    """'red', 'green', 'blue' or 'dark': the colour channel that carries the picture."""
    _, _, rows = png_pixels(path)
    sums = [0, 0, 0]
    for row in rows:
        for i in range(0, len(row), 3):
            for c in range(3):
                sums[c] += row[i + c]
    top = max(sums)
    if top < 1000 or sorted(sums)[1] * 4 > top:
        return "dark" if top < 1000 else "mixed"
    return ("red", "green", "blue")[sums.index(top)]


TWICE = "red green blue dark red green blue dark"


def colour_steps(frames):
    """The colours of the sign's pictures in the frame ring, oldest first, each change once."""
    pictures = sorted(glob.glob(os.path.join(frames, "0*.png")), key=os.path.getmtime)
    colours = [dominant(p) for p in pictures]
    return " ".join(c for i, c in enumerate(colours) if i == 0 or c != colours[i - 1])


def main():
    exe = sys.argv[1]
    offset = free_offset()
    port = offset + 161
    with tempfile.TemporaryDirectory(prefix="dms_pattern_") as board:
        controller = start(exe, board, offset, "--frame-ring", str(RING))
        try:
            frames = os.path.join(board, "frames")
            for old in glob.glob(os.path.join(frames, "0*.png")):
                os.remove(old)
            rc, out = snmp("snmpset", port, TEST_MODE, "i", "2")
            assert rc == 0 and "INTEGER: 2" in out, out
            # Four colours of 3 s each on the scaled clock, until they have come round twice.
            deadline = time.monotonic() + 60
            text = ""
            while TWICE not in text and time.monotonic() < deadline:
                time.sleep(0.5)
                text = colour_steps(frames)
            rc, out = snmp("snmpset", port, TEST_MODE, "i", "1")
            assert rc == 0, out
        finally:
            controller.kill(signal.SIGINT)
        assert TWICE in text, text
    print("test pattern: the sign showed red, green, blue and dark in turn:", text)
    brightness_after_pattern(exe)
    return 0


if __name__ == "__main__":
    sys.exit(main())
