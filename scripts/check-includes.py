#!/usr/bin/env python3
"""Holds every #include "..." under src/ to the direction written in src/layers.txt.

Usage: check-includes.py [SRC]   (SRC: the source folder, the repository's src/ when not given)

Fails, naming file, line and the two folders, on an include against the direction, on any cycle
between folders, and on a file in a folder the direction file does not list. An include that names no
file under src/ (a generated header, a system header in quotes) is not the direction's business.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SRC = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "src")
LAYERS = os.path.join(SRC, "layers.txt")
SHOWN = os.path.basename(SRC)  # the folder's name as messages show it: "src/core/..."
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE = re.compile(r"\.(h|hpp|cpp|cc|c|mm)$")


def read_layers(path):
    """The folders in order, bottom first, and the folders each names; errors for a bad file."""
    order, below, errors = [], {}, []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            name, colon, rest = line.partition(":")
            name = name.strip()
            if not colon or not name:
                errors.append(f"{path}:{number}: expected 'FOLDER: BELOW...', got '{line}'")
                continue
            if name in below:
                errors.append(f"{path}:{number}: {name} is listed twice")
                continue
            named = rest.split()
            for other in named:
                if other not in below:
                    errors.append(f"{path}:{number}: {name} names {other}, which is not listed before it")
            order.append(name)
            below[name] = [n for n in named if n in below]
    return order, below, errors


def allowed_sets(order, below):
    """Each folder's own name and every folder it may include, directly or through another."""
    allowed = {}
    for name in order:
        reach = {name}
        for other in below[name]:
            reach |= allowed[other]
        allowed[name] = reach
    return allowed


def folder_of(relpath, order):
    """The listed folder a path under src/ belongs to: the longest listed prefix; None if none."""
    best = None
    for name in order:
        if relpath == name or relpath.startswith(name + "/"):
            if best is None or len(name) > len(best):
                best = name
    return best


def resolve(name, including_folder):
    """The file under src/ an include names, as a path relative to src/: looked up beside the
    including file first, as the compiler does, then from src/; None when it names no file there."""
    for base in (including_folder, SRC):
        path = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(path):
            rel = os.path.relpath(path, SRC).replace(os.sep, "/")
            return None if rel.startswith("../") else rel
    return None


def find_cycles(edges):
    """Every cycle of the folder graph, each once, as a list of folders."""
    cycles, seen = [], set()
    def walk(start, node, path, on_path):
        for nxt in sorted(edges.get(node, ())):
            if nxt == start:
                cycle = path[:]
                key = frozenset(cycle)
                if key not in seen:
                    seen.add(key)
                    cycles.append(cycle)
            elif nxt not in on_path and nxt > start:
                on_path.add(nxt)
                walk(start, nxt, path + [nxt], on_path)
                on_path.discard(nxt)
    for start in sorted(edges):
        walk(start, start, [start], {start})
    return cycles


def main():
    order, below, errors = read_layers(LAYERS)
    allowed = allowed_sets(order, below)
    edges = {}      # folder -> folders it includes
    witness = {}    # (from, to) -> the first include that makes the edge
    for dirpath, _, names in os.walk(SRC):
        for name in sorted(names):
            if not SOURCE.search(name):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, SRC).replace(os.sep, "/")
            here = folder_of(rel, order)
            if here is None:
                errors.append(f"{SHOWN}/{rel}: its folder is not listed in src/layers.txt")
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    included = m and resolve(m.group(1), dirpath)
                    if not included:
                        continue
                    target = folder_of(included, order)
                    if target is None:
                        errors.append(f"{SHOWN}/{rel}:{number}: includes {included}, whose folder is not "
                                      "listed in src/layers.txt")
                        continue
                    if target == here:
                        continue
                    edges.setdefault(here, set()).add(target)
                    witness.setdefault((here, target), f"{SHOWN}/{rel}:{number}")
                    if target not in allowed[here]:
                        errors.append(f"{SHOWN}/{rel}:{number}: {here} includes {target} ({included}), "
                                      f"against the direction in src/layers.txt")
    for cycle in find_cycles(edges):
        steps = [f"{a} -> {b} ({witness[(a, b)]})" for a, b in zip(cycle, cycle[1:] + cycle[:1])]
        errors.append("cycle between folders: " + ", ".join(steps))
    for error in errors:
        print(error, file=sys.stderr)
    if errors:
        print(f"check-includes: {len(errors)} problem(s)", file=sys.stderr)
        return 1
    print(f"check-includes: {len(order)} folders, {sum(len(v) for v in edges.values())} folder "
          "dependencies, all in the direction of src/layers.txt")
    return 0


if __name__ == "__main__":
    sys.exit(main())
