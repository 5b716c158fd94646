#!/usr/bin/env python3
"""Local sessions at the Windows console, under wine.

Wine shows a console program's screen on the terminal it runs in, so each
program runs in a pseudo-terminal of 80 x 25, from a copy of the staged game
folder and started in another folder. The test types what an operator types
and checks what the operator sees (the text on the terminal, colour and
cursor sequences removed), the exit code and where the files land.

usage: console_session_test.py WINE_RUN STAGE_DIR
"""
import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import pty_session  # noqa: E402
from pty_session import check, failures  # noqa: E402


def wine_session(wine_run, exe, cwd, args=None):
    """`exe` under wine, started in `cwd`."""
    return pty_session.Session([wine_run, exe] + (args or []), cwd)


def game_session(wine_run, game, elsewhere):
    s = wine_session(wine_run, os.path.join(game, "ZEP-BBS.exe"), elsewhere, ["-L"])
    try:
        check(s.wait_for(["LOCAL MODE", "Enter your name:"]), "ZEP-BBS asks the operator for a name", s)
        s.type(b"Grace Hopper\r")
        check(s.wait_for(["Any", "User", "Grace Hopper", "LOCAL", "999", "Alt-Z Help"]),
              "the first screen and the status line with the name, LOCAL and 999 minutes", s)
        check("\u2500" in s.text() and "\u2588" in s.text(),
              "code page 437 line and block characters show as themselves", s)
        mark = len(s.out)
        s.type(b"\x1bz")  # Alt-Z, as the terminal sends it
        check(s.wait_for(["Alt-C", "Chat", "Alt-K", "Kick", "Alt-J", "Shell"], mark, 10),
              "Alt-Z shows the hot-key help on the status line", s)
        mark = len(s.out)
        s.type(b"\x1bj")  # Alt-J: the operator's shell (COMSPEC, wine's cmd)
        check(s.wait_for(['Type "EXIT" to return to door', ":\\", ">"], mark, 20),
              "Alt-J starts the command interpreter, which shows its prompt", s)
        mark = len(s.out)
        s.type(b"exit\r")
        check(s.wait_for(["returned from shell"], mark, 20),
              "leaving the shell returns to the door", s)
        s.type(b"\x1bk")  # Alt-K: the operator kicks the caller
        status = s.wait_exit(15)
        check(status is not None and os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0,
              "Alt-K ends the session with exit code 0", s)
    finally:
        s.kill()
    check(os.path.exists(os.path.join(game, "zepnews.asc")),
          "the game's files are made in the program's folder")
    check(os.listdir(elsewhere) == [], "nothing lands in the folder it was started in")


def drop_file_local_session(wine_run, game, elsewhere):
    """A DOOR32.SYS of comm type 0: a local session with the drop file's
    caller and time, and no name prompt; the drop file is named relative to
    the folder the door was started in."""
    with open(os.path.join(elsewhere, "door32.sys"), "wb") as f:
        f.write(b"0\r\n0\r\n38400\r\nTest BBS 1.0\r\n7\r\nAda Lovelace\r\n"
                b"Countess\r\n10\r\n45\r\n1\r\n1\r\n")
    s = wine_session(wine_run, os.path.join(game, "ZEP-BBS.exe"), elsewhere, ["door32.sys"])
    try:
        check(s.wait_for(["Any", "Countess", "LOCAL", "45"]),
              "a comm type 0 drop file starts at once with its caller and minutes", s)
        check("Enter your name" not in s.text(), "and asks for no name", s)
        s.type(b"\x1bk")
        status = s.wait_exit(15)
        check(status is not None and os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0,
              "Alt-K ends that session with exit code 0", s)
    finally:
        s.kill()
    check(os.listdir(elsewhere) == ["door32.sys"], "the drop file's folder keeps only the drop file")


def editor_session(wine_run, game, elsewhere):
    s = wine_session(wine_run, os.path.join(game, "zep-config.exe"), elsewhere, [])
    try:
        shown = False
        for _ in range(10):
            if s.wait_for(["Main Menu", "Edit Players", "Reset Game", "Quit"], 0, 2):
                shown = True
                break
            s.type(b" ")
        check(shown, "zep-config shows its main menu", s)
        s.type(b"q")
        for _ in range(20):
            if s.wait_exit(0.5) is not None:
                break
            s.type(b" ")
        status = s.status
        check(status is not None and os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0,
              "Q leaves zep-config with exit code 0", s)
    finally:
        s.kill()


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    wine_run, stage = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory(prefix="zep-console-") as tmp:
        game = os.path.join(tmp, "game")
        shutil.copytree(stage, game)
        elsewhere = os.path.join(tmp, "node1")
        os.mkdir(elsewhere)
        game_session(wine_run, game, elsewhere)
        drop_file_local_session(wine_run, game, elsewhere)
        editor_session(wine_run, game, elsewhere)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
