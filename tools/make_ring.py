#!/usr/bin/env python3
"""Writes resources/sounds/ring.wav: one ring period to be played in a loop.

A warble of 440/480 Hz for 1.2 s with soft edges, then 2.8 s of silence
(16-bit mono, 16000 Hz)."""
import math
import os
import sys

from wavfile import write_tone_period

RATE = 16000
ON = 1.2
PERIOD = 4.0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "sounds", "ring.wav")
    os.makedirs(os.path.dirname(out), exist_ok=True)

    def voice(t):
        gate = 1.0 if (int(t * 20) % 2 == 0) else 0.55  # a gentle 20 Hz warble
        return gate * 0.3 * (math.sin(2 * math.pi * 440 * t) + math.sin(2 * math.pi * 480 * t))

    write_tone_period(out, RATE, ON, PERIOD, voice)


if __name__ == "__main__":
    main()
