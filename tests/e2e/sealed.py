"""Sealed saving seen from outside: the lab's key pair made with the Windows
export (iatstudy-export --make-keys), the sealed files' clear headers, the
working folder searched for answers in the clear, and the plain files
iatstudy-export --unseal makes of the sealed ones."""
import os
import shutil
import struct
import subprocess

WINE64 = "/usr/lib/wine/wine64"
KEY_NAME = "lab"
PUBLIC_KEY_FILE = "iatstudy.public"
PASSPHRASE_FILE = "passphrase.txt"
# The header's fields (little-endian): magic, kind, condition, piece, start,
# wrapped key length, part length, frame length.
HEADER = struct.Struct("<8sHHI14sHII")
MAGIC = b"IATSEAL1"
KIND_RECORD, KIND_COPY, KIND_LOG_PIECE = 1, 2, 3
# A typed answer shorter than this could turn up in random cipher text by chance.
SHORTEST_SEARCHED = 6


def frames(data):
    """The clear headers of a sealed file's frames: [(kind, condition, piece,
    start, part length)]; None when the bytes are not whole frames."""
    found = []
    at = 0
    while at < len(data):
        if len(data) - at < 80:
            return None
        magic, kind, condition, piece, start, wrapped, part, size = HEADER.unpack_from(data, at)
        if magic != MAGIC or size != 80 + wrapped + 12 + part + 16 or at + size > len(data):
            return None
        found.append((kind, condition, piece, start.decode("ascii"), part))
        at += size
    return found


class Keys:
    """The lab's key pair, in a folder of its own beside the run's, its private
    key encrypted with a passphrase the tool reads from a file there."""

    def __init__(self, build_dir, folder):
        self.tool = os.path.abspath(os.path.join(build_dir, "iatstudy-export.exe"))
        self.folder = folder

    def make(self):
        if os.path.exists(self.folder):
            shutil.rmtree(self.folder)
        os.makedirs(self.folder)
        with open(os.path.join(self.folder, PASSPHRASE_FILE), "w", encoding="utf-8") as f:
            f.write("a passphrase for the end-to-end run\n")
        done = subprocess.run([WINE64, self.tool, "--make-keys", KEY_NAME, "--passphrase-file", PASSPHRASE_FILE],
                              cwd=self.folder,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
        if done.returncode != 0:
            raise RuntimeError("iatstudy-export --make-keys ended with %d: %s" % (
                done.returncode, done.stderr.decode(errors="replace")))

    def place_public_key(self, run_dir):
        shutil.copyfile(os.path.join(self.folder, KEY_NAME + ".public"), os.path.join(run_dir, PUBLIC_KEY_FILE))

    def fingerprint(self):
        with open(os.path.join(self.folder, KEY_NAME + ".public"), encoding="ascii") as f:
            return next((line.split(": ", 1)[1].strip() for line in f if line.startswith("Fingerprint: ")), "?")

    def unseal(self, run_dir, out_dir):
        """Runs --unseal on the run's sealed files into out_dir; a problem, or None."""
        sealed = sorted(n for n in os.listdir(run_dir) if n.endswith(".sealed"))
        if os.path.exists(out_dir):
            shutil.rmtree(out_dir)
        os.makedirs(out_dir)
        key = os.path.relpath(os.path.join(self.folder, KEY_NAME + ".private"), run_dir)
        passphrase = os.path.relpath(os.path.join(self.folder, PASSPHRASE_FILE), run_dir)
        done = subprocess.run([WINE64, self.tool, "--key", key, "--passphrase-file", passphrase, "--unseal", "-o",
                               os.path.relpath(out_dir, run_dir)]
                              + sealed, cwd=run_dir, stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
        if done.returncode != 0:
            return "iatstudy-export --unseal %s ended with %d: %s" % (
                " ".join(sealed), done.returncode, done.stderr.decode(errors="replace"))
        return None


def check_copy(run_dir, copies, condition, record_size):
    """The run in progress keeps one sealed copy: one frame of kind copy
    sealing a whole record of its condition. A problem, or None."""
    if len(copies) != 1 or not copies[0].endswith(".bin.sealed"):
        return "the sealed run in progress keeps %s, not one incomplete-*.bin.sealed" % (copies or "no copy")
    with open(os.path.join(run_dir, copies[0]), "rb") as f:
        found = frames(f.read())
    if found is None or len(found) != 1:
        return "%s is not one whole frame: %s" % (copies[0], found)
    kind, frame_condition, _, _, part = found[0]
    if (kind, frame_condition, part) != (KIND_COPY, condition, record_size):
        return "%s seals kind %d, condition %d, %d bytes" % (copies[0], kind, frame_condition, part)
    return None


def check_folder(run_dir, texts, skip):
    """Problems of a finished sealed run's working folder (none when right):
    exactly the key, results.sealed with one record and one sealed log, and
    no typed answer's bytes in any file. skip: the driver's own folders."""
    problems = []
    names = []
    for folder, subfolders, files in os.walk(run_dir):
        subfolders[:] = [d for d in subfolders if os.path.join(folder, d) not in skip]
        names += [os.path.relpath(os.path.join(folder, n), run_dir) for n in files]
    logs = [n for n in names if n.startswith("session-") and n.endswith(".log.sealed")]
    expected = sorted([PUBLIC_KEY_FILE, "results.sealed"] + logs[:1])
    if sorted(names) != expected or len(logs) != 1:
        problems.append("the working folder holds %s, expected %s and one session-*.log.sealed" % (
            sorted(names), [PUBLIC_KEY_FILE, "results.sealed"]))
    if "results.sealed" in names:
        with open(os.path.join(run_dir, "results.sealed"), "rb") as f:
            found = frames(f.read())
        if found is None or [(k, p) for k, _, _, _, p in found] != [(KIND_RECORD, 25682)]:
            problems.append("results.sealed is not one sealed record: %s" % found)
    for log in logs:
        with open(os.path.join(run_dir, log), "rb") as f:
            found = frames(f.read())
        if found is None or [f[2] for f in found] != list(range(len(found))) or \
                any(f[0] != KIND_LOG_PIECE for f in found):
            problems.append("%s is not a row of log pieces 0, 1, 2 ...: %s" % (log, found))
    searched = [t for t in texts if len(t) >= SHORTEST_SEARCHED]
    if not searched:
        problems.append("the run typed no answer of %d characters or more to search for" % SHORTEST_SEARCHED)
    for name in names:
        with open(os.path.join(run_dir, name), "rb") as f:
            data = f.read()
        for text in searched:
            if text in data:
                problems.append("%s holds the typed answer %r in the clear" % (name, text))
    return problems
