"""Writes the decoder's test images and, beside each, the RGBA bytes it must decode to:
make_test_pngs.py OUTDIR. The images come from the zlib + struct writer, not from libpng."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets"))
import pngwrite  # noqa: E402


def case(out, name, w, h, ctype, depth, rows, expected, **kw):
    pngwrite.write(os.path.join(out, name + ".png"), w, h, ctype, depth, rows, **kw)
    with open(os.path.join(out, name + ".rgba"), "wb") as f:
        f.write(bytes(expected))


def pack_bits(values, depth):
    out, acc, n = bytearray(), 0, 0
    for v in values:
        acc = (acc << depth) | v
        n += depth
        if n == 8:
            out.append(acc)
            acc, n = 0, 0
    if n:
        out.append(acc << (8 - n))
    return bytes(out)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    px = [[(10, 20, 30, 40), (50, 60, 70, 80), (90, 100, 110, 120)],
          [(130, 140, 150, 160), (170, 180, 190, 200), (210, 220, 230, 255)]]
    flat = lambda grid: [v for row in grid for p in row for v in p]

    case(out, "rgba8", 3, 2, 6, 8, [bytes(v for p in r for v in p) for r in px], flat(px))
    case(out, "rgb8", 3, 2, 2, 8, [bytes(v for p in r for v in p[:3]) for r in px],
         flat([[p[:3] + (255,) for p in r] for r in px]))
    grey = [[0, 77, 255], [128, 1, 254]]
    case(out, "grey8", 3, 2, 0, 8, [bytes(r) for r in grey], flat([[(g, g, g, 255) for g in r] for r in grey]))
    case(out, "greyalpha8", 3, 2, 4, 8, [bytes(v for g in r for v in (g, 255 - g)) for r in grey],
         flat([[(g, g, g, 255 - g) for g in r] for r in grey]))
    bits = [1, 0, 1, 1, 0, 0, 1, 0, 1]
    case(out, "grey1", 9, 1, 0, 1, [pack_bits(bits, 1)], flat([[(b * 255,) * 3 + (255,) for b in bits]]))
    palette = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (7, 8, 9)]
    idx = [[0, 1, 2], [3, 2, 1]]
    case(out, "palette8", 3, 2, 3, 8, [bytes(r) for r in idx], flat([[palette[i] + (255,) for i in r] for r in idx]),
         palette=palette)
    alphas = [0, 128, 255]  # entry 3 has none: opaque
    case(out, "palette8trns", 3, 2, 3, 8, [bytes(r) for r in idx],
         flat([[palette[i] + ((alphas[i] if i < 3 else 255),) for i in r] for r in idx]),
         palette=palette, trns=bytes(alphas))
    idx4 = [3, 0, 2, 1, 3]
    case(out, "palette4", 5, 1, 3, 4, [pack_bits(idx4, 4)], flat([[palette[i] + (255,) for i in idx4]]),
         palette=palette)
    wide = [[(0x1234, 0xABCD, 0xFF00), (0x0001, 0x8080, 0x7FFF)], [(0xFFFF, 0, 0x00FF), (0x4242, 0x9999, 0x0100)]]
    case(out, "rgb16", 2, 2, 2, 16, [b"".join(struct.pack(">HHH", *p) for p in r) for r in wide],
         flat([[tuple(v >> 8 for v in p) + (255,) for p in r] for r in wide]))
    case(out, "rgba16", 2, 2, 6, 16, [b"".join(struct.pack(">HHHH", *(p + (p[0],))) for p in r) for r in wide],
         flat([[tuple(v >> 8 for v in p + (p[0],)) for p in r] for r in wide]))
    key = (50, 60, 70)
    case(out, "rgb8trns", 3, 2, 2, 8, [bytes(v for p in r for v in p[:3]) for r in px],
         flat([[p[:3] + ((0 if p[:3] == key else 255),) for p in r] for r in px]), trns=struct.pack(">HHH", *key))

    # A larger mute icon than the device's, for the layout's clamp to 192 x 108.
    pngwrite.write(os.path.join(out, "mute300x200.png"), 300, 200, 2, 8, [bytes(300 * 3)] * 200)
    # 8193 pixels wide, with pixel data that is not even compressed: refused from the header.
    with open(os.path.join(out, "wide8193.png"), "wb") as f:
        f.write(pngwrite.png_bytes(8193, 1, 6, 8, None, idat=b"not deflate data"))
    # A whole image cut off inside its pixel data.
    rows = [bytes((x * 7 + y * 13) & 0xFF for x in range(64 * 4)) for y in range(64)]
    data = pngwrite.png_bytes(64, 64, 6, 8, rows)
    with open(os.path.join(out, "truncated.png"), "wb") as f:
        f.write(data[: len(data) // 2])
    # A PNG whose pixel data is corrupt (bad deflate stream).
    with open(os.path.join(out, "corrupt.png"), "wb") as f:
        f.write(pngwrite.png_bytes(4, 4, 6, 8, None, idat=b"\x78\x9c" + b"\xff" * 40))
    with open(os.path.join(out, "notpng.png"), "wb") as f:
        f.write(b"GIF89a this is not a png file at all")


if __name__ == "__main__":
    main()
