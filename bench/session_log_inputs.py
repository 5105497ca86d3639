#!/usr/bin/env python3
"""Writes a results.bin of light records and one session log per record
beside it, for timing how the export matches its logs.

  bench/session_log_inputs.py DIR RECORDS

Each record holds a condition (rotating through the eight), the run's start
(one local time, its own start tick), a save tick, the size of its version structure and
nothing else: the export writes a
short row for it, so that reading and matching the logs is most of its time.
Each log is the header the study program writes for that run (no trials),
so every record gets its log.
"""
import pathlib
import struct
import sys

RECORD_SIZE = 25682
START = (2026, 12, 13, 10, 30, 15)


def record(index):
    rec = bytearray(RECORD_SIZE)
    struct.pack_into("<III", rec, 0, index % 8 + 1, start_tick(index), start_tick(index) + 1_500_000)
    year, month, day, hour, minute, second = START
    struct.pack_into("<8H", rec, 60, year, month, 0, day, hour, minute, second, 0)
    struct.pack_into("<I", rec, 112, 148)  # the size of the version structure, as the program stores it
    return rec


def start_tick(index):
    return 1_000_000 + index * 7919


def log(index):
    year, month, day, hour, minute, second = START
    lines = [
        "iatstudy session log 1",
        "program: iatstudy-lab build=lab version=1.4.0 commit=0123abc",
        f"computer: LAB PC {index % 12}",
        "windows: 6.1.7601 Service Pack 1",
        "screen: 1024x768 refresh_hz=60 dpi=96",
        "stage: 800x600 at 112,84",
        "qpc_frequency: 10000000",
        "timer_resolution_us: 15625",
        "keyboard: 00000414 d_key=d k_key=k",
        "ansi_code_page: 1252",
        f"start: {year}-{month:02}-{day:02} {hour:02}:{minute:02}:{second:02} tick={start_tick(index)} qpc=0",
        f"condition: {index % 8 + 1}",
    ]
    return "".join(line + "\r\n" for line in lines)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    folder, count = pathlib.Path(sys.argv[1]), int(sys.argv[2])
    folder.mkdir(parents=True, exist_ok=True)
    with open(folder / "results.bin", "wb") as f:
        for i in range(count):
            f.write(record(i))
    for i in range(count):
        (folder / f"session-20261213-103015-{i:05}.log").write_bytes(log(i).encode("ascii"))


if __name__ == "__main__":
    main()
