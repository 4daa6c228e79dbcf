#!/usr/bin/env python3
"""Holds the calls between the folders of src/ to src/layers.txt, on the built libraries.

Usage: check-layer-links.py NM LIST STAMP

LIST has one line per folder: FOLDER, its library and the folders it may include (itself among them),
separated by tabs, the folders by blanks; the build writes it from src/layers.txt. A library that uses
a symbol which no library it may use defines, and which a library of another folder does define, is a
use against the direction, even when the linker happens to resolve it (a program that links the upper
folder's file for its own sake satisfies the lower one's call too). Each such use is named once, with
the file that makes it. STAMP is written when every library holds.

Only definitions in the libraries count: a symbol from the C++ runtime, Qt or the system is not the
direction's business. Inline functions and templates are defined (weakly) wherever they are used, so
they never show here; an include of their header is held by each folder's include folder instead.
"""
import re
import subprocess
import sys

# "archive:member:address TYPE name"; undefined symbols have no address.
LINE = re.compile(r"^.*?:([^:]+):\s*[0-9A-Fa-f]*\s+([A-Za-z?])\s+(.*)$")
# Strong definitions: code, data, read-only data, zeroed data, small data.
DEFINED = set("TDBRGS")


def symbols(nm, archive):
    """The archive's strong definitions and its undefined uses (symbol: the members that use it)."""
    done = subprocess.run([nm, "-A", "-C", archive], capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(f"{nm} could not read {archive}: {done.stderr.strip()}")
    defined, used = set(), {}
    for line in done.stdout.splitlines():
        m = LINE.match(line)
        if not m:
            continue
        member, kind, name = m.groups()
        if kind in DEFINED:
            defined.add(name)
        elif kind == "U":
            used.setdefault(name, []).append(member)
    if not defined:
        raise SystemExit(f"{nm} found no symbol defined in {archive}: the check would pass without looking")
    return defined, used


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    nm, listing, stamp = sys.argv[1:]
    folders = []
    with open(listing, encoding="utf-8") as f:
        for line in f:
            if line.strip():
                folder, archive, reach = line.rstrip("\n").split("\t")
                folders.append((folder, archive, set(reach.split())))
    tables = {folder: symbols(nm, archive) for folder, archive, _ in folders}
    errors = []
    for folder, _, reach in folders:
        mine = set().union(*(tables[other][0] for other in reach if other in tables))
        for name, members in sorted(tables[folder][1].items()):
            if name in mine:
                continue
            owners = sorted(other for other, (defined, _) in tables.items() if name in defined)
            for member in sorted(set(members)):
                if owners:
                    errors.append(f"{folder} ({member}) uses {name}, which only {' '.join(owners)} "
                                  "defines: against the direction in src/layers.txt")
    if errors:
        print("\n".join(errors), file=sys.stderr)
        sys.exit(1)
    with open(stamp, "w", encoding="utf-8") as f:
        f.write("".join(f"{folder}\n" for folder, _, _ in folders))


if __name__ == "__main__":
    main()
