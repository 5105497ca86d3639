#!/usr/bin/env bash
# Compares what the current native iatstudy-export writes with what the tool
# of an earlier revision writes from the same generated results file, both
# with --report and into the same folder in turn (so that the options they
# record are the same). Every output must be the same byte for byte, but for
# the run's time and the tool's version and commit: in manifest.txt their
# lines and report.html's (whose digest covers the time it shows), in
# report.html those values where the page shows them. Prints each
# file's verdict; exits 1 when one differs.
#
#   bench/compare-outputs.sh REV [RECORDS] [SEED]     (default 10000 records, seed 1)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rev="${1:?usage: bench/compare-outputs.sh REV [RECORDS] [SEED]}"
records="${2:-10000}" seed="${3:-1}"
native="$root/build-native"
work="$native/compare-outputs"
make -C "$root" --no-print-directory native >/dev/null
baseline="$("$root/bench/baseline-tool.sh" "$rev")"
mkdir -p "$work"
input="$work/results-$records-$seed.bin"
[ -f "$input" ] || python3 "$root/bench/export_inputs.py" "$input" "$records" "$seed"
for entry in "earlier=$baseline" "current=$native/iatstudy-export"; do
  name="${entry%%=*}" tool="${entry#*=}"
  rm -rf "$work/out" "$work/$name" && mkdir "$work/out"
  "$tool" --report -o "$work/out" "$input" >/dev/null 2>"$work/$name.err"
  mv "$work/out" "$work/$name"
done
python3 - "$work/earlier" "$work/current" "$rev" <<'PY'
import pathlib, sys
earlier, current, rev = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), sys.argv[3]
RUN_LINES = ("time ", "tool ", "commit ")

def run_values(folder):
    """The manifest's time, tool and commit: what may differ between runs."""
    values = {}
    for line in (folder / "manifest.txt").read_text().splitlines():
        for kind in RUN_LINES:
            if line.startswith(kind):
                values[kind.strip()] = line[len(kind):]
    return values

def comparable(folder, name):
    data = (folder / name).read_bytes()
    if name == "manifest.txt":
        # The page's own line too: its digest covers the time the page shows.
        return b"".join(l for l in data.splitlines(True)
                        if not l.startswith(tuple(k.encode() for k in RUN_LINES)) and not l.endswith(b" report.html\n"))
    if name == "report.html":
        values = run_values(folder)
        time = values["time"].replace("T", " ").replace("Z", " UTC").encode()
        tool = values["tool"].encode()
        version = tool.split(b") ", 1)[1]
        for text, mark in ((time, b"<time>"), (tool, b"<tool>"), (version, b"<version>"),
                           (values["commit"].encode(), b"<commit>")):
            data = data.replace(text, mark)
    return data

names = sorted(p.name for p in earlier.iterdir())
if names != sorted(p.name for p in current.iterdir()):
    print(f"the sets hold other files: {names} and {sorted(p.name for p in current.iterdir())}")
    sys.exit(1)
differ = 0
for name in names:
    same = comparable(earlier, name) == comparable(current, name)
    differ += not same
    size = (current / name).stat().st_size
    print(f"{'same' if same else 'DIFFERS'}  {name} ({size:,} bytes){'' if name not in ('manifest.txt', 'report.html') else ', but for the time, tool and commit'}")
print(f"{rev} and the current tool: {'every output the same' if differ == 0 else f'{differ} output(s) differ'}")
sys.exit(1 if differ else 0)
PY
