#!/usr/bin/python3
"""File transfer: a 300,000-byte file downloaded in 1024-octet blocks (plain, then
zlib-compressed as the first-block rule recognises it), read back and compared, checksummed,
copied, moved and deleted; flashdump lists the board's files after each step, and a download
that stops short, or whose blocks fall short of the announced size, leaves nothing in flash.

net-snmp's snmpset and snmpget make the steps a central system makes once (start, the first and
last blocks, the write, read-back start and its first and last blocks, checksum, copy, move,
delete, reset); the blocks in between go through one UDP session of the test's own. CRCs from
python3-crcmod. Each phase prints a line as it starts.

Usage: file_transfer.py DMSC FLASHDUMP"""

import os
import random
import socket
import subprocess
import sys
import tempfile
import time
import zlib

import crcmod

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "soak"))
from dmsc_process import Controller, free_offset  # noqa: E402
import snmp_ber as ber  # noqa: E402

COMMUNITY = "quartermaster"
FT = "1.3.6.1.4.1.1206.3.47.4"
STATUS, BLOCK_SIZE, FILE_SIZE, BLOCK_NUMBER, DATA, CRC = (f"{FT}.{n}.0" for n in range(1, 7))
RESET, DONE, ERROR, READY, WRITING = 0, 2, 3, 5, 6
BLOCK = 1024
# Waits for a state, not for a speed: generous on a loaded two-core host.
ANSWER_WAIT, WRITE_WAIT, AGENT_WAIT = 15.0, 180.0, 180.0
crc16 = crcmod.mkCrcFun(0x11021, initCrc=0xFFFF, rev=True, xorOut=0)
started = time.monotonic()
tool_runs = 0


def progress(text):
    print(f"[{time.monotonic() - started:6.1f} s] {text}", flush=True)


class Session:
    """One long-lived SNMPv1 manager on a UDP socket: a request, then its answer (resent after
    ANSWER_WAIT, at most twice, as net-snmp's tools do)."""

    def __init__(self, port):
        self.port = port
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.request_id = 1000

    def close(self):
        self.sock.close()

    def ask(self, pdu_type, varbinds, tries=3, wait=ANSWER_WAIT):
        """[(oid, tag, value)] of the answer, None when none came; a non-zero error status
        fails."""
        self.request_id += 1
        message = ber.request(pdu_type, self.request_id, varbinds, COMMUNITY, 0)
        for attempt in range(tries):
            if attempt:
                progress(f"no answer to request {self.request_id} in {wait} s: sent again")
            self.sock.sendto(message, ("127.0.0.1", self.port))
            deadline = time.monotonic() + wait
            while (left := deadline - time.monotonic()) > 0:
                self.sock.settimeout(left)
                try:
                    data = self.sock.recv(65536)
                except (socket.timeout, ConnectionRefusedError):
                    continue
                try:
                    rid, status, index, answer = ber.response(data)
                except (ber.BerError, IndexError):
                    continue
                if rid == self.request_id:
                    assert status == 0, f"error status {status} at {index} for {varbinds}"
                    return answer
        return None

    def get(self, *oids):
        answer = self.ask(ber.GET, [(oid, (ber.NULL, None)) for oid in oids])
        assert answer is not None, f"no answer to the GET of {oids}"
        return [value for _, _, value in answer]

    def set(self, varbinds):
        answer = self.ask(ber.SET, varbinds)
        assert answer is not None, f"no answer to the SET of {varbinds}"

    def status_after_set(self):
        """The status once the communication task has run a write it was given."""
        deadline = time.monotonic() + WRITE_WAIT
        result = self.get(STATUS)[0]
        while result == WRITING:
            assert time.monotonic() < deadline, f"the write still running after {WRITE_WAIT} s"
            time.sleep(0.2)
            result = self.get(STATUS)[0]
        return result

    def step(self, *varbinds, status):
        """One SET of the varbinds (OID, BER tag, value) and the command; the status after it."""
        self.set([(oid, (tag, value.encode() if isinstance(value, str) else value))
                  for oid, tag, value in varbinds] + [(STATUS, (ber.INTEGER, status))])
        return self.status_after_set()

    def wait_for_agent(self):
        deadline = time.monotonic() + AGENT_WAIT
        while self.ask(ber.GET, [(STATUS, (ber.NULL, None))], tries=1, wait=1.0) is None:
            assert time.monotonic() < deadline, f"no SNMP answer within {AGENT_WAIT} s of start"


def tool(name, port, *args):
    """One net-snmp run (v1, no MIB files): its output."""
    global tool_runs
    tool_runs += 1
    cmd = [name, "-v1", "-c", COMMUNITY, "-m", "", "-On", "-Oqv", "-t", str(int(ANSWER_WAIT)),
           "-r", "2", f"udp:127.0.0.1:{port}", *args]
    done = subprocess.run(cmd, capture_output=True, text=True, timeout=4 * ANSWER_WAIT)
    assert done.returncode == 0, f"{' '.join(cmd)}: {done.stdout}{done.stderr}"
    return done.stdout.strip()


class Tools:
    """The same steps with net-snmp's snmpset and snmpget; the session waits for a write."""

    def __init__(self, port, session):
        self.port, self.session = port, session

    def ints(self, *oids):
        return [int(line) for line in tool("snmpget", self.port, *oids).splitlines()]

    def octets(self, oid):
        out = tool("snmpget", self.port, "-Ox", oid)
        return bytes.fromhex("".join(out.replace('"', "").split()))

    def step(self, *varbinds, status):
        args = []
        for oid, tag, value in varbinds:
            if isinstance(value, bytes):
                args += [oid, "x", value.hex()]
            else:
                args += [oid, "i" if tag == ber.INTEGER else "s", str(value)]
        tool("snmpset", self.port, *args, STATUS, "i", str(status))
        result = self.ints(STATUS)[0]
        return self.session.status_after_set() if result == WRITING else result


class Board:
    """The controller on a board directory, stopped for flashdump and started again."""

    def __init__(self, dmsc, flashdump, directory):
        self.dmsc, self.flashdump, self.directory = dmsc, flashdump, directory
        self.offset = free_offset()
        self.controller = self.session = self.tools = None

    def start(self):
        self.controller = Controller(self.dmsc, self.directory, "--port-offset",
                                     str(self.offset), "--time-scale", "5")
        self.controller.drain()
        self.session = Session(161 + self.offset)
        self.session.wait_for_agent()
        self.tools = Tools(161 + self.offset, self.session)

    def stop(self):
        self.session.close()
        self.controller.kill(15)
        self.controller = None

    def files(self):
        """{name: (size, flags)} from flashdump, with the controller stopped."""
        self.stop()
        out = subprocess.run([self.flashdump, self.directory, "ls"], capture_output=True,
                             text=True, check=True).stdout
        self.start()
        listing = {}
        for line in out.splitlines():
            words = line.split()
            if len(words) >= 2 and words[1].isdigit():
                flags = words[2] if len(words) > 2 and not words[2].isdigit() else ""
                listing[words[0]] = (int(words[1]), flags)
        return listing


def name_data(name):
    return [(DATA, ber.OCTETS, name), (CRC, ber.INTEGER, crc16(name.encode()))]


def block_data(n, chunk):
    return [(BLOCK_NUMBER, ber.INTEGER, n), (DATA, ber.OCTETS, chunk),
            (CRC, ber.INTEGER, crc16(chunk))]


def download(board, name, sent, size, blocks=None):
    """Start, the blocks (all of sent, or the first `blocks`), then the write: its status. The
    tools send the first and the last block, the session those in between."""
    total = (len(sent) + BLOCK - 1) // BLOCK
    last = blocks or total
    progress(f"download {name}: {len(sent)} octets announced as {size}, blocks 1-{last} "
             f"of {total}")
    assert board.tools.step((FILE_SIZE, ber.INTEGER, size), (BLOCK_SIZE, ber.INTEGER, BLOCK),
                            (BLOCK_NUMBER, ber.INTEGER, total), *name_data(name),
                            status=4) == DONE
    for n in range(1, last + 1):
        by = board.tools if n in (1, last) else board.session
        chunk = sent[(n - 1) * BLOCK:n * BLOCK]
        assert by.step(*block_data(n, chunk), status=5) == DONE, f"block {n} of {name}"
        if n % 100 == 0:
            progress(f"  block {n} of {name} stored")
    progress(f"write {name}")
    return board.tools.step(status=6)


def read_back(board, name):
    """Every block of the file, each checked against its CRC; the tools read the first and the
    last, the session those in between."""
    progress(f"read back {name}")
    assert board.tools.step((BLOCK_SIZE, ber.INTEGER, BLOCK), *name_data(name),
                            status=7) == DONE
    size, total = board.tools.ints(FILE_SIZE, BLOCK_NUMBER)
    assert total == (size + BLOCK - 1) // BLOCK, (size, total)
    data = b""
    for n in range(1, total + 1):
        if n in (1, total):
            assert board.tools.step((BLOCK_NUMBER, ber.INTEGER, n), status=8) == READY, n
            chunk = board.tools.octets(DATA)
            crc = board.tools.ints(CRC)[0]
        else:
            assert board.session.step((BLOCK_NUMBER, ber.INTEGER, n), status=8) == READY, n
            chunk, crc = board.session.get(DATA, CRC)
        assert crc16(chunk) == crc, f"block {n} of {name}: CRC"
        data += chunk
        if n % 100 == 0:
            progress(f"  block {n} of {name} read")
    return data


def main():
    dmsc, flashdump = sys.argv[1], sys.argv[2]
    rng = random.Random(49)
    content = bytes(rng.randrange(256) for _ in range(150000))
    content += b"".join(b"sign line %06d\n" % i for i in range(150000 // 16))
    content = content[:300000].ljust(300000, b".")
    packed = zlib.compress(content, 9)
    assert packed[:2] == b"\x78\xda"
    with tempfile.TemporaryDirectory() as directory:
        board = Board(dmsc, flashdump, directory)
        progress("start the controller")
        board.start()
        try:
            assert download(board, "PLAIN.BIN", content, len(content)) == DONE
            files = board.files()
            assert files.get("PLAIN.BIN", (0,))[0] == 300000, files

            assert download(board, "C\\Bitmaps\\packed.bmp", packed, len(packed)) == DONE
            files = board.files()
            assert files.get("Bitmaps/packed.bmp", (0,))[0] == 300000, files
            assert read_back(board, "C\\Bitmaps\\packed.bmp") == content

            progress("checksum PLAIN.BIN")
            assert board.tools.step(*name_data("PLAIN.BIN"), status=9) == DONE
            assert board.tools.ints(FILE_SIZE, CRC) == [300000, crc16(content)]

            progress("copy PLAIN.BIN to COPY.BIN, move COPY.BIN to MOVED.BIN")
            assert board.tools.step(*name_data("PLAIN.BIN"), status=12) == DONE
            assert board.tools.step(*name_data("COPY.BIN"), status=14) == DONE
            assert board.tools.step(*name_data("COPY.BIN"), status=12) == DONE
            assert board.tools.step(*name_data("MOVED.BIN"), status=13) == DONE
            files = board.files()
            assert "COPY.BIN" not in files and files["MOVED.BIN"][0] == 300000, files
            assert files["PLAIN.BIN"][0] == 300000, files
            assert read_back(board, "MOVED.BIN") == content

            progress("delete MOVED.BIN")
            assert board.tools.step((BLOCK_SIZE, ber.INTEGER, 1), *name_data("MOVED.BIN"),
                                    status=10) == DONE
            files = board.files()
            assert "MOVED.BIN" not in files, files

            # The first 100 of 293 blocks, then the write: refused, nothing stored.
            assert download(board, "SHORT.BIN", content, len(content), blocks=100) == ERROR
            # All blocks of a file whose announced size is larger: refused too.
            assert download(board, "LONG.BIN", content[:5000], 6000) == ERROR
            files = board.files()
            assert "SHORT.BIN" not in files and "LONG.BIN" not in files, files
            progress("reset")
            assert board.tools.step(status=RESET) == RESET
        finally:
            if board.controller is not None:
                board.stop()
    progress(f"file transfer: plain and compressed downloads, read-back, checksum, copy, move, "
             f"delete and refused short downloads checked ({tool_runs} net-snmp runs)")


if __name__ == "__main__":
    main()
