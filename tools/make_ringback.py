#!/usr/bin/env python3
"""Writes resources/sounds/ringback.wav: one ring-back period to be played in a
loop while an outgoing call rings at the far end.

425 Hz for 1 s with soft edges, then 4 s of silence (16-bit mono, 8000 Hz):
quieter and plainer than our own ring, so the two are never mistaken."""
import math
import os
import sys

from wavfile import write_tone_period

RATE = 8000
ON = 1.0
PERIOD = 5.0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "sounds", "ringback.wav")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    write_tone_period(out, RATE, ON, PERIOD, lambda t: 0.35 * math.sin(2 * math.pi * 425 * t))


if __name__ == "__main__":
    main()
