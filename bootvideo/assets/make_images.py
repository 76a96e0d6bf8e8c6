"""Draws the boot-video overlay's images: make_images.py OUTDIR"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pngwrite  # noqa: E402

CLEAR = (0, 0, 0, 0)


def rounded(w, h, r, x, y):
    """Inside a w x h rectangle with corners of radius r."""
    cx = min(max(x, r), w - 1 - r)
    cy = min(max(y, r), h - 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def mute(x, y):
    if not rounded(96, 96, 16, x, y):
        return CLEAR
    # speaker: a box and a cone
    if 18 <= x < 30 and 38 <= y < 58:
        return (255, 255, 255, 255)
    if 30 <= x < 48 and abs(y - 48) <= 10 + (x - 30):
        return (255, 255, 255, 255)
    # a red cross to its right
    if 56 <= x < 82 and 35 <= y < 61 and (abs((x - 56) - (y - 35)) <= 2 or abs((x - 56) + (y - 35) - 25) <= 2):
        return (255, 60, 60, 255)
    return (20, 20, 20, 200)


def panel(x, y):
    return (24, 24, 24, 190) if rounded(600, 92, 30, x, y) else CLEAR


def countdown(x, y):
    return (24, 24, 24, 170) if rounded(250, 50, 12, x, y) else CLEAR


GLYPHS = {
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    " ": ["00000"] * 7,
}


def caption(text, w, h, cell):
    width = len(text) * 6 * cell
    left = (w - width) // 2
    top = (h - 7 * cell) // 2

    def pixel(x, y):
        gx, gy = (x - left) // cell, (y - top) // cell
        if 0 <= gy < 7 and 0 <= gx < len(text) * 6 and gx % 6 < 5:
            if GLYPHS[text[gx // 6]][gy][gx % 6] == "1":
                return (255, 255, 255, 255)
        return CLEAR
    return pixel


def hourglass(x, y):
    # the caption of the other language: a pictogram, no lettering
    cx, top, bottom = 175, 14, 86
    if top <= y < bottom:
        half = abs(y - 50) * 28 // 36
        if abs(x - cx) <= half + 2 and (abs(x - cx) >= half - 2 or y in (top, top + 1, bottom - 2, bottom - 1)):
            return (255, 255, 255, 255)
        if abs(x - cx) < half and y > 60:
            return (255, 198, 0, 255)
    return CLEAR


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    pngwrite.write_rgba(os.path.join(out, "mute.png"), 96, 96, mute)
    pngwrite.write_rgba(os.path.join(out, "panel.png"), 600, 92, panel)
    pngwrite.write_rgba(os.path.join(out, "countdown.png"), 250, 50, countdown)
    pngwrite.write_rgba(os.path.join(out, "count_en.png"), 350, 100, caption("ENDS IN", 350, 100, 7))
    pngwrite.write_rgba(os.path.join(out, "count_ch.png"), 350, 100, hourglass)


if __name__ == "__main__":
    main()
