"""A small PNG writer on zlib and struct alone (no image library), for the overlay's own
images and for the decoder's test images."""
import struct
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png_bytes(width, height, color_type, bit_depth, rows, palette=None, trns=None, idat=None):
    """rows: one bytes object per row, already packed for the colour type and depth."""
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bit_depth, color_type, 0, 0, 0))
    if palette is not None:
        out += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    if trns is not None:
        out += chunk(b"tRNS", trns)
    if idat is None:
        idat = zlib.compress(b"".join(b"\x00" + r for r in rows), 9)
    out += chunk(b"IDAT", idat)
    out += chunk(b"IEND", b"")
    return out


def write(path, width, height, color_type, bit_depth, rows, **kw):
    with open(path, "wb") as f:
        f.write(png_bytes(width, height, color_type, bit_depth, rows, **kw))


def write_rgba(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a)."""
    rows = [bytes(v for x in range(width) for v in pixel(x, y)) for y in range(height)]
    write(path, width, height, 6, 8, rows)
