#!/usr/bin/env python3
"""The log-full trap encoded by the trap host is accepted by net-snmp's snmptrapd on a
loopback port, which logs enterprise .1.3.6.1.4.47, generic 6, specific 17, sysLocation.0
as a STRING and globalTime as a Counter32."""
import argparse
import contextlib
import os
import queue
import re
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dmsc_process import listening_program  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--snmptrapd", required=True)
    args = parser.parse_args()

    message = bytes.fromhex(subprocess.run([args.host], check=True, capture_output=True,
                                           text=True, timeout=30).stdout.strip())
    trapd, port, _ = listening_program(
        lambda port: [args.snmptrapd, "-f", "-Lo", "-C", "-m", "", "-On",
                      "--disableAuthorization=yes", "-F",
                      "enterprise=%N generic=%w specific=%q %V| %v\n", f"udp:127.0.0.1:{port}"])
    lines = queue.Queue()
    threading.Thread(target=lambda: [lines.put(line) for line in trapd.stdout],
                     daemon=True).start()
    logged = []
    try:
        # Sent again every half second until the daemon, listening by then, logs it.
        deadline = time.monotonic() + 30
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            while not any(line.startswith("enterprise=") for line in logged) and \
                    time.monotonic() < deadline:
                s.sendto(message, ("127.0.0.1", port))
                with contextlib.suppress(queue.Empty):
                    logged.append(lines.get(timeout=0.5))
                    while True:
                        logged.append(lines.get_nowait())
    finally:
        trapd.terminate()
        trapd.wait(timeout=10)
    output = "".join(logged)
    print(output)
    expected = [r"enterprise=\.1\.3\.6\.1\.4\.47 ", r"generic=6 ", r"specific=\.?17 ",
                r'\.1\.3\.6\.1\.2\.1\.1\.6\.0 = STRING: "I-95 NB MM 12"',
                r"\.1\.3\.6\.1\.4\.1\.1206\.4\.2\.6\.3\.1\.0 = Counter32: 1234567"]
    missing = [e for e in expected if not re.search(e, output)]
    if missing:
        print("missing from the snmptrapd log:", missing, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
