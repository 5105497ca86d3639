"""How long the processes that time-stamp and take a key waited for a CPU:
the study program, its Wine server and the X server, from the kernel's
scheduler statistics (/proc/PID/task/TID/schedstat, the second figure: time
spent runnable but not running, in ns). On a machine shared with other work
a key can wait there between its time stamp and the moment the program takes
it, and Wine's tick can be that much behind the counter, since a process
reads the tick its server last refreshed."""
import os


def _stat_fields(pid):
    with open("/proc/%d/stat" % pid) as f:
        text = f.read()
    return text[text.rindex(")") + 2:].split()  # after "pid (comm) "


def _children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if int(_stat_fields(int(entry))[1]) == pid:
                    found.append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    return found


def _comm(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


def _x_server():
    """The Xvfb started by an ancestor of this process (scripts/with-wine.sh)."""
    pid = os.getpid()
    while pid > 1:
        for child in _children(pid):
            if _comm(child) == "Xvfb":
                return child
        pid = int(_stat_fields(pid)[1])
    return None


def _wine_server(prefix):
    want = b"WINEPREFIX=" + os.path.abspath(prefix).encode()
    for entry in os.listdir("/proc"):
        if entry.isdigit() and _comm(int(entry)).startswith("wineserver"):
            try:
                with open("/proc/%s/environ" % entry, "rb") as f:
                    if want in f.read().split(b"\0"):
                        return int(entry)
            except OSError:
                pass
    return None


class HoldUps:
    """The CPU waits of the study, its Wine server and the X server, summed."""

    def __init__(self, study_pid):
        self.pids = {"study": study_pid, "wineserver": _wine_server(os.environ.get("WINEPREFIX", "")),
                     "Xvfb": _x_server()}

    def missing(self):
        return [name for name, pid in self.pids.items() if pid is None]

    def total_us(self):
        total = 0
        for pid in self.pids.values():
            if pid is None:
                continue
            try:
                tasks = os.listdir("/proc/%d/task" % pid)
            except OSError:
                continue
            for task in tasks:
                try:
                    with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                        total += int(f.read().split()[1])
                except OSError:  # a thread that ended meanwhile
                    pass
        return total // 1000
