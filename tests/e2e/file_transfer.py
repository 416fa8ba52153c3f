#!/usr/bin/python3
"""File transfer with net-snmp: a 300,000-byte file downloaded in 1024-octet blocks (plain, then
zlib-compressed as the first-block rule recognises it), read back and compared, checksummed,
copied, moved and deleted; flashdump lists the board's files after each step, and a download
that stops short leaves nothing in flash. CRCs from python3-crcmod.

Usage: file_transfer.py DMSC FLASHDUMP"""

import os
import random
import subprocess
import sys
import tempfile
import time
import zlib

import crcmod

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dmsc_process import Controller, free_offset  # noqa: E402

FT = "1.3.6.1.4.1.1206.3.47.4"
STATUS, BLOCK_SIZE, FILE_SIZE, BLOCK_NUMBER, DATA, CRC = (f"{FT}.{n}.0" for n in range(1, 7))
DONE, ERROR, READY = 2, 3, 5
crc16 = crcmod.mkCrcFun(0x11021, initCrc=0xFFFF, rev=True, xorOut=0)


class Board:
    """The controller on a board directory, stopped for flashdump and started again."""

    def __init__(self, dmsc, flashdump, directory):
        self.dmsc, self.flashdump, self.directory = dmsc, flashdump, directory
        self.offset = free_offset()
        self.controller = None

    def start(self):
        self.controller = Controller(self.dmsc, self.directory, "--port-offset",
                                     str(self.offset), "--time-scale", "5")
        self.controller.drain()
        deadline = time.monotonic() + 60
        while get(self.port(), STATUS) is None:
            assert time.monotonic() < deadline, "no SNMP answer"

    def stop(self):
        self.controller.kill(15)
        self.controller = None

    def port(self):
        return 161 + self.offset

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


def snmp(tool, port, *args):
    cmd = [tool, "-v1", "-c", "quartermaster", "-m", "", "-On", "-Oqv", "-t", "3", "-r", "2",
           f"udp:127.0.0.1:{port}", *args]
    done = subprocess.run(cmd, capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout.strip()


def get(port, oid):
    code, out = snmp("snmpget", port, oid)
    return out if code == 0 else None


def get_octets(port, oid):
    code, out = snmp("snmpget", port, "-Ox", oid)
    assert code == 0, out
    return bytes.fromhex("".join(out.replace('"', "").split()))


def get_int(port, oid):
    code, out = snmp("snmpget", port, oid)
    assert code == 0, out
    return int(out)


def step(port, *varbinds, status=None):
    """One snmpset of the varbinds (OID, type, value), the command last; the status after it
    (the write step, run by the communication task, is waited for)."""
    args = []
    for oid, kind, value in varbinds:
        args += [oid, kind, str(value)]
    if status is not None:
        args += [STATUS, "i", str(status)]
    code, out = snmp("snmpset", port, *args)
    assert code == 0, out
    result = get_int(port, STATUS)
    deadline = time.monotonic() + 30
    while result == 6 and time.monotonic() < deadline:
        time.sleep(0.2)
        result = get_int(port, STATUS)
    return result


def name_data(name):
    return [(DATA, "s", name), (CRC, "i", crc16(name.encode()))]


def download(port, name, sent, size, blocks=None):
    """Start, the blocks (all of sent, or the first `blocks`), then the write: its status."""
    total = (len(sent) + 1023) // 1024
    assert step(port, (FILE_SIZE, "i", size), (BLOCK_SIZE, "i", 1024),
                (BLOCK_NUMBER, "i", total), *name_data(name), status=4) == DONE
    for n in range(1, (blocks or total) + 1):
        chunk = sent[(n - 1) * 1024:n * 1024]
        assert step(port, (BLOCK_NUMBER, "i", n), (DATA, "x", chunk.hex()),
                    (CRC, "i", crc16(chunk)), status=5) == DONE, n
    return step(port, status=6)


def read_back(port, name):
    assert step(port, (BLOCK_SIZE, "i", 1024), *name_data(name), status=7) == DONE
    size = get_int(port, FILE_SIZE)
    total = get_int(port, BLOCK_NUMBER)
    assert total == (size + 1023) // 1024
    data = b""
    for n in range(1, total + 1):
        assert step(port, (BLOCK_NUMBER, "i", n), status=8) == READY, n
        chunk = get_octets(port, DATA)
        assert crc16(chunk) == get_int(port, CRC), n
        data += chunk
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
        board.start()
        port = board.port()
        try:
            assert download(port, "PLAIN.BIN", content, len(content)) == DONE
            files = board.files()
            assert files.get("PLAIN.BIN", (0,))[0] == 300000, files
            port = board.port()

            assert download(port, "C\\Bitmaps\\packed.bmp", packed, len(packed)) == DONE
            files = board.files()
            assert files.get("Bitmaps/packed.bmp", (0,))[0] == 300000, files
            port = board.port()
            assert read_back(port, "C\\Bitmaps\\packed.bmp") == content

            assert step(port, *name_data("PLAIN.BIN"), status=9) == DONE
            assert get_int(port, FILE_SIZE) == 300000
            assert get_int(port, CRC) == crc16(content)

            assert step(port, *name_data("PLAIN.BIN"), status=12) == DONE
            assert step(port, *name_data("COPY.BIN"), status=14) == DONE
            assert step(port, *name_data("COPY.BIN"), status=12) == DONE
            assert step(port, *name_data("MOVED.BIN"), status=13) == DONE
            files = board.files()
            assert "COPY.BIN" not in files and files["MOVED.BIN"][0] == 300000, files
            assert files["PLAIN.BIN"][0] == 300000, files
            port = board.port()
            assert read_back(port, "MOVED.BIN") == content

            assert step(port, (BLOCK_SIZE, "i", 1), *name_data("MOVED.BIN"), status=10) == DONE
            files = board.files()
            assert "MOVED.BIN" not in files, files
            port = board.port()

            # Half the blocks of a new file, then the write: refused, nothing stored.
            assert download(port, "SHORT.BIN", content, len(content), blocks=100) == ERROR
            # All blocks of a file whose announced size is larger: refused too.
            assert download(port, "LONG.BIN", content[:5000], 6000) == ERROR
            files = board.files()
            assert "SHORT.BIN" not in files and "LONG.BIN" not in files, files
            assert step(board.port(), status=0) == 0
        finally:
            if board.controller is not None:
                board.stop()
    print("file transfer: plain and compressed downloads, read-back, checksum, copy, move, "
          "delete and refused short downloads checked")


if __name__ == "__main__":
    main()
