#!/usr/bin/env python3
"""Writes resources/ding.wav: a short, soft two-partial bell (16-bit mono, 22050 Hz)."""
import math
import os
import struct
import sys

from wavfile import write_wave

RATE = 22050
SECONDS = 0.45


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "ding.wav")
    n = int(RATE * SECONDS)
    frames = bytearray()
    for i in range(n):
        t = i / RATE
        attack = min(1.0, t / 0.004)
        env = attack * math.exp(-t * 9.0)
        v = 0.55 * math.sin(2 * math.pi * 1318.5 * t) + 0.25 * math.sin(2 * math.pi * 2637.0 * t) * math.exp(-t * 14)
        frames += struct.pack("<h", int(max(-1.0, min(1.0, v * env * 0.6)) * 32767))
    write_wave(out, bytes(frames), RATE, 16)


if __name__ == "__main__":
    main()
