"""The pictures as the board writes them (frames/latest.png 8-bit RGB, the panel's a palette)."""

import struct
import zlib


def png_pixels(path):
    """(width, height, rows of RGB bytes) of an 8-bit RGB or a palette PNG without interlace."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    at, idat, width, height, palette = 8, b"", 0, 0, None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth == 8 and colour == 2) or (depth in (1, 2, 4, 8) and colour == 3), \
                (depth, colour)
        elif kind == b"PLTE":
            palette = [body[i:i + 3] for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    if colour == 3:
        per_byte, mask = 8 // depth, (1 << depth) - 1
        lines = unfiltered(raw, (width * depth + 7) // 8, 1, height)
        return width, height, [
            b"".join(palette[(line[x // per_byte] >> (8 - depth * (x % per_byte + 1))) & mask]
                     for x in range(width)) for line in lines]
    return width, height, unfiltered(raw, 3 * width, 3, height)


def unfiltered(raw, stride, step, height):
    """The rows of inflated PNG data with each row's filter undone (step: bytes a pixel)."""
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b = previous[i]
            c = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        rows.append(bytes(line))
        previous = line
    return rows


def lit_pixels(path):
    """Pixels of the picture that are not black."""
    _, _, rows = png_pixels(path)
    return sum(1 for row in rows for i in range(0, len(row), 3) if row[i] or row[i + 1] or
               row[i + 2])
