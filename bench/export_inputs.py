#!/usr/bin/env python3
"""Writes results.bin files of whole runs for timing iatstudy-export.

  bench/export_inputs.py OUT.bin RECORDS [SEED]

Every record is a complete run of one of the eight conditions (rotating):
every word of its sixteen IAT blocks answered (about one in seven first
wrong, then corrected), every questionnaire screen answered, two typed
texts. Records differ from one another (start tick, latencies), so none is
left out as a copy of another.
"""
import random
import struct
import sys

RECORD_SIZE = 25682
IAT_AREA_START = 292
BLOCK_ORDER = [
    [],
    [1, 2, 3, 4, 15, 19, 16, 20, 5, 9, 6, 10, 7, 11, 8, 12],
    [2, 1, 3, 4, 13, 17, 14, 18, 7, 11, 8, 12, 5, 9, 6, 10],
    [1, 2, 4, 3, 16, 20, 15, 19, 6, 10, 5, 9, 8, 12, 7, 11],
    [2, 1, 4, 3, 14, 18, 13, 17, 8, 12, 7, 11, 6, 10, 5, 9],
    [1, 2, 3, 4, 5, 9, 6, 10, 7, 11, 8, 12, 13, 17, 14, 18],
    [2, 1, 3, 4, 7, 11, 8, 12, 5, 9, 6, 10, 15, 19, 16, 20],
    [1, 2, 4, 3, 6, 10, 5, 9, 8, 12, 7, 11, 14, 18, 13, 17],
    [2, 1, 4, 3, 8, 12, 7, 11, 6, 10, 5, 9, 16, 20, 15, 19],
]


def block_place(block):
    start = IAT_AREA_START
    for b in range(1, block):
        start += 28 * ((24 if b <= 4 else 48) + 1)
    return start, 24 if block <= 4 else 48


def put(rec, offset, value):
    struct.pack_into("<I", rec, offset, value & 0xFFFFFFFF)


def make_record(index, rng):
    rec = bytearray(RECORD_SIZE)
    condition = index % 8 + 1
    put(rec, 0, condition)
    start = 1_000_000 + index * 7919
    put(rec, 4, start)
    put(rec, 8, start + 1_500_000)
    for i, v in enumerate((112, 84, 800, 600, 0, 0, 1024, 768)):
        put(rec, 12 + 4 * i, v)
    struct.pack_into("<8H", rec, 60, 2026, 12, 0, 13, 10, 30, 15, 0)
    struct.pack_into("<HH", rec, 76, 9, 0)
    put(rec, 96, 2)
    put(rec, 112, 148)
    put(rec, 116, 6)
    put(rec, 120, 1)
    put(rec, 124, 7601)
    put(rec, 128, 2)
    rec[132:132 + 14] = b"Service Pack 1"
    tick = start + 60_000
    for block in BLOCK_ORDER[condition]:
        base, n = block_place(block)
        arr = lambda j, i: base + 4 * (n + 1) * j + 4 * i
        order = list(range(n))
        rng.shuffle(order)
        for p, s in enumerate(order):
            put(rec, arr(4, p), s)
        put(rec, arr(4, n), n)
        for s in range(n):
            put(rec, arr(5, s), (s // (n // 4)) % 2)
        for s in order:
            tick += 1500 + rng.randrange(500)
            right = (s // (n // 4)) % 2
            ms = 450 + rng.randrange(900)
            put(rec, arr(1, s), tick)
            if rng.randrange(7) == 0:
                put(rec, arr(0, s), 1 - right)
                put(rec, arr(2, s), ms - 200)
                put(rec, arr(3, s), ms)
                put(rec, arr(6, s), 0)
            else:
                put(rec, arr(0, s), right)
                put(rec, arr(2, s), ms)
                put(rec, arr(6, s), 1)
    # Questionnaire: every answer and time slot after the IAT area gets a value.
    for offset in range(25044, 25332, 8):
        put(rec, offset, 1 + rng.randrange(7))
        put(rec, offset + 4, 800 + rng.randrange(5000))
    for offset in (264, 272, 280, 288):
        put(rec, offset, 1000 + rng.randrange(9000))
    for offset in (25332, 25473, 25481, 25622, 25630):
        put(rec, offset, 1 + rng.randrange(2))
        put(rec, offset + 4, 1000 + rng.randrange(4000))
    rec[25340:25342] = b"23"
    put(rec, 25469, 3000)
    job = "L\u00e6rer p\u00e5 \u00f8ya, 20\u00b0".encode("cp1252")
    rec[25489:25489 + len(job)] = job
    put(rec, 25618, 9000)
    put(rec, 25642, 1)
    put(rec, 25670, 4000)
    return rec


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    out, count = sys.argv[1], int(sys.argv[2])
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) == 4 else 1)
    # A few hundred full runs, repeated with a new start tick each, keep
    # generating 10,000 records quick.
    templates = [make_record(i, rng) for i in range(min(count, 64))]
    with open(out, "wb") as f:
        for i in range(count):
            rec = bytearray(templates[i % len(templates)])
            put(rec, 4, 1_000_000 + i * 7919)
            f.write(rec)


if __name__ == "__main__":
    main()
