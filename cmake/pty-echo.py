#!/usr/bin/env python3
"""Runs a command while a pseudo-terminal plays a caller's modem on COM port.

usage: pty-echo.py LINK -- COMMAND...

LINK is the wine device link of the COM port (<prefix>/dosdevices/comN);
it is pointed at the slave side of a new pseudo-terminal. On the master side
every byte received is sent back upper-cased; a received "~" hangs up (the
master is closed), a received "!" stops reading, so the line fills up. The command's exit code is returned.
"""
import os
import pty
import select
import subprocess
import sys
import threading
import time
import tty


def serve(master, stop):
    open_master = True
    while not stop.is_set() and open_master:
        ready, _, _ = select.select([master], [], [], 0.1)
        if not ready:
            continue
        try:
            data = os.read(master, 4096)
        except OSError:
            break
        if b"!" in data:
            stop.wait()
            break
        if b"~" in data:
            os.write(master, data.split(b"~")[0].upper())
            # A moment for the echo to be read: closing the master drops
            # what the slave has not read yet.
            time.sleep(0.5)
            os.close(master)
            open_master = False
            break
        os.write(master, data.upper())
    if open_master:
        os.close(master)


def main():
    if len(sys.argv) < 4 or sys.argv[2] != "--":
        print(__doc__, file=sys.stderr)
        return 2
    link = sys.argv[1]
    master, slave = pty.openpty()
    tty.setraw(slave)
    if os.path.lexists(link):
        os.remove(link)
    os.makedirs(os.path.dirname(link), exist_ok=True)
    os.symlink(os.ttyname(slave), link)
    stop = threading.Event()
    server = threading.Thread(target=serve, args=(master, stop), daemon=True)
    server.start()
    try:
        return subprocess.call(sys.argv[3:])
    finally:
        stop.set()
        server.join(2)
        os.remove(link)
        os.close(slave)


if __name__ == "__main__":
    sys.exit(main())
