"""Writes PCM mono RIFF WAVE files: the one place the tools build the header."""
import struct


def write_wave(path, data, rate, bits):
    """data: the raw sample bytes (8-bit unsigned or 16-bit signed little-endian)."""
    block = bits // 8
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * block, block, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def write_tone_period(path, rate, on, period, voice):
    """One period of a sound to be played in a loop, 16-bit: voice(t), a value
    about -1 to 1, for the first `on` seconds with 20 ms soft edges, then silence
    up to `period` seconds."""
    frames = bytearray()
    for i in range(int(rate * period)):
        t = i / rate
        v = 0.0
        if t < on:
            edge = min(1.0, t / 0.02, (on - t) / 0.02)
            v = edge * voice(t)
        frames += struct.pack("<h", int(max(-1.0, min(1.0, v)) * 32767))
    write_wave(path, bytes(frames), rate, 16)
