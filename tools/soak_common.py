"""What the soak tools share: the log line, an Xvfb of their own, a
pseudo-terminal chronograph, busy loops and a click on the window's first
button (OPEN/CLOSE)."""

import os
import subprocess
import sys
import time

# Button1 (OPEN/CLOSE) at its design place: 100, 32, 84 x 28, the same in
# both programs.
BUTTON1 = (142, 46)


def log(text):
    print(time.strftime("%H:%M:%S"), text, flush=True)


def start_xvfb():
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp",
                               "-screen", "0", "1280x1024x24"], pass_fds=(write,),
                              stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise RuntimeError("Xvfb gave no display")
        number += chunk
    os.close(read)
    return server, ":" + number.decode().strip()


def busy_loops(count):
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(count)]


def stop_load(loops, server):
    """Ends the busy loops and the Xvfb a soak started."""
    for loop in loops:
        loop.kill()
        loop.wait()
    server.terminate()
    server.wait()


class Chronograph:
    """A pair of pseudo-terminals made by socat: the program opens `port`
    (the terminal `device`), the soak writes shots into `feed`. Killing it
    hangs the port up."""

    def __init__(self, folder):
        self.port = os.path.join(folder, "chrono")
        self.feed = os.path.join(folder, "feed")
        self.process = None
        self.device = None

    def start(self):
        for link in (self.port, self.feed):
            if os.path.lexists(link):
                os.unlink(link)
        self.process = subprocess.Popen(
            ["socat", "pty,raw,echo=0,link=" + self.port, "pty,raw,echo=0,link=" + self.feed],
            stderr=subprocess.DEVNULL)
        deadline = time.time() + 30
        while not (os.path.exists(self.port) and os.path.exists(self.feed)):
            if time.time() > deadline:
                raise RuntimeError("socat made no terminals")
            time.sleep(0.02)
        self.device = os.path.realpath(self.port)
        self.fd = os.open(self.feed, os.O_WRONLY | os.O_NOCTTY)

    def kill(self):
        if self.process:
            os.close(self.fd)
            self.process.kill()
            self.process.wait()
            self.process = None

    def shot(self, value):
        os.write(self.fd, b"%d\r\n" % value)

    def shots(self, values, gap=0.0):
        for value in values:
            self.shot(value)
            if gap:
                time.sleep(gap)


def wait_for_window(wmclose, program, env, seconds=120):
    """The program's window, as wmclose finds it; raises when the program
    ends or shows none in time."""
    deadline = time.time() + seconds
    while True:
        if time.time() > deadline or program.poll() is not None:
            raise RuntimeError("no window")
        found = subprocess.run([wmclose, "--find", str(program.pid)], env=env,
                               stdout=subprocess.PIPE)
        if found.returncode == 0 and found.stdout.strip():
            return found.stdout.decode().strip()
        time.sleep(0.1)


def click(window, display):
    subprocess.run(["xdotool", "mousemove", "--window", window, str(BUTTON1[0]), str(BUTTON1[1]),
                    "click", "1"], env=dict(os.environ, DISPLAY=display), check=False)
