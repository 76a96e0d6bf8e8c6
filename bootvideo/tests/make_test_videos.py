#!/usr/bin/env python3
"""Writes the boot video's test MP4 files: an ftyp box, a movie box whose movie header
(mvhd) carries the time scale and duration, one track header and an empty media data box.
  make_test_videos.py OUTDIR            the test videos
  make_test_videos.py OUTDIR --device   the device's boot video (6 s)"""
import os
import struct
import sys


def box(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def mvhd(version, timescale, duration):
    if version == 1:
        head = struct.pack(">B3xQQIQ", 1, 0, 0, timescale, duration)
    else:
        head = struct.pack(">B3xIIII", 0, 0, 0, timescale, duration)
    rest = struct.pack(">IH10x", 0x00010000, 0x0100) + struct.pack(">9I", 0x10000, 0, 0, 0, 0x10000, 0, 0, 0,
                                                                   0x40000000) + b"\0" * 24 + struct.pack(">I", 2)
    return box(b"mvhd", head + rest)


def tkhd(duration):
    payload = struct.pack(">B3xIIIIIQHHHH", 0, 0, 0, 1, 0, duration, 0, 0, 0, 0, 0)
    payload += struct.pack(">9I", 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000)
    payload += struct.pack(">II", 1920 << 16, 1080 << 16)
    return box(b"tkhd", payload)


def mp4(version, timescale, duration, media_first=False):
    ftyp = box(b"ftyp", b"isom" + struct.pack(">I", 0x200) + b"isomiso2mp41")
    moov = box(b"moov", mvhd(version, timescale, duration) + box(b"trak", tkhd(duration)))
    mdat = box(b"mdat", b"\0" * 64)
    return ftyp + (mdat + moov if media_first else moov + mdat)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    if sys.argv[2:] == ["--device"]:
        with open(os.path.join(out, "bootvideo.mp4"), "wb") as f:
            f.write(mp4(0, 1000, 6000))
        return
    videos = {
        "bootvideo.mp4": mp4(0, 600, 1500),            # 2.5 s
        "second.mp4": mp4(1, 90000, 2 * 90000, True),  # 2 s, 64-bit header after the media data
        "long.mp4": mp4(0, 1000, 600000),              # 10 min
    }
    for name, data in videos.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


main()
