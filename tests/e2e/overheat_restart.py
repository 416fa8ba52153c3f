#!/usr/bin/python3
"""Restarts during an overheat blank, over SNMP with cansim at 20 times real time and Debian's
snmptrapd as the central system. Changeable message 1 "HI" (below priority 200) is on the sign
(frames/latest.png) and the sign sensor 0x42105 reads 86: the sign goes black with trap 2.

- An activation of message 1 with a wrong CRC during the blank is refused at once (genErr,
  dmsActivateMsgError 7), as outside the blank.
- dmsSWReset: the sensor lives on through the restart, still at 86. The start brings message 1
  back, the protection starts from normal and blanks the sign again (trap 2); cansim sets 31:
  trap 8 and message 1 is back on the sign, lit.
- Blanked again at 86, the controller is killed (SIGKILL) and started again on the same board:
  its sensor starts at 25 (cansim sets 31 as well). Message 1 is on the sign, and no trap 8 comes
  while it is dark.
- Message 1 activated for 3 minutes, blanked at 86 for 3.5 minutes (of the board's clock), then
  dmsSWReset with the sign still hot: blanked again (trap 2), then cooled to 31 (trap 8). The
  message kept its end: it has ended when the blank lifts, as without the restart
  (dmsMsgSourceMode 14, the end-duration message, blank message 1).

Usage: overheat_restart.py DMSC CANSIM FLASHDUMP SNMPTRAPD"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from dmsc_process import Controller, free_offset  # noqa: E402
import sensors  # noqa: E402
from sensors import (ACTIVATE, DMS, ENTRY, SCALE, TEMP_MAX_HOUSING, Agent, TrapDaemon,  # noqa: E402
                     brightest, cansim, check, show_message, until)

ACTIVATE_ERROR = DMS + ".6.17.0"
SOURCE = DMS + ".6.5.0"
RESET = DMS + ".6.2.0"
TIME_REMAINING = DMS + ".6.4.0"
SOURCE_MODE = DMS + ".6.7.0"
GLOBAL_TIME = "1.3.6.1.4.1.1206.4.2.6.3.1.0"


def start(dmsc, board, offset):
    controller = Controller(dmsc, board, "--port-offset", str(offset), "--time-scale", str(SCALE))
    check(controller.read_until("Launching Thread(s)", 60) is not None, "dmsc starts")
    controller.drain()
    return controller


def shown(agent):
    """(memory type, number) of dmsMsgTableSource; None without an answer."""
    value = agent.get(SOURCE)
    try:
        octets = bytes.fromhex(value.replace(" ", ""))
    except (AttributeError, ValueError):
        return None
    return (octets[0], int.from_bytes(octets[1:3], "big")) if len(octets) == 5 else None


def message_one_on(agent, board, full, what):
    """Message 1 on the sign (dmsMsgTableSource) and lit as before the blank."""
    check(until(lambda: shown(agent) == (3, 1), 30),
          f"{what}: dmsMsgTableSource names message 1 ({shown(agent)})")
    check(until(lambda: brightest(board) == full, 30),
          f"{what}: message 1 is on the sign, lit ({brightest(board)}, before {full})")


def software_reset(agent, what):
    """dmsSWReset; returns once the controller has booted again (its sysUpTime started anew)
    and its agent answers."""
    up = agent.uptime()
    agent.set(RESET, "i", "1")
    check(until(lambda: (u := agent.uptime()) is not None and up is not None and u < up, 60),
          f"{what}: the controller boots again")


def blank_at_86(agent, board, cansim_exe, daemon, what):
    cansim(cansim_exe, board, "set", "42105", "temp=86")
    variables = daemon.wait("2", 30)
    check(variables is not None and "= INTEGER: 86" in variables, f"{what}: trap 2 with 86")
    check(until(lambda: brightest(board) == 0, 20), f"{what}: the sign is blank for overheat")


def ended_across_a_reset(agent, board, cansim_exe, daemon, crc):
    """Message 1 for 3 minutes, blanked 3.5 minutes, dmsSWReset, blanked again, cooled."""
    start = agent.number(GLOBAL_TIME)
    agent.set(ACTIVATE, "x", f"0003FF030001{crc:04X}7F000001")
    check(agent.number(TIME_REMAINING) == 3, "3 minutes: dmsMessageTimeRemaining 3")
    check(until(lambda: shown(agent) == (3, 1), 30), "3 minutes: message 1 on the sign")
    blank_at_86(agent, board, cansim_exe, daemon, "3 minutes")
    check(until(lambda: (agent.number(GLOBAL_TIME) or 0) >= start + 210, 60),
          "3 minutes: blank for 3.5 minutes of the board's clock")
    software_reset(agent, "3 minutes, dmsSWReset")
    variables = daemon.wait("2", 40)
    check(variables is not None and "= INTEGER: 86" in variables,
          f"3 minutes, still at 86 after the restart: trap 2 again ({variables})")
    cansim(cansim_exe, board, "set", "42105", "temp=31")
    variables = daemon.wait("8", 30)
    check(variables is not None and "= INTEGER: 31" in variables,
          f"3 minutes, cooled to 31: trap 8 ({variables})")
    # What the sign shows once the blank (source mode 1) is gone; read at once, as a message
    # brought back would end by itself a few of the board's minutes (seconds here) later.
    mode = until(lambda: (m := agent.number(SOURCE_MODE)) not in (None, 1) and m, 10)
    remaining = agent.number(TIME_REMAINING)
    check(mode == 14, f"3 minutes: ended when the blank lifts (dmsMsgSourceMode {mode})")
    check(shown(agent) == (7, 1), f"3 minutes: the end-duration message ({shown(agent)})")
    check(remaining == 65535, f"3 minutes: message 1 not back ({remaining} minutes)")


def main():
    dmsc, cansim_exe, flashdump, snmptrapd = sys.argv[1:5]
    root = tempfile.mkdtemp(prefix="dmsc_overheat_")
    board = os.path.join(root, "board")
    os.mkdir(board)
    offset = free_offset()
    daemon = TrapDaemon(snmptrapd)
    trap_port = daemon.port
    agent = Agent(161 + offset)
    controller = start(dmsc, board, offset)
    try:
        check(until(lambda: agent.get("1.3.6.1.2.1.1.1.0"), 60) is not None, "the agent answers")
        agent.set(sensors.REMOTE_ADDRESS, "a", "10.0.2.2", sensors.REMOTE_PORT, "i",
                  str(trap_port), sensors.ETHERNET_TRAPS, "i", "3")
        check(until(lambda: agent.number(sensors.PHOTOCELL) == 5000, 30),
              "the light sensor reads daylight")
        show_message(agent)
        full = until(lambda: (b := brightest(board)) and b > 0 and b, 20)
        check(full is not None and full > 0, f"message 1 on the sign (brightest {full})")
        check(until(lambda: agent.number(TEMP_MAX_HOUSING) == 25, 20), "the sign sensor at 25")
        crc = agent.number(f"{ENTRY}.5.3.1") or 0

        blank_at_86(agent, board, cansim_exe, daemon, "before the restart")
        rc, out = agent.run("snmpset", ACTIVATE, "x", f"FFFFFF030001{crc ^ 0x5A5A:04X}7F000001")
        check(rc != 0, f"a wrong CRC during the blank is refused ({rc}: {out})")
        check(agent.number(ACTIVATE_ERROR) == 7, "dmsActivateMsgError 7, as outside the blank")

        # dmsSWReset: the controller boots again on its board; the sensor still reads 86.
        software_reset(agent, "dmsSWReset")
        variables = daemon.wait("2", 40)
        check(variables is not None and "= INTEGER: 86" in variables,
              f"still at 86 after the restart: trap 2 again ({variables})")
        check(until(lambda: brightest(board) == 0, 20), "the sign is blank for overheat again")
        check(daemon.received("8") == [], "no trap 8 while it is hot")
        cansim(cansim_exe, board, "set", "42105", "temp=31")
        variables = daemon.wait("8", 30)
        check(variables is not None and "= INTEGER: 31" in variables,
              f"cooled to 31: trap 8 with 31 ({variables})")
        message_one_on(agent, board, full, "dmsSWReset, cooled")

        # Blanked again, then killed: a start of a new process on the same board.
        blank_at_86(agent, board, cansim_exe, daemon, "before SIGKILL")
        controller.kill()
        controller = start(dmsc, board, offset)
        check(until(lambda: agent.get("1.3.6.1.2.1.1.1.0"), 60) is not None,
              "after SIGKILL: the agent answers")
        cansim(cansim_exe, board, "set", "42105", "temp=31")
        check(until(lambda: agent.number(TEMP_MAX_HOUSING) == 31, 30),
              "after SIGKILL: the sign sensor reads 31")
        message_one_on(agent, board, full, "after SIGKILL")
        check(daemon.wait("8", 3) is None, "after SIGKILL: no trap 8")
        keep = os.environ.get("OVERHEAT_RESTART_PICTURE")
        if keep:
            shutil.copy(os.path.join(board, "frames", "latest.png"), keep)

        ended_across_a_reset(agent, board, cansim_exe, daemon, crc)
    finally:
        controller.kill()
        daemon.stop()
        if sensors.failures:
            print("console, last lines:")
            print("\n".join(controller.tail.decode(errors="replace").splitlines()[-30:]))
        shutil.rmtree(root, ignore_errors=True)
    print("FAILED:" if sensors.failures else "passed", *sensors.failures, sep="\n  ")
    return 1 if sensors.failures else 0


if __name__ == "__main__":
    sys.exit(main())
