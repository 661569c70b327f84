#!/usr/bin/env python3
"""Hunts closes that do not end: runs the real program many times under load,
as a shooter's session goes wrong on a busy machine, closes its window the way
a window manager does, and takes every thread's stack when the close outlasts
a few seconds.

Sessions (--scenario):
  reconnect  AUT=5 into a fixed file; about 30 reconnects, half of them
             CLOSE/OPEN clicks, half the chronograph's pseudo-terminal killed
             and made again, shots between them.
  editor     AUT=1 into numbered files, 500 shots, while an editor keeps
             saving the settings file in place with INDEX=001 (also during
             the close).

Needs Xvfb, xdotool, socat, gdb, x11-utils and a C compiler with libxcb
(wmclose.c). Run as: tools/close-soak/close_soak.py --program build/tarvex
--runs 20
Each stuck close leaves its stacks, standard error and settings file in the
output folder (default /tmp/close-soak). Not a test: it takes long and
depends on the machine's load.
"""
import argparse
import os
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


def build_wmclose(out):
    exe = os.path.join(out, "wmclose")
    subprocess.run(["cc", "-O2", "-o", exe, os.path.join(HERE, "wmclose.c"), "-lxcb"], check=True)
    return exe


class Editor(threading.Thread):
    """Saves the settings file in place again and again (emptied, then
    written), always with [AUTOSAVE] INDEX=001, as a user's editor would."""

    def __init__(self, ini):
        super().__init__(daemon=True)
        self.ini = ini
        self.stop = threading.Event()

    def run(self):
        while not self.stop.is_set():
            try:
                with open(self.ini, "rb") as f:
                    text = f.read()
                text = re.sub(rb"(\[AUTOSAVE\][^\[]*?INDEX=)[^\r\n]*", rb"\g<1>001", text)
                with open(self.ini, "r+b") as f:
                    f.truncate(0)
                    f.flush()
                    time.sleep(0.005)
                    f.write(text)
            except OSError:
                pass
            time.sleep(0.05 + (time.time() * 1000 % 7) / 100)


def stacks(pid):
    done = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
    return done.stdout.decode(errors="replace")


def summary(taken):
    """Each thread's innermost frame in the program's own sources."""
    parts = []
    for thread in taken.split("\nThread ")[1:]:
        head = thread.split("\n", 1)[0]
        label = re.search(r'"([^"]*)"', head)
        own = re.search(r"#\d+\s+(?:0x\S+ in )?(\S+) .*? at \.\./((?:app|form|series|storage|"
                        r"links|platform|variants)/\S+)", thread)
        if own and "pooled" not in head:
            parts.append("%s: %s %s" % (label.group(1) if label else "?", own.group(1),
                                        own.group(2)))
    return "; ".join(parts)


def await_end(args, program, asked, number, label, env, out, keep, errors):
    """Waits for the program to end after its close was asked; a close that
    outlasts --stuck-after gets every thread's stack now and every --every
    seconds, until it ends or --give-up. Returns "ended" or "stuck"."""
    try:
        program.wait(timeout=args.stuck_after)
        log("run %d (%s): closed in %.2f s, status %s" %
            (number, label, time.time() - asked, program.returncode))
        return "ended"
    except subprocess.TimeoutExpired:
        pass
    # What holds it, and whether that moves on.
    name = os.path.join(out, "stuck-%d-%s" % (number, label))
    windows = subprocess.run(["xwininfo", "-root", "-tree"], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    with open(name + ".windows.txt", "wb") as f:
        f.write(windows.stdout)
    with open(name + ".stacks.txt", "w") as f:
        while program.poll() is None and time.time() - asked < args.give_up:
            taken = stacks(program.pid)
            f.write("==== %.1f s after the close was asked\n%s\n" % (time.time() - asked, taken))
            f.flush()
            log("run %d (%s): %.1f s: %s" % (number, label, time.time() - asked,
                                             summary(taken)))
            try:
                program.wait(timeout=args.every)
            except subprocess.TimeoutExpired:
                pass
    if program.poll() is None:
        log("run %d (%s): close did not end in %d s; stacks in %s" %
            (number, label, args.give_up, name + ".stacks.txt"))
        program.kill()
        program.wait()
    else:
        log("run %d (%s): close took %.1f s; stacks in %s" %
            (number, label, time.time() - asked, name + ".stacks.txt"))
    errors.flush()
    for path in keep:
        if os.path.exists(path):
            shutil.copy(path, name + "." + os.path.basename(path))
    return "stuck"


class BlueZ:
    """The BlueZ stand-in of tests/bluez on a private system bus, with one
    powered adapter or none."""

    def __init__(self, adapter):
        script = os.path.join(HERE, "..", "..", "tests", "bluez", "bluez_standin.py")
        self.process = subprocess.Popen(["/usr/bin/python3", script], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = self.process.stdout.readline().decode().split()
        if len(line) != 2 or line[0] != "BUS":
            raise RuntimeError("the BlueZ stand-in gave no bus")
        self.address = line[1]
        if adapter:
            self.process.stdin.write(b"adapter hci0\n")
            self.process.stdin.flush()
            if not self.process.stdout.readline().startswith(b"OK"):
                raise RuntimeError("the BlueZ stand-in made no adapter")
        # Its event lines are not read further: drained so it never blocks.
        threading.Thread(target=self.process.stdout.read, daemon=True).start()

    def stop(self):
        self.process.stdin.close()
        self.process.wait()


class EmptyBus:
    """A system bus on which nobody offers BlueZ (a machine without
    bluetoothd)."""

    def __init__(self):
        self.process = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.address = self.process.stdout.readline().decode().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon gave no bus")

    def stop(self):
        self.process.terminate()
        self.process.wait()


# How the start meets Bluetooth LE: no system bus at all, a system bus
# without BlueZ, BlueZ without an adapter, BlueZ with one.
BLE_MODES = ["nobus", "nobluez", "noadapter", "adapter"]


def start_session(args, number, display, wmclose, out, delay, mode, bluez):
    if args.fresh_display:
        # A display of its own: the session bus is started on demand by this
        # very start, as on the first start of a desktop session.
        server, display = start_xvfb()
        try:
            return start_session_on(args, number, display, wmclose, out, delay, mode, bluez)
        finally:
            server.terminate()
            server.wait()
    return start_session_on(args, number, display, wmclose, out, delay, mode, bluez)


def start_session_on(args, number, display, wmclose, out, delay, mode, bluez):
    """Starts the program with a fresh settings file (no port, no automatic
    connect), no window manager and no session bus (one is started on demand,
    as a desktop without one does), and asks its window to close delay
    seconds after the start (at once when the window shows later)."""
    label = "start-%s-%.2f" % (mode, delay)
    folder = tempfile.mkdtemp(prefix="soak-", dir=args.tmp)
    prog = os.path.join(folder, "Prog")
    os.makedirs(prog)
    exe = os.path.join(prog, os.path.basename(args.program))
    shutil.copy2(args.program, exe)
    ini = exe + ".ini"
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", HOME=folder,
               XDG_RUNTIME_DIR=folder)
    for name in ("TARVEX_BLE_SIMULATION", "DBUS_SESSION_BUS_ADDRESS",
                 "BLUETOOTH_FORCE_DBUS_LE_VERSION"):
        env.pop(name, None)
    if args.le_version:
        # The stand-in cannot tell Qt which bluetoothd it plays.
        env["BLUETOOTH_FORCE_DBUS_LE_VERSION"] = args.le_version
    env["DBUS_SYSTEM_BUS_ADDRESS"] = (bluez.address if bluez else
                                      "unix:path=" + os.path.join(folder, "no-bus"))
    errors = open(os.path.join(folder, "stderr.txt"), "wb")
    started = time.time()
    program = subprocess.Popen([exe], cwd=folder, env=env, stderr=errors, stdout=errors)
    outcome = "ended"
    try:
        asked = None
        deadline = started + 120
        while asked is None:
            if time.time() > deadline or program.poll() is not None:
                raise RuntimeError("no window")
            if time.time() - started >= delay and \
                    subprocess.run([wmclose, str(program.pid)], env=env).returncode == 0:
                asked = time.time()
            else:
                time.sleep(0.01)
        log("run %d (%s): asked %.2f s after the start" % (number, label, asked - started))
        outcome = await_end(args, program, asked, number, label, env, out,
                            [os.path.join(folder, "stderr.txt"), ini], errors)
    except Exception as error:  # a session that broke: said, and the next one runs
        outcome = "broken"
        log("run %d (%s): %s" % (number, label, error))
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        errors.close()
        shutil.rmtree(folder, ignore_errors=True)
    return outcome


def session(args, number, display, wmclose, out):
    folder = tempfile.mkdtemp(prefix="soak-", dir=args.tmp)
    prog = os.path.join(folder, "Prog")
    os.makedirs(prog)
    exe = os.path.join(prog, os.path.basename(args.program))
    shutil.copy2(args.program, exe)
    ini = exe + ".ini"
    chrono = Chronograph(folder)
    chrono.start()
    if args.scenario_now == "reconnect":
        autosave = "AUT=5\nFolder=./AUTOSAVE\nFileName=Chrono\nINDEX=\n"
    else:
        autosave = "AUT=1\nFolder=./AUTOSAVE\nFileName=Chrono_$\nINDEX=001\n"
    with open(ini, "w") as f:
        f.write("[Settings]\nComPort=%s\nOpenCom=1\nTXT=1\n[AUTOSAVE]\n%s" % (chrono.port, autosave))
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", HOME=folder,
               XDG_RUNTIME_DIR=folder)
    env.pop("TARVEX_BLE_SIMULATION", None)
    errors = open(os.path.join(folder, "stderr.txt"), "wb")
    program = subprocess.Popen([exe], cwd=folder, env=env, stderr=errors, stdout=errors)
    editor = None
    outcome = "ended"
    try:
        window = wait_for_window(wmclose, program, env)
        time.sleep(1.5)  # the port opens 0.7 s after start
        shot = 100
        if args.scenario_now == "reconnect":
            for i in range(args.reconnects):
                chrono.shots(range(shot, shot + 7), 0.01)
                shot += 7
                time.sleep(0.3)
                if i % 2 == 0:
                    click(window, display)  # CLOSE
                    time.sleep(0.3)
                else:
                    chrono.kill()  # the program closes the port itself
                    time.sleep(0.3)
                    if args.open_early:
                        # OPEN before the terminal is back, as a loaded
                        # machine makes it late: the failure is said in a box.
                        click(window, display)
                    chrono.start()
                click(window, display)  # OPEN
                time.sleep(0.4)
            chrono.shots(range(shot, shot + 3), 0.01)
        else:
            editor = Editor(ini)
            editor.start()
            for start in range(0, 500, 50):
                chrono.shots(range(shot + start, shot + start + 50), 0.002)
                time.sleep(0.1)
        time.sleep(1.0)
        asked = time.time()
        if subprocess.run([wmclose, str(program.pid)], env=env).returncode != 0:
            raise RuntimeError("the window could not be asked to close")
        outcome = await_end(args, program, asked, number, args.scenario_now, env, out,
                            [os.path.join(folder, "stderr.txt"), ini], errors)
    except Exception as error:  # a session that broke: said, and the next one runs
        outcome = "broken"
        log("run %d (%s): %s" % (number, args.scenario_now, error))
    finally:
        if editor:
            editor.stop.set()
        if program.poll() is None:
            program.kill()
            program.wait()
        chrono.kill()
        errors.close()
        shutil.rmtree(folder, ignore_errors=True)
    return outcome


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="tarvex or tarvex-serial to run")
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--scenario", choices=["reconnect", "editor", "both", "start"],
                        default="both")
    parser.add_argument("--delays", default="0:3:0.1",
                        help="start: first:last:step seconds after the start at which to close")
    parser.add_argument("--le-version", default="5.66",
                        help="start: BLUETOOTH_FORCE_DBUS_LE_VERSION for Qt ('' leaves it unset, "
                        "as on a user's machine)")
    parser.add_argument("--fresh-display", action="store_true",
                        help="start: an Xvfb of its own for each start, so each start "
                        "starts its session bus on demand")
    parser.add_argument("--ble", default=",".join(BLE_MODES),
                        help="start: which of %s to run, comma-separated" % ",".join(BLE_MODES))
    parser.add_argument("--reconnects", type=int, default=30)
    parser.add_argument("--load", type=int, default=os.cpu_count(),
                        help="busy loops beside the program (default: one per core)")
    parser.add_argument("--stuck-after", type=float, default=5.0,
                        help="seconds after which a close counts as stuck")
    parser.add_argument("--give-up", type=float, default=60.0,
                        help="seconds a stuck close is given before it is killed")
    parser.add_argument("--every", type=float, default=10.0,
                        help="seconds between the stacks of a stuck close")
    parser.add_argument("--open-early", action="store_true",
                        help="reconnect: click OPEN once before the terminal is made again")
    parser.add_argument("--out", default="/tmp/close-soak")
    parser.add_argument("--tmp", default=None)
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    os.makedirs(args.out, exist_ok=True)
    wmclose = build_wmclose(args.out)
    server, display = start_xvfb()
    loops = busy_loops(args.load)
    counts = {}
    try:
        if args.scenario == "start":
            first, last, step = (float(x) for x in args.delays.split(":"))
            delays = [round(first + k * step, 3) for k in range(int((last - first) / step) + 1)]
            number = 0
            for mode in args.ble.split(","):
                bluez = (None if mode == "nobus" else EmptyBus() if mode == "nobluez" else
                         BlueZ(mode == "adapter"))
                try:
                    for _ in range(args.runs):
                        for delay in delays:
                            outcome = start_session(args, number, display, wmclose, args.out,
                                                    delay, mode, bluez)
                            counts[outcome] = counts.get(outcome, 0) + 1
                            number += 1
                finally:
                    if bluez:
                        bluez.stop()
        for number in range(args.runs if args.scenario != "start" else 0):
            scenarios = ["reconnect", "editor"] if args.scenario == "both" else [args.scenario]
            args.scenario_now = scenarios[number % len(scenarios)]
            outcome = session(args, number, display, wmclose, args.out)
            counts[outcome] = counts.get(outcome, 0) + 1
    finally:
        stop_load(loops, server)
    log("done: %s" % counts)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    main()
