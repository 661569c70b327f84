#!/usr/bin/env python3
"""Hunts shots that the window counted and no automatic-save file holds, and
files written where the settings never said, across many reconnects while an
editor saves the settings file and the save folder is slow.

Each session runs the real program (tarvex-serial by default) on the X11
platform under an Xvfb of its own, with:
  - AUT=5 into a fixed file (FileName=Fixed) or numbered files
    (FileName=Chrono_$, INDEX=001), TXT format, in ./Shots beside the program;
  - the save folder slowed (an LD_PRELOAD shim, slowsync.c: every sync of a
    file or folder under it takes --sync-ms longer);
  - an editor that changes the settings file --edits-per-second times a
    second at random: cuts it short and leaves it so, rewrites it in place
    with an old INDEX, replaces it by a rename, touches it, or (with
    --backup) moves it aside and writes it anew, as vim does;
  - --reconnects reconnects, half CLOSE then OPEN clicked in the window, half
    the chronograph's pseudo-terminal killed, made again and OPEN clicked; 1
    to 12 shots, 0-20 ms apart, while the port is open between them;
  - a clean close (SIGTERM), which must end with status 0.

Every shot is a number of its own. A descriptor trace (/proc/PID/fd, every
few ms) says when the program held the port: a shot counts as received when
the port was open before it was sent and stayed open 0.3 s after. At the end
the files are merged and compared with what was received: missing shots (as
ranges, with the reconnect each belonged to), shots saved twice, and every
file outside ./Shots (./AUTOSAVE is the default folder the settings never
name). A session with a finding keeps its folder (settings file, standard
error, descriptor trace, the files) in --out.

Needs Xvfb, xdotool, socat and a C compiler. Not a test: it loads the
machine and takes minutes.

    tools/reconnect-soak/reconnect_soak.py --program build/tarvex-serial --runs 4
"""
import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from soak_common import Chronograph, busy_loops, click, log, start_xvfb, stop_load, wait_for_window  # noqa: E402


def build(out):
    shim = os.path.join(out, "slowsync.so")
    subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", shim,
                    os.path.join(HERE, "slowsync.c"), "-ldl"], check=True)
    wmclose = os.path.join(out, "wmclose")
    subprocess.run(["cc", "-O2", "-o", wmclose,
                    os.path.join(HERE, "..", "close-soak", "wmclose.c"), "-lxcb"], check=True)
    return shim, wmclose


class DescriptorTrace(threading.Thread):
    """Looks at the program's descriptors every few milliseconds and keeps
    every change of whether it holds the chronograph's terminal."""

    def __init__(self, pid, chrono, path):
        super().__init__(daemon=True)
        self.pid = pid
        self.chrono = chrono
        self.out = open(path, "w")
        self.stop = threading.Event()
        self.open = False
        self.changes = 0  # opens and closes seen

    def holds_port(self):
        folder = "/proc/%d/fd" % self.pid
        try:
            names = os.listdir(folder)
        except OSError:
            return False
        for name in names:
            try:
                if os.readlink(os.path.join(folder, name)) == self.chrono.device:
                    return True
            except OSError:
                pass
        return False

    def run(self):
        while not self.stop.is_set():
            now = self.holds_port()
            if now != self.open:
                self.open = now
                self.changes += 1
                self.out.write("%.3f %s %s\n" % (time.time(), "open" if now else "closed",
                                                 self.chrono.device))
                self.out.flush()
            time.sleep(0.003)

    def wait(self, state, timeout):
        deadline = time.time() + timeout
        while self.open != state:
            if time.time() > deadline:
                return False
            time.sleep(0.005)
        return True


class Editor(threading.Thread):
    """Changes the settings file as editors and other programs do, keeping
    every value but INDEX (rewritten with its old value, 001)."""

    KINDS = ["cut", "old", "rename", "touch"]

    def __init__(self, ini, per_second, backup):
        super().__init__(daemon=True)
        self.ini = ini
        self.gap = 1.0 / per_second
        self.kinds = self.KINDS + (["backup"] if backup else [])
        self.stop = threading.Event()
        self.done = {}
        with open(ini, "rb") as f:
            self.text = f.read()
        self.keys = self.keys_of(self.text)

    @staticmethod
    def keys_of(text):
        return {line.split(b"=", 1)[0] for line in text.splitlines() if b"=" in line}

    def whole(self):
        """The file as it stands when it holds every key it held at first
        and ends its last line, else the last whole text."""
        try:
            with open(self.ini, "rb") as f:
                text = f.read()
        except OSError:
            return self.text
        if text.endswith(b"\n") and self.keys <= self.keys_of(text):
            self.text = text
        return self.text

    def run(self):
        while not self.stop.is_set():
            kind = random.choice(self.kinds)
            text = self.whole()
            old = re.sub(rb"(\[AUTOSAVE\][^\[]*?INDEX=)[^\r\n]*", rb"\g<1>001", text)
            try:
                if kind == "cut":
                    with open(self.ini, "r+b") as f:
                        f.truncate(0)
                        f.write(text[:random.randrange(0, len(text))])
                elif kind == "old":
                    with open(self.ini, "r+b") as f:
                        f.truncate(0)
                        f.flush()
                        time.sleep(random.uniform(0, 0.005))
                        f.write(old)
                elif kind == "rename":
                    part = self.ini + ".part"
                    with open(part, "wb") as f:
                        f.write(old)
                    os.replace(part, self.ini)
                elif kind == "touch":
                    os.utime(self.ini)
                elif kind == "backup":
                    os.replace(self.ini, self.ini + "~")
                    time.sleep(random.uniform(0, 0.005))
                    with open(self.ini, "wb") as f:
                        f.write(old)
                self.done[kind] = self.done.get(kind, 0) + 1
            except OSError:
                pass
            time.sleep(random.uniform(self.gap * 0.5, self.gap * 2))
        # Left whole for the close.
        with open(self.ini, "wb") as f:
            f.write(self.whole())


def numbers_in(path):
    with open(path, "rb") as f:
        text = f.read().decode("utf-8-sig", errors="replace")
    values = []
    for line in text.splitlines():
        line = line.strip()
        if re.fullmatch(r"-?\d+(\.\d+)?", line):
            values.append(int(float(line)))
        elif "\t" in line:  # a CSV row: the shot's value is its second cell
            cells = line.split("\t")
            if len(cells) > 1 and re.fullmatch(r"-?\d+(\.\d+)?", cells[1].strip()):
                values.append(int(float(cells[1])))
    return values


def ranges(values):
    out = []
    for v in sorted(values):
        if out and v == out[-1][1] + 1:
            out[-1][1] = v
        else:
            out.append([v, v])
    return ", ".join("%d" % a if a == b else "%d-%d" % (a, b) for a, b in out)


def merge(prog, shots_folder):
    """Every shot file the program wrote: those in the save folder, and any
    anywhere else beside the program."""
    saved = {}
    elsewhere = []
    for root, _, files in os.walk(prog):
        for name in files:
            path = os.path.join(root, name)
            if not re.search(r"\.(txt|csv)$", name):
                continue
            if os.path.dirname(path) == shots_folder:
                for v in numbers_in(path):
                    saved[v] = saved.get(v, 0) + 1
            else:
                elsewhere.append((os.path.relpath(path, prog), len(numbers_in(path))))
    return saved, elsewhere


def session(args, number, display, shim, wmclose):
    naming = args.naming if args.naming != "both" else ("fixed", "numbered")[number % 2]
    folder = tempfile.mkdtemp(prefix="reconnect-soak-", dir=args.tmp)
    prog = os.path.join(folder, "Prog")
    shots_folder = os.path.join(prog, "Shots")
    os.makedirs(shots_folder)
    exe = os.path.join(prog, os.path.basename(args.program))
    shutil.copy2(args.program, exe)
    ini = exe + ".ini"
    chrono = Chronograph(folder)
    chrono.start()
    name = "FileName=Fixed\nINDEX=\n" if naming == "fixed" else "FileName=Chrono_$\nINDEX=001\n"
    with open(ini, "w") as f:
        f.write("[Settings]\nComPort=%s\nOpenCom=1\nTXT=1\nCNV=0\n[AUTOSAVE]\nAUT=5\n"
                "Folder=./Shots\n%s" % (chrono.port, name))
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", HOME=folder,
               XDG_RUNTIME_DIR=folder, SLOW_SYNC_MS=str(args.sync_ms))
    if args.sync_ms > 0:
        env["LD_PRELOAD"] = shim
        env["SLOW_SYNC_DIR"] = shots_folder if not args.slow_all else ""
    errors = open(os.path.join(folder, "stderr.txt"), "wb")
    program = subprocess.Popen([exe], cwd=folder, env=env, stderr=errors, stdout=errors)
    trace = DescriptorTrace(program.pid, chrono, os.path.join(folder, "descriptors.txt"))
    trace.start()
    editor = None
    received = {}  # shot -> reconnect it was sent after
    doubtful = set()  # sent, but the port was not surely open throughout
    findings = []
    status = None
    try:
        window = wait_for_window(wmclose, program, env)
        if not trace.wait(True, 30):
            raise RuntimeError("the port did not open at start")
        if args.edits_per_second > 0:
            editor = Editor(ini, args.edits_per_second, args.backup)
            editor.start()
        shot = 100
        started = time.time()
        for i in range(args.reconnects):
            time.sleep(random.uniform(0.3, 0.5))
            count = random.randint(1, 12)
            was_open = trace.open
            for _ in range(count):
                chrono.shot(shot)
                if was_open:
                    received[shot] = i
                else:
                    doubtful.add(shot)
                shot += 1
                gap = random.uniform(0, 0.02)
                if gap > 0.002:
                    time.sleep(gap)
            time.sleep(0.3)
            if not trace.open:  # closed under the shots: they are not surely read
                for v in [v for v, r in received.items() if r == i]:
                    doubtful.add(v)
                    del received[v]
            if random.random() < 0.5:
                click(window, display)  # CLOSE
                trace.wait(False, 10)
            else:
                chrono.kill()  # the program closes the port itself
                trace.wait(False, 10)
                chrono.start()
                trace.chrono = chrono
            for attempt in range(5):
                click(window, display)  # OPEN
                if trace.wait(True, 5):
                    break
            else:
                raise RuntimeError("the port did not open again at reconnect %d" % i)
        time.sleep(0.5)
        for _ in range(3):
            chrono.shot(shot)
            received[shot] = args.reconnects
            shot += 1
        time.sleep(1.0)
        if editor:
            editor.stop.set()
            editor.join()
            # The close writes the settings only into a file at rest.
            time.sleep(0.5)
        took = time.time() - started
        program.send_signal(signal.SIGTERM)
        try:
            status = program.wait(timeout=120)
        except subprocess.TimeoutExpired:
            findings.append("the close did not end in 120 s")
        if status not in (None, 0):
            findings.append("exit status %s" % status)
        saved, elsewhere = merge(prog, shots_folder)
        missing = sorted(v for v in received if v not in saved)
        doubled = sorted(v for v, n in saved.items() if n > 1 and naming == "numbered")
        if missing:
            by = {}
            for v in missing:
                by.setdefault(received[v], []).append(v)
            findings.append("%d of %d received shots in no file: %s" % (
                len(missing), len(received),
                "; ".join("reconnect %d: %s" % (r, ranges(vs)) for r, vs in sorted(by.items()))))
        if doubled:
            findings.append("saved twice: %s" % ranges(doubled))
        for path, count in elsewhere:
            findings.append("a file outside ./Shots: %s (%d shots)" % (path, count))
        errors.flush()
        with open(os.path.join(folder, "stderr.txt"), "rb") as f:
            said = f.read().decode(errors="replace").splitlines()
        log("run %d (%s): %d reconnects in %.0f s, %d shots received, %d saved, status %s%s%s%s" % (
            number, naming, args.reconnects, took, len(received),
            sum(1 for v in received if v in saved), status,
            "; editor %s" % editor.done if editor else "",
            "".join("\n    said: " + line for line in said[:5]),
            "" if not findings else "\n    " + "\n    ".join(findings)))
    except Exception as error:  # a session that broke: said, and the next one runs
        findings.append("broken: %s" % error)
        log("run %d (%s): %s" % (number, naming, error))
    finally:
        if editor:
            editor.stop.set()
        trace.stop.set()
        if program.poll() is None:
            program.kill()
            program.wait()
        chrono.kill()
        errors.close()
        if findings or args.keep:
            kept = os.path.join(args.out, "run-%d-%s" % (number, naming))
            shutil.rmtree(kept, ignore_errors=True)
            os.remove(exe)
            shutil.copytree(folder, kept, symlinks=True)
            with open(os.path.join(kept, "findings.txt"), "w") as f:
                f.write("\n".join(findings) + "\n")
                f.write("received: %s\n" % ranges(received))
                f.write("sent while the port was not surely open: %s\n" % ranges(doubtful))
            log("run %d: kept in %s" % (number, kept))
        shutil.rmtree(folder, ignore_errors=True)
    return "finding" if findings else "clean"


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="tarvex-serial or tarvex to run")
    parser.add_argument("--runs", type=int, default=4)
    parser.add_argument("--naming", choices=["fixed", "numbered", "both"], default="both")
    parser.add_argument("--reconnects", type=int, default=150)
    parser.add_argument("--sync-ms", type=int, default=30,
                        help="how much longer a sync in the save folder takes (0: no shim)")
    parser.add_argument("--slow-all", action="store_true",
                        help="slow every sync, the settings file's too")
    parser.add_argument("--edits-per-second", type=float, default=10,
                        help="changes of the settings file a second (0: no editor)")
    parser.add_argument("--backup", action="store_true",
                        help="the editor also moves the file aside and writes it anew")
    parser.add_argument("--load", type=int, default=2, help="busy loops beside the program")
    parser.add_argument("--out", default="/tmp/reconnect-soak")
    parser.add_argument("--tmp", default=None)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--keep", action="store_true",
                        help="keep every session's folder, not only those with a finding")
    args = parser.parse_args()
    random.seed(args.seed)
    args.program = os.path.abspath(args.program)
    os.makedirs(args.out, exist_ok=True)
    shim, wmclose = build(args.out)
    server, display = start_xvfb()
    loops = busy_loops(args.load)
    counts = {}
    try:
        for number in range(args.runs):
            outcome = session(args, number, display, shim, wmclose)
            counts[outcome] = counts.get(outcome, 0) + 1
    finally:
        stop_load(loops, server)
    log("done: %s" % counts)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    main()
