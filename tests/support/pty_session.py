"""A program in a pseudo-terminal of 80 x 25, as an operator runs it: what
it shows (the text on the terminal, colour and cursor sequences removed),
keys typed at it, its exit. With `check`, the scripts' way of saying what
held: one "ok" or "FAIL" line a check, the failures kept in `failures`.

Shared by the scripts that play the real programs without the C++ test
support (tests/release/play_archive.py, tests/windows/console_session_test.py).
"""
import fcntl
import os
import pty
import re
import select
import struct
import termios
import time

CSI = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b[()][0-9A-Za-z]|\x1b[=>]|\x1b[78]")

failures = []


def check(condition, what, session=None):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        if session is not None:
            print("      screen text so far: " + repr(session.text()[-1500:]))
        failures.append(what)
    return condition


class Session:
    """`argv` started in `cwd`, `env` added to the environment."""

    def __init__(self, argv, cwd, env=None):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.chdir(cwd)
                os.environ.update(env or {})
                os.execvp(argv[0], argv)
            finally:
                os._exit(127)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.out = b""
        self.status = None

    def text(self, since=0):
        return CSI.sub(b"", self.out[since:]).decode("utf-8", "replace")

    def pump(self, seconds):
        end = time.time() + seconds
        while time.time() < end and self.status is None:
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if ready:
                try:
                    self.out += os.read(self.fd, 65536)
                except OSError:
                    self.wait_exit(0)
                    return
            self.wait_exit(0)

    def wait_until(self, found, since, seconds):
        """Pumps until `found(text since `since`)` gives something other than
        None or the program ends; that, or None."""
        end = time.time() + seconds
        while time.time() < end:
            result = found(self.text(since))
            if result is not None:
                return result
            if self.status is not None:
                return None
            self.pump(0.1)
        return None

    def wait_any(self, words, since=0, seconds=60):
        """The first of `words` the text since `since` holds, or None."""
        return self.wait_until(lambda text: next((w for w in words if w in text), None), since,
                               seconds)

    def wait_for(self, words, since=0, seconds=30):
        """Whether the text since `since` comes to hold every one of `words`."""
        return self.wait_until(lambda text: True if all(w in text for w in words) else None,
                               since, seconds) is not None

    def type(self, data):
        os.write(self.fd, data)

    def wait_exit(self, seconds):
        end = time.time() + seconds
        while self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = status
                break
            if time.time() >= end:
                break
            time.sleep(0.05)
        return self.status

    def kill(self):
        if self.status is None:
            os.kill(self.pid, 9)
            self.wait_exit(5)
