#!/usr/bin/env python3
"""Writes the twelve key-tone sounds into resources/tones/.

Each is a 684-byte RIFF WAVE: 44-byte header, then 640 unsigned 8-bit mono
samples at 8000 Hz (80 ms) of the key's DTMF frequency pair, two sines of
equal amplitude (31 steps of 127 each), both starting at phase zero, no fade.
"""
import math
import os
import sys

from wavfile import write_wave

RATE = 8000
SAMPLES = 640
AMPLITUDE = 31

ROWS = {"1": 697, "2": 697, "3": 697, "4": 770, "5": 770, "6": 770,
        "7": 852, "8": 852, "9": 852, "*": 941, "0": 941, "#": 941}
COLS = {"1": 1209, "2": 1336, "3": 1477, "4": 1209, "5": 1336, "6": 1477,
        "7": 1209, "8": 1336, "9": 1477, "*": 1209, "0": 1336, "#": 1477}
NAMES = {**{d: f"TONE{d}.WAV" for d in "0123456789"}, "*": "TONESTAR.WAV", "#": "TONEPND.WAV"}


def samples(low, high):
    out = bytearray()
    for n in range(SAMPLES):
        t = n / RATE
        v = AMPLITUDE * math.sin(2 * math.pi * low * t) + AMPLITUDE * math.sin(2 * math.pi * high * t)
        out.append(128 + int(round(v)))
    return bytes(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "tones")
    os.makedirs(out_dir, exist_ok=True)
    for key, name in NAMES.items():
        path = os.path.join(out_dir, name)
        write_wave(path, samples(ROWS[key], COLS[key]), RATE, 8)
        assert os.path.getsize(path) == 684


if __name__ == "__main__":
    main()
