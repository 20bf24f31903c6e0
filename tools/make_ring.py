#!/usr/bin/env python3
"""Writes resources/sounds/ring.wav: one ring period to be played in a loop.

A warble of 440/480 Hz for 1.2 s with soft edges, then 2.8 s of silence
(16-bit mono, 16000 Hz)."""
import math
import os
import struct
import sys

from wavfile import write_wave

RATE = 16000
ON = 1.2
PERIOD = 4.0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "sounds", "ring.wav")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    frames = bytearray()
    for i in range(int(RATE * PERIOD)):
        t = i / RATE
        v = 0.0
        if t < ON:
            edge = min(1.0, t / 0.02, (ON - t) / 0.02)
            gate = 1.0 if (int(t * 20) % 2 == 0) else 0.55  # a gentle 20 Hz warble
            v = edge * gate * 0.3 * (math.sin(2 * math.pi * 440 * t) + math.sin(2 * math.pi * 480 * t))
        frames += struct.pack("<h", int(max(-1.0, min(1.0, v)) * 32767))
    write_wave(out, bytes(frames), RATE, 16)


if __name__ == "__main__":
    main()
