"""Reading a run's results.bin record, and the results.txt record that must
correspond to it field for field."""
import struct

from study import BLOCKS, RECORD_SIZE


def word(record, offset):
    return struct.unpack_from("<I", record, offset)[0]


def words(record, offset, count):
    return list(struct.unpack_from("<%dI" % count, record, offset))


def half(record, offset):
    return struct.unpack_from("<H", record, offset)[0]


def text(record, offset, size=129):
    raw = record[offset:offset + size]
    return raw.split(b"\0", 1)[0]


def _field(value, width):
    # Right-aligned in width characters, cut to the first width when longer.
    return str(value).rjust(width)[:width].encode()


def text_record(record):
    """The 162 lines of results.txt that belong to one results.bin record."""
    assert len(record) == RECORD_SIZE
    lines = []

    def fields(*pairs):  # (offset, width, is_half)
        out = b""
        for offset, width, is_half in pairs:
            out += _field(half(record, offset) if is_half else word(record, offset), width)
        lines.append(out)

    def row(offset, width, count):
        lines.append(b"".join(_field(v, width) for v in words(record, offset, count)))

    def text_line(offset, size):
        lines.append(text(record, offset, size).replace(b"\r", b"|").replace(b"\n", b"|"))

    W = False
    H = True
    fields((0, 3, W))
    fields((60, 4, H), (62, 3, H), (66, 3, H), (68, 3, H), (70, 3, H), (72, 3, H), (74, 4, H), (64, 2, H))
    fields((4, 11, W), (8, 11, W))
    row(44, 11, 4)
    row(12, 11, 4)
    row(28, 11, 4)
    fields((76, 5, H), (78, 5, H), *[(o, 11, W) for o in range(80, 108, 4)], (108, 5, H), (110, 5, H))
    fields((116, 11, W), (120, 11, W), (124, 11, W), (128, 11, W))
    text_line(132, 128)
    fields((264, 11, W))
    fields((268, 1, W), (272, 11, W))
    fields((25048, 11, W), (25056, 11, W), (25064, 11, W))
    fields((25068, 2, W), (25072, 11, W), (25076, 2, W), (25080, 11, W))
    for answers, times, count, width in ((25084, 25104, 5, 1), (25124, 25144, 5, 1), (25164, 25176, 3, 1),
                                         (25188, 25200, 3, 1), (25212, 25220, 2, 2), (25228, 25268, 10, 1),
                                         (25308, 25320, 3, 1)):
        row(answers, width, count)
        row(times, 11, count)
    fields((276, 1, W), (280, 11, W))
    for number in range(1, 21):
        block = BLOCKS[number]
        for name, width in (("FirstCorrect", 1), ("FirstKey", 1), ("CorrectKey", 1), ("TrialOrder", 3),
                            ("FirstLatency", 11), ("CorrectionLatency", 11)):
            row(block.array(name), width, block.n)
    fields((25332, 1, W), (25336, 11, W))
    text_line(25340, 129)
    fields((25469, 11, W))
    fields((25473, 1, W), (25477, 11, W))
    fields((25481, 1, W), (25485, 11, W))
    text_line(25489, 129)
    fields((25618, 11, W))
    row(25622, 1, 1)
    row(25626, 11, 1)
    fields((284, 1, W), (288, 11, W))
    fields((25630, 1, W), (25634, 11, W))
    row(25638, 1, 8)
    row(25670, 11, 1)
    lines.append(b"")
    assert len(lines) == 162
    return b"".join(line + b"\r\n" for line in lines)
