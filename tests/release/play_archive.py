#!/usr/bin/env python3
"""A release archive, tried as a sysop tries it.

Unpacks the archive into an empty folder, checks the folder against its
manifest, and plays a local session there (a new player sets up a board,
reaches the main menu and quits) in a pseudo-terminal of 80 x 25, through
RUNNER when the programs are for another machine (qemu-user, wine). A
Linux archive's game server must refuse to start from the sample
zep-server.cfg it ships (mode 600) until its placeholders are filled in.
With --upgrade it then edits a catalogue and fills in the server's sample
(the server then starts from it), brings in a newer release made from the
same archive (a screen, the catalogue and the sample changed) with that
release's zep-config upgrade, and checks that the player, the letters and
the edits are all still there, the new catalogue and sample are beside the
edits as .new and said so, and a second session meets the same player
again.

usage: play_archive.py [--upgrade] ARCHIVE [RUNNER...]
"""
import hashlib
import os
import re
import select
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pty_session import Session, check, failures  # noqa: E402

STEP_SECONDS = 60  # emulated programs are slow to start, never this slow


def answer(s, prompt, keys, what):
    """Waits for `prompt` in what came since the last answer, then types."""
    found = s.wait_any([prompt], s.mark)
    if not check(found is not None, what, s):
        raise RuntimeError(what)
    s.mark = len(s.out)
    s.type(keys)


def page_to_menu(s):
    """Pages through the news and the waiting letters to the main menu."""
    for _ in range(80):
        seen = s.wait_any(["Enter your choice:", "End of message command", "Press Any Key",
                           "-More-", "ontinue Game"], s.mark)
        if seen is None:
            return check(False, "the main menu comes up", s)
        s.mark = len(s.out)
        if seen == "Enter your choice:":
            return check(True, "the main menu comes up")
        s.type({"End of message command": b"N", "ontinue Game": b"C"}.get(seen, b" "))
    return check(False, "the main menu comes up within 80 pages", s)


def play(runner, game, program, new_player):
    s = Session(runner + [os.path.join(game, program), "-L"], game, {"TERM": "xterm"})
    s.mark = 0
    try:
        answer(s, "Enter your name:", b"Grace Hopper\r", "the door asks the operator's name")
        answer(s, "Press Any Key", b" ", "the first screen")
        if new_player:
            answer(s, "Do you want to set up a Zep-BBS", b"Y", "a new player is asked to set up")
            answer(s, "Setting up your new BBS", b"Archive Test BBS\r", "the board's name")
            answer(s, "Your name as a sysop", b"Gracie\r", "the sysop's name")
            answer(s, "Press Any Key", b" ", "the new board is shown")
            answer(s, "ontinue Game", b"C", "on to the game")
        page_to_menu(s)
        s.mark = len(s.out)
        s.type(b"Q")
        # The sysop list's own prompt: a key on the ranking's "Press Any Key
        # To Abort!" before the list would cut the ranking short.
        header = "Sysops of the Zepboard League"
        listed = s.wait_until(
            lambda text: True if header in text and "Press Any Key" in text[text.rfind(header):]
            else None, s.mark, STEP_SECONDS)
        if not check(listed is not None, "quitting shows the last screen", s):
            raise RuntimeError("no sysop list")
        s.type(b" ")
        status = s.wait_exit(STEP_SECONDS)
        check(status is not None and os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0,
              "the session ends with exit code 0", s)
    except RuntimeError:
        pass
    finally:
        s.kill()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def unpack(archive, into):
    if archive.endswith(".zip"):
        with zipfile.ZipFile(archive) as z:
            z.extractall(into)
        # zip keeps no POSIX modes: what wine runs needs none.
    else:
        with tarfile.open(archive) as t:
            t.extractall(into)
    (folder,) = os.listdir(into)
    return os.path.join(into, folder)


def manifest_of(folder):
    entries = {}
    for line in read(os.path.join(folder, "zepboard.manifest")).decode().splitlines():
        digest, name = line.split("  ", 1)
        entries[name] = digest
    return entries


def sha(path):
    return hashlib.sha256(read(path)).hexdigest()


def rewrite(folder, name, data):
    """A file of a release folder changed, with its manifest line."""
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
    lines = []
    for line in read(os.path.join(folder, "zepboard.manifest")).decode().splitlines():
        digest, listed = line.split("  ", 1)
        lines.append((sha(os.path.join(folder, name)) if listed == name else digest) + "  " + listed)
    with open(os.path.join(folder, "zepboard.manifest"), "w") as f:
        f.write("\n".join(lines) + "\n")


def mode_of(path):
    return os.stat(path).st_mode & 0o7777


def server_sample(archive, runner, game):
    """The game server's sample config: shipped owner-only, and the shipped
    server refuses to start from it until its placeholders are filled in."""
    for name in ["zep-server", "zep-server.cfg"]:
        check(os.path.isfile(os.path.join(game, name)), "it ships " + name)
    with tarfile.open(archive) as t:
        (member,) = [m for m in t.getmembers() if m.name.endswith("/zep-server.cfg")]
    check(member.mode & 0o7777 == 0o600, "zep-server.cfg is mode 600 in the archive")
    check(mode_of(os.path.join(game, "zep-server.cfg")) == 0o600,
          "zep-server.cfg is mode 600 unpacked")
    try:
        r = subprocess.run(runner + [os.path.join(game, "zep-server"), "--config",
                                     "zep-server.cfg", "--listen", "127.0.0.1:0"],
                           cwd=game, capture_output=True, text=True, timeout=STEP_SECONDS)
    except subprocess.TimeoutExpired:
        check(False, "the server refuses the unedited sample (it kept running)")
        return
    refusal = re.search(r"^zep-server: zep-server\.cfg: line \d+: secret is still a placeholder"
                        r" of the sample config \(<\.\.\.>\): put your own value in its place$",
                        r.stderr, re.M)
    check(r.returncode == 1 and refusal is not None and "listening" not in r.stdout,
          "the server refuses to start from the unedited sample, saying why: " +
          (refusal.group(0) if refusal else repr(r.stderr)))


def fill_in_server_sample(runner, game):
    """The sysop fills in the sample's secret and game folder; the shipped
    server then starts from it (and is stopped). Returns the edited file."""
    path = os.path.join(game, "zep-server.cfg")
    text = read(path).decode()
    text = re.sub(r"^secret = <[^\n]*>$", "secret = a secret of our own", text, flags=re.M)
    text = re.sub(r"^folder = .*$", "folder = " + os.path.realpath(game), text, flags=re.M)
    with open(path, "w") as f:
        f.write(text)
    server = subprocess.Popen(runner + [os.path.join(game, "zep-server"), "--config",
                                        "zep-server.cfg", "--listen", "127.0.0.1:0"],
                              cwd=game, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        ready, _, _ = select.select([server.stdout], [], [], STEP_SECONDS)
        line = server.stdout.readline() if ready else ""
    finally:
        server.terminate()
        _, err = server.communicate(timeout=STEP_SECONDS)
    check(line.startswith("zep-server: listening on 127.0.0.1:"),
          "the server starts from the sample once filled in: " + (line.strip() or err.strip()))
    return text.encode()


def main():
    args = sys.argv[1:]
    upgrade = bool(args) and args[0] == "--upgrade"
    if upgrade:
        args = args[1:]
    if not args:
        print(__doc__, file=sys.stderr)
        return 2
    archive, runner = os.path.abspath(args[0]), args[1:]
    windows = archive.endswith(".zip")
    program = "ZEP-BBS.exe" if windows else "ZEP-BBS"
    config = "zep-config.exe" if windows else "zep-config"
    print("archive " + os.path.basename(archive) + (" under " + " ".join(runner) if runner else ""))
    with tempfile.TemporaryDirectory(prefix="zep-archive-") as tmp:
        empty = os.path.join(tmp, "unpacked")
        os.mkdir(empty)
        game = unpack(archive, empty)
        listed = manifest_of(game)
        on_disk = set()
        for root, _, files in os.walk(game):
            for f in files:
                on_disk.add(os.path.relpath(os.path.join(root, f), game).replace(os.sep, "/"))
        check(on_disk == set(listed) | {"zepboard.manifest"},
              "the folder holds exactly the files its manifest lists")
        check(all(sha(os.path.join(game, n)) == d for n, d in listed.items()),
              "every file matches its checksum")
        for name in [program, config, "zep-scr.1", "cputypes.dat", "software.dat", "messages.dat",
                     "zep-bbs.cfg", "README.md", "docs/drop-files.md"]:
            check(name in listed, "it ships " + name)
        cfg = read(os.path.join(game, "zep-bbs.cfg")).decode()
        check(all(l.strip() == "" or l.lstrip().startswith("#") for l in cfg.splitlines()),
              "zep-bbs.cfg has every setting commented out")
        if windows:
            check("zep-server.cfg" not in listed, "no game server sample, as there is no server")
        else:
            server_sample(archive, runner, game)

        play(runner, game, program, True)
        scores = read(os.path.join(game, "scores.dat"))
        check(b"Archive Test BBS" in scores, "the board is in scores.dat")
        log = read(os.path.join(game, "zepboard.log")).decode("utf-8", "replace")
        check("session start: local, Zepboard " in log and "session end: quit" in log,
              "the door log has the session, with the version")
        if not upgrade:
            return 1 if failures else 0

        # Years of play and a sysop's edit, then a newer release.
        letters = b"\0" * 4609  # a letter slot as the game leaves a read one
        with open(os.path.join(game, "mail.dat"), "wb") as f:
            f.write(letters)
        catalogue = os.path.join(game, "cputypes.dat")
        lines = read(catalogue).split(b"\r\n")
        lines[1] = lines[1] + b" (ours)"
        edited = b"\r\n".join(lines)
        with open(catalogue, "wb") as f:
            f.write(edited)
        newer_parent = os.path.join(tmp, "newer")
        os.mkdir(newer_parent)
        newer = unpack(archive, newer_parent)
        rewrite(newer, "zep-scr.2", read(os.path.join(newer, "zep-scr.2")) + b"@LATER\r\n")
        rewrite(newer, "cputypes.dat", read(os.path.join(newer, "cputypes.dat")) + b"\r\n")
        if not windows:
            rewrite(newer, "zep-server.cfg", read(os.path.join(newer, "zep-server.cfg")) +
                    b"# a newer sample\n")
            server_cfg = fill_in_server_sample(runner, game)
        before = {n: read(os.path.join(game, n)) for n in ["scores.dat", "mail.dat", "bar.dat",
                                                         "zepnews.asc", "zepboard.log"]
                  if os.path.exists(os.path.join(game, n))}
        r = subprocess.run(runner + [os.path.join(newer, config), "--game-dir", game, "upgrade",
                                     newer], capture_output=True, text=True, timeout=120)
        check(r.returncode == 0, "zep-config upgrade succeeds: " + r.stderr.strip())
        check("kept     cputypes.dat (changed here); the new one is cputypes.dat.new" in r.stdout,
              "the upgrade says the edited catalogue was kept and where the new one is")
        check("replaced zep-scr.2" in r.stdout, "the screen the sysop left alone is replaced")
        for n, data in before.items():
            check(read(os.path.join(game, n)) == data, n + " is as the game left it")
        check(read(catalogue) == edited, "the edited catalogue is kept")
        check(read(catalogue + ".new") == read(os.path.join(newer, "cputypes.dat")),
              "the new catalogue is beside it as cputypes.dat.new")
        check(read(os.path.join(game, "zep-scr.2")) == read(os.path.join(newer, "zep-scr.2")),
              "the new screen is in place")
        if not windows:
            path = os.path.join(game, "zep-server.cfg")
            check("kept     zep-server.cfg (changed here); the new one is zep-server.cfg.new"
                  in r.stdout, "the upgrade keeps the filled-in server config, the new beside")
            check(read(path) == server_cfg and mode_of(path) == 0o600,
                  "the filled-in server config is as the sysop left it, mode 600")
            check(read(path + ".new") == read(os.path.join(newer, "zep-server.cfg"))
                  and mode_of(path + ".new") == 0o600,
                  "the new sample is beside it as zep-server.cfg.new, mode 600")
        play(runner, game, program, False)
        check(b"Archive Test BBS" in read(os.path.join(game, "scores.dat")),
              "the player is still there after the upgrade")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
