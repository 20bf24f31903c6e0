"""Writes PCM mono RIFF WAVE files: the one place the tools build the header."""
import struct


def write_wave(path, data, rate, bits):
    """data: the raw sample bytes (8-bit unsigned or 16-bit signed little-endian)."""
    block = bits // 8
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * block, block, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
