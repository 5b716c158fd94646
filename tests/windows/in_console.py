#!/usr/bin/env python3
"""Runs a command on a pseudo-terminal of 80 x 25 and passes its exit code on.

Wine gives a console program a console on the terminal it runs in; the tests
of the console's key wait need one. What the program shows is read (so it
never blocks on a full terminal) and dropped, except the last of it, which is
printed when the program fails.

usage: in_console.py COMMAND [ARG...]
"""
import fcntl
import os
import pty
import select
import struct
import sys
import termios


def main():
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.execv(sys.argv[1], sys.argv[1:])
        finally:
            os._exit(127)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    tail = b""
    while True:
        ready, _, _ = select.select([fd], [], [], 1.0)
        if ready:
            try:
                data = os.read(fd, 65536)
            except OSError:
                break
            if not data:
                break
            tail = (tail + data)[-8192:]
    _, status = os.waitpid(pid, 0)
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.stdout.write(tail.decode("utf-8", "replace"))
    return code


if __name__ == "__main__":
    sys.exit(main())
