#!/usr/bin/env bash
# Holds the tree to the layer table of docs/DESIGN.md ("Layers and rooms"):
#
#   1. includes: a file of a layer includes headers of its own layer and of
#      the layers its row may use, and nothing above; no two units (foo.cpp
#      with foo.h) include each other, directly or through others; no
#      operating-system header outside platform/, the drivers
#      (comm/*_posix.cpp, comm/*_win32.cpp) and the front ends' loop
#      (front/*_posix.cpp);
#   2. links (when a build folder is given): no layer's library needs a
#      symbol that only a library of a layer it may not use defines; no two
#      files of door/, game/ or editor/ need each other's symbols, directly or
#      through others; zep-config defines no symbol of the door's library, and
#      no shipped program holds a test fake.
#
# Usage: scripts/check-layers.sh [BUILD_FOLDER]   (exit 1 on a broken layer)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-}

python3 - <<'PY'
import os, re, sys
sys.path.insert(0, "scripts")
from circles import circles

errors = []
design = open("docs/DESIGN.md", encoding="utf-8").read()

# The rows of the layer table, in order, up to apps/ (the rows after it are
# programs, sources and tests, not layers).
rows = []
for line in design.splitlines():
    cells = [c.strip() for c in line.strip().strip("|").split("|")]
    if len(cells) != 3 or not re.fullmatch(r"`[a-z]+/`", cells[0]):
        continue
    folder = cells[0].strip("`/")
    if folder == "apps":
        break
    rows.append((folder, cells[2]))
layers = [f for f, _ in rows]
if not layers:
    sys.exit("check-layers: no layer table found in docs/DESIGN.md")

allowed = {}  # layer -> layers it may include
for i, (folder, uses) in enumerate(rows):
    ok = {folder}
    for part in uses.split(","):
        part = part.strip()
        if part in ("—", "-", ""):
            continue
        if part == "all above":
            ok.update(layers[:i])
            continue
        if part not in layers:
            errors.append(f"docs/DESIGN.md: the row of {folder}/ names '{part}', which is no layer")
            continue
        ok.add(part)
    allowed[folder] = ok

os_headers = re.compile(r"#\s*include\s*<(unistd|windows|winsock2|ws2tcpip|termios|fcntl|poll|"
                        r"signal|pty|dirent|io|conio|pthread|curses|ncursesw?/[a-z_]+|"
                        r"sys/[a-z_]+|netinet/[a-z_]+|arpa/[a-z_]+)\.h>")
include = re.compile(r'#\s*include\s*"([a-z_]+)/([A-Za-z0-9_./]+)"')
for folder in layers:
    for root, _, files in os.walk(folder):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(root, name)
            for n, line in enumerate(open(path, encoding="utf-8", errors="replace"), 1):
                m = include.search(line)
                if m and m.group(1) in layers:
                    used = m.group(1)
                    header = f"{used}/{m.group(2)}"
                    if used not in allowed[folder]:
                        errors.append(f"{path}:{n}: {folder}/ may not use {used}/ ({header})")
                if os_headers.search(line):
                    driver = folder in ("comm", "front") and re.search(r"_(posix|win32)\.(cpp|h)$", name)
                    if folder != "platform" and not driver:
                        errors.append(f"{path}:{n}: operating-system header outside platform/: "
                                      f"{line.strip()}")

# No circle of includes between units (a unit: foo.cpp with foo.h): a unit
# that includes another's header is never included back, directly or
# through others.
unit_includes = {}  # unit -> {unit whose header it includes: the file that does}
for folder in layers:
    for root, _, files in os.walk(folder):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(root, name)
            unit = path.rsplit(".", 1)[0]
            for line in open(path, encoding="utf-8", errors="replace"):
                m = include.search(line)
                if m and m.group(1) in layers:
                    other = f"{m.group(1)}/{m.group(2)}".rsplit(".", 1)[0]
                    if other != unit:
                        unit_includes.setdefault(unit, {}).setdefault(other, path)
for part in circles(unit_includes, unit_includes):
    steps = [f"{unit_includes[a][b]} includes {b}.h" for a in part for b in part
             if b in unit_includes.get(a, {})]
    errors.append("units that include each other: " + " <-> ".join(part) + " (" +
                  "; ".join(steps) + ")")

for e in errors:
    print("check-layers: " + e)
sys.exit(1 if errors else 0)
PY

if [ -n "$build" ]; then
  status=0
  # Links: no layer's library needs a symbol that only a library of a layer
  # it may not use defines.
  BUILD="$build" python3 - <<'PY' || status=1
import os, re, subprocess, sys

build = os.environ["BUILD"]
design = open("docs/DESIGN.md", encoding="utf-8").read()
rows = []
for line in design.splitlines():
    cells = [c.strip() for c in line.strip().strip("|").split("|")]
    if len(cells) == 3 and re.fullmatch(r"`[a-z]+/`", cells[0]):
        folder = cells[0].strip("`/")
        if folder == "apps":
            break
        rows.append((folder, cells[2]))
layers = [f for f, _ in rows]

allowed = {}  # layer -> layers it may use
for i, (folder, uses) in enumerate(rows):
    ok = {folder}
    for part in uses.split(","):
        part = part.strip()
        if part == "all above":
            ok.update(layers[:i])
        elif part in layers:
            ok.add(part)
    allowed[folder] = ok

libs = {}  # library -> its layer
for folder in layers:
    if os.path.exists(os.path.join(build, f"libzep_{folder}.a")):
        libs[f"zep_{folder}"] = folder


def may_use(lib):
    return {other for other, layer in libs.items() if layer in allowed[libs[lib]]}


def symbols(lib, undefined):
    path = os.path.join(build, f"lib{lib}.a")
    args = ["nm", "-g", "-u" if undefined else "--defined-only", path]
    out = subprocess.run(args, capture_output=True, text=True, check=True).stdout
    found = set()
    for line in out.splitlines():
        parts = line.split()
        if undefined and len(parts) == 2 and parts[0] == "U":
            found.add(parts[1])
        elif not undefined and len(parts) == 3 and parts[1] in "TDBR":
            found.add(parts[2])
    return found


# Strong definitions only: inline functions and templates (weak symbols) are
# defined wherever they are used.
defined_in = {}
for lib in libs:
    for sym in symbols(lib, False):
        defined_in.setdefault(sym, set()).add(lib)
errors = []
for lib in libs:
    ok = may_use(lib)
    for sym in sorted(symbols(lib, True)):
        owners = defined_in.get(sym)
        if not owners or owners & ok:
            continue
        name = subprocess.run(["c++filt", sym], capture_output=True, text=True).stdout.strip()
        errors.append(f"{lib} links {name} from {', '.join(sorted(owners))}")
for e in errors[:20]:
    print("check-layers: " + e)
if len(errors) > 20:
    print(f"check-layers: ... and {len(errors) - 20} more")
sys.exit(1 if errors else 0)
PY
  # Circles: no two files of door/, of game/ or of editor/ need each other's
  # symbols, through any number of files between them (the objects in each
  # library).
  BUILD="$build" python3 - <<'PY' || status=1
import os, re, subprocess, sys
from collections import defaultdict
sys.path.insert(0, "scripts")
from circles import circles

build = os.environ["BUILD"]
defined, needs = {}, defaultdict(set)
for layer in ("door", "game", "editor"):
    path = os.path.join(build, f"libzep_{layer}.a")
    if not os.path.exists(path):
        continue
    out = subprocess.run(["nm", "-A", "-g", "-C", path], capture_output=True, text=True,
                         check=True).stdout
    for line in out.splitlines():
        # "libzep_door.a:session.cpp.o:0000000000000000 T name" (no address for U)
        m = re.match(r"^.*?\.a:([^:]+)\.cpp\.o:[0-9a-f]*\s+(\S)\s+(.*)$", line)
        if not m:
            continue
        member, kind, name = f"{layer}/{m.group(1)}", m.group(2), m.group(3)
        if kind in "TDBR":
            defined.setdefault(name, member)
        elif kind == "U":
            needs[member].add(name)
edges = defaultdict(dict)  # file -> {file it needs: one symbol it needs}
for member, names in needs.items():
    for name in sorted(names):
        owner = defined.get(name)
        if owner and owner != member:
            edges[member].setdefault(owner, name)

found = circles(set(needs) | set(defined.values()), edges)
for part in found:
    print("check-layers: files that need each other: " + " <-> ".join(part))
    for a in part:
        for b in part:
            if b in edges[a]:
                print(f"check-layers:   {a} needs {edges[a][b]} from {b}")
sys.exit(1 if found else 0)
PY
  stage=$build/gamedir
  if [ ! -x "$stage/zep-config" ]; then
    echo "check-layers: $stage/zep-config is not built"
    exit 1
  fi
  # zep-config defines no symbol the door's library defines (strong ones:
  # inline functions and templates are defined wherever they are used).
  door=$(comm -12 <(nm -g --defined-only "$build/libzep_door.a" 2>/dev/null |
                      awk 'NF == 3 && $2 ~ /^[TDBR]$/ {print $3}' | sort -u) \
                  <(nm -g --defined-only "$stage/zep-config" |
                      awk 'NF == 3 && $2 ~ /^[TDBR]$/ {print $3}' | sort -u) | c++filt || true)
  if [ -n "$door" ]; then
    echo "check-layers: zep-config links the door layer:"
    head -n 10 <<<"$door"
    status=1
  fi
  for exe in "$stage"/ZEP-BBS "$stage"/ZEP-DOS "$stage"/zep-config; do
    [ -x "$exe" ] || continue
    fakes=$(nm -C "$exe" | grep -E '\b(Fake|Scripted)[A-Z][A-Za-z]*' || true)
    if [ -n "$fakes" ]; then
      echo "check-layers: $(basename "$exe") holds a test fake:"
      head -n 10 <<<"$fakes"
      status=1
    fi
  done
  exit $status
fi
