#!/usr/bin/env python3
"""The automated participant's run, as its session log tells it: the log
named after the run's start, a header naming this computer and the program's
build and version, and for every IAT trial of the record a trial line whose
latencies on the performance counter agree with the stored ones.

The participant calls check() after the program ended. The check can be
repeated on a finished run, with the spread of counter minus stored latency:

  session_log.py --build-dir build --flavour lab build/e2e/1024x768/lab-condition-5
"""
import argparse
import os
import statistics
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
import results  # noqa: E402
import study  # noqa: E402

WINE64 = "/usr/lib/wine/wine64"
# Counter and stored latency of one key measure the same span: the stored one
# from the key's message time minus the onset tick, the counter's from the
# counter read beside the onset to the one read when the program took the key
# from its queue. Each millisecond figure is cut to whole ms at both ends.
# On Wine the tick is the counter in whole ms, so the two differ only by how
# long the key waited after its time stamp and how far the onset tick was
# behind the counter (Wine's tick is the one the process's server last
# refreshed): both are time in which the machine did not run the program.
# A key may differ by more than this only by as much as the study, its Wine
# server and the X server waited for a CPU during its trial (hold_ups.py).
AGREE_US = 2000


# ---- what the log should say ----

def log_name(record):
    """session-YYYYMMDD-HHMMSS.log from the record's start time (SYSTEMTIME at 60)."""
    year, month, _, day, hour, minute, second = (results.half(record, 60 + 2 * i) for i in range(7))
    return "session-%04d%02d%02d-%02d%02d%02d.log" % (year, month, day, hour, minute, second)


def resource_string(exe, key):
    """A string of a program's version resource (VS_VERSIONINFO), as Explorer
    shows it: the UTF-16 value that follows the key and its padding."""
    with open(exe, "rb") as f:
        data = f.read()
    at = data.find((key + "\0").encode("utf-16-le"))
    if at < 0:
        return None
    at += 2 * (len(key) + 1)
    while data[at:at + 2] == b"\0\0":
        at += 2
    end = at
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[at:end].decode("utf-16-le")


def computer_name():
    """The computer's name as this Wine prefix gives it to programs."""
    out = subprocess.run([WINE64, "cmd", "/c", "echo %COMPUTERNAME%"], stdin=subprocess.DEVNULL,
                         capture_output=True, timeout=60).stdout
    return out.decode("ascii", errors="replace").strip()


# ---- reading the log ----

def field(line, name):
    """The value of " name=" in a line, up to the next space (None when absent)."""
    at = line.find(" %s=" % name)
    return None if at < 0 else line[at + len(name) + 2:].split(" ", 1)[0]


def fields(line):
    """name=value of a line; the last field (word) runs to the end of the line."""
    out = {}
    rest = line.split(" ", 1)[1] if " " in line else ""
    while rest:
        name, _, rest = rest.partition("=")
        if name == "word":
            out[name] = rest
            break
        value, _, rest = rest.partition(" ")
        out[name] = value
    return out


def read_log(path):
    with open(path, "rb") as f:
        raw = f.read()
    text = raw.decode("cp1252")
    lines = text.split("\r\n")
    return raw, lines[:-1] if lines and lines[-1] == "" else lines


def trial_lines(lines):
    """(step, position) -> fields of its trial line."""
    trials = {}
    for line in lines:
        if line.startswith("trial "):
            f = fields(line)
            trials[(int(f["step"]), int(f["position"]))] = f
    return trials


# ---- the checks ----

def check_header(lines, flavour, program, record):
    problems = []
    version, commit = resource_string(program, "FileVersion"), resource_string(program, "Commit")
    want = {
        0: "iatstudy session log 1",
        1: "program: iatstudy-%s build=%s version=%s commit=%s" % (flavour, flavour, version, commit),
        2: "computer: %s" % computer_name(),
    }
    for index, line in want.items():
        got = lines[index] if index < len(lines) else None
        if got != line:
            problems.append("log line %d is %r, expected %r" % (index + 1, got, line))
    start = next((field(line, "tick") for line in lines if line.startswith("start: ")), None)
    if start != str(results.word(record, 4)):
        problems.append("the start line's tick is %r, the record's StartTick %d" % (start, results.word(record, 4)))
    return problems


def counter_us(line, name, frequency):
    return int(line[name]) * 1000000 // frequency


def behind_counter(line, tick, qpc, frequency):
    """How far a tick or message time was behind the counter read with it, in
    µs (the tick wraps after 2^32 ms); negative when it was ahead."""
    us = counter_us(line, qpc, frequency)
    behind = ((us // 1000 - int(line[tick])) % 2 ** 32) * 1000 + us % 1000
    return behind if behind < 2 ** 31 * 1000 else behind - 2 ** 32 * 1000


def latency_pairs(record, condition, blocks, trials, frequency):
    """For every trial of the record: (block, position, where, stored ms,
    counter µs) of its first and its right key, and the problems of lines
    missing or disagreeing with the record or with themselves."""
    problems, pairs = [], []
    steps = study.sequence(condition)
    for number, keys_per_trial in blocks:
        block = study.BLOCKS[number]
        step = steps.index(number) + 1
        arrays = {name: results.words(record, block.array(name), block.n) for name in study.ARRAYS}
        for p, (word, keys) in enumerate(keys_per_trial):
            s = arrays["TrialOrder"][p]
            where = "block %d trial %d (%s)" % (number, p, word)
            line = trials.get((step, p))
            if line is None:
                problems.append("%s: no trial line with step=%d position=%d" % (where, step, p))
                continue
            first = arrays["FirstLatency"][s]
            right = arrays["CorrectionLatency"][s] or first
            want = {"stimulus": str(s), "word": word, "onset_tick": str(arrays["OnsetTick"][s]),
                    "first_key": "dk"[keys[0]], "first_ms": str(first), "right_ms": str(right)}
            wrong = {k: (line.get(k), v) for k, v in want.items() if line.get(k) != v}
            if wrong:
                problems.append("%s: trial line (got, expected) %s" % (where, wrong))
                continue
            onset_lag = behind_counter(line, "onset_tick", "onset_qpc", frequency)
            for key, ms in (("first", first), ("right", right)):
                # The stored latency is the key's time stamp minus the onset tick.
                if (int(line[key + "_time"]) - int(line["onset_tick"])) % 2 ** 32 != ms:
                    problems.append("%s: %s_time - onset_tick is not the stored %d ms" % (where, key, ms))
                # The counter is read once the key is in the queue, after its
                # time stamp, and beside the onset tick, after it.
                key_lag = behind_counter(line, key + "_time", key + "_qpc", frequency)
                if min(key_lag, onset_lag) < 0:
                    problems.append("%s: a counter is read before its tick: %s" % (where, line))
                if key == "first" or len(keys) > 1:
                    pairs.append((number, p, "%s %s key" % (where, key), ms, int(line[key + "_us"]), key_lag, onset_lag))
    return pairs, problems


def check_latencies(pairs, held_up):
    """Counter and stored latency agree within AGREE_US, beyond it by no more
    than the trial's hold-up. Returns the problems and the keys beyond AGREE_US."""
    problems, beyond = [], 0
    for number, p, where, ms, us, key_lag, onset_lag in pairs:
        apart = abs(us - 1000 * ms)
        if apart <= AGREE_US:
            continue
        beyond += 1
        held = held_up.get((number, p), 0)
        if apart > AGREE_US + held:
            problems.append("%s: %d ms stored, %d µs on the counter (the key taken %d µs after its time stamp, the "
                            "onset tick %d µs behind the counter), in a trial the machine held the run up for %d µs"
                            % (where, ms, us, key_lag, onset_lag, held))
    return problems, beyond


def spread(pairs, beyond, held_up):
    """Counter minus stored latency, in µs: a summary line."""
    gaps = sorted(pair[4] - 1000 * pair[3] for pair in pairs)
    if not gaps:
        return "no trials"
    pick = lambda q: gaps[min(len(gaps) - 1, int(q * len(gaps)))]  # noqa: E731
    return ("counter - stored latency over %d keys: min %d µs, median %d, 95th pct. %d, max %d, mean %.0f; "
            "%d keys more than %d µs apart, each within the time the machine held the run up (per trial: median %d µs)"
            % (len(gaps), gaps[0], pick(0.5), pick(0.95), gaps[-1], statistics.mean(gaps), beyond, AGREE_US,
               statistics.median(held_up.values() or [0])))


def check(run_dir, program, flavour, record, condition, blocks, held_up):
    """Problems of the run's log (none when right) and a summary of its
    latencies. blocks: [(number, [(word, keys)])]; held_up: [(number,
    position, µs the machine held the run up in that trial)]."""
    name = log_name(record)
    logs = sorted(n for n in os.listdir(run_dir) if n.startswith("session-"))
    if logs != [name]:
        return ["the run's folder holds %s, expected only %s" % (logs or "no log", name)], None
    raw, lines = read_log(os.path.join(run_dir, name))
    problems = []
    if not raw.endswith(b"\r\n") or b"\n" in raw.replace(b"\r\n", b""):
        problems.append("%s: lines do not all end in CR LF" % name)
    if not any(line.startswith("end tick=") for line in lines):
        problems.append("%s: a completed run without its end line" % name)
    problems += check_header(lines, flavour, program, record)
    frequency = next((int(line.split(": ")[1]) for line in lines if line.startswith("qpc_frequency: ")), 0)
    if frequency <= 0:
        return problems + ["%s: no qpc_frequency" % name], None
    pairs, missing = latency_pairs(record, condition, blocks, trial_lines(lines), frequency)
    held = {(number, p): us for number, p, us in held_up}
    apart, beyond = check_latencies(pairs, held)
    return problems + missing + apart, spread(pairs, beyond, held)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--flavour", choices=["lab", "field"], default="lab")
    parser.add_argument("run_dir")
    args = parser.parse_args()
    import exported  # the participant's expectations
    expected = exported.load_expectations(args.run_dir)
    with open(os.path.join(args.run_dir, "results.bin"), "rb") as f:
        record = f.read()
    program = os.path.join(args.build_dir, "iatstudy-%s.exe" % args.flavour)
    problems, summary = check(args.run_dir, program, args.flavour, record, expected["condition"], expected["blocks"],
                              expected.get("held_up", []))
    if summary:
        print(summary)
    if problems:
        sys.exit("the session log of %s:\n  %s" % (args.run_dir, "\n  ".join(problems[:60])))
    print("the session log names the run's computer and build and holds every IAT trial of %s" % args.run_dir)


if __name__ == "__main__":
    main()
