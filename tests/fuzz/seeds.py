"""Writes the fuzzer's seed corpus (tests/fuzz/corpus), in the input layout
described in compute_iss_fuzzer.cpp: `python3 tests/fuzz/seeds.py`."""

import math
import pathlib
import struct


def level(value):
    return bytes([value]) if value < 16 else b"\x80" + struct.pack("<I", value)


def points(*values):
    """Each value as a one-byte tag where one has exactly its bits, else raw."""
    out = b""
    for v in values:
        raw = struct.pack("<d", v)
        tag = int(v * 4 + 64) if math.isfinite(v) and abs(v) < 64 else -1
        if 0 <= tag < 128 and struct.pack("<d", (tag - 64) / 4) == raw:
            out += bytes([tag])
        else:
            out += b"\x80" + raw
    return out


SEEDS = {
    "worked-level-2": level(2) + points(0.0, 1.0, 3.0),
    "worked-level-3": level(3) + points(0.0, -1.0, 1.0, 4.0),
    "one-point": level(1) + points(5.0),
    "level-0": level(0) + points(1.0, 2.0),
    "running-sum": level(1) + points(0.0, 0.7, 0.1),
    "negative-zero": level(1) + points(0.0, -0.0),
    "infinities": level(2) + points(0.0, math.inf, 1.0),
    "nan": level(2) + points(0.0, math.nan, 1.0),
    "subnormal": level(4) + points(0.0, 5e-324, -2.2250738585072014e-308, 1e300, 0.5),
    "level-equals-points": level(6) + points(0.0, 1.0, -1.0, 2.0, 0.25, 3.0),
    "level-10": level(10) + points(*[(i * 7 % 11 - 5) / 4 for i in range(14)]),
    "long-level-2": level(2) + points(*[(i % 9 - 4) / 4 for i in range(600)]),
    "empty": level(0),
    "empty-level-5": level(5),
    "level-above-points": level(4) + points(0.0, 1.0, 3.0),
    "level-61": level(61) + points(1.0, 2.0),
    "level-62": level(62) + points(1.0),
    "level-max": level(2**32 - 1) + points(1.0),
}

if __name__ == "__main__":
    corpus = pathlib.Path(__file__).resolve().parent / "corpus"
    corpus.mkdir(exist_ok=True)
    for name, data in SEEDS.items():
        (corpus / name).write_bytes(data)
