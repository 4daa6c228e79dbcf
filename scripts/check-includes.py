#!/usr/bin/env python3
"""Holds every #include under src/, tools/, tests/ and bench/ to the direction written in src/layers.txt.

Usage: check-includes.py [SRC]   (SRC: the source folder, the repository's src/ when not given; the
                                  folders beside it are its parent's)

Fails, naming file and line, on an include against the direction (one line for each such include), on
an include the check cannot follow (#include MACRO), on a file of src/ including one beside src/, and
on a file in a folder the direction file does not list. Both #include "..." and #include <...> are
held: a name in angle brackets that names a file under src/ (or under a folder beside it that is
listed) is the project's own, whatever the brackets say. An include that names no such file (a
generated header, a system header) is not the direction's business. The direction file lists each
folder after the ones it may include, so includes in the direction never close a cycle: a cycle
always shows as the includes against the direction that close it.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SRC = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "src")
TOP = os.path.dirname(SRC)  # the folders beside src/ are named from here: "/tools/posix"
LAYERS = os.path.join(SRC, "layers.txt")
SHOWN = os.path.basename(SRC)  # the folder's name as messages show it: "src/core/..."
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>|([A-Za-z_]\w*))')
SOURCE = re.compile(r"\.(h|hpp|cpp|cc|c|mm)$")


def read_layers(path):
    """The folders in order, bottom first, and the folders each names; errors for a bad file. A name
    that starts with "/" is a folder beside src/, from the repository's root."""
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
                elif other.startswith("/") and not name.startswith("/"):
                    errors.append(f"{path}:{number}: {name} names {other}, which is beside src/")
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


def disk_path(name):
    """Where a listed folder is: "core/util" under src/, "/tools/posix" under the repository."""
    return os.path.join(TOP, name[1:]) if name.startswith("/") else os.path.join(SRC, name)


def folder_of(path, order):
    """The listed folder a file belongs to: the one with the longest path above it; None if none."""
    best = None
    for name in order:
        folder = disk_path(name)
        if path.startswith(folder + os.sep) and (best is None or len(folder) > len(disk_path(best))):
            best = name
    return best


def shown(path):
    """A file as messages name it: from the repository's root."""
    return os.path.relpath(path, TOP).replace(os.sep, "/")


def named(path):
    """An included file as messages name it: as an include of src/ names it, or from the root."""
    inside = os.path.relpath(path, SRC)
    return (shown(path) if inside.startswith("..") else inside).replace(os.sep, "/")


def resolve(name, including_folder, quoted, bases):
    """The file of the repository an include names, as the compiler finds it: in quotes beside the
    including file first, then in the include folders (src/ and the listed folders beside it); None
    when it names no file there."""
    for base in ([including_folder] if quoted else []) + bases:
        path = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(path) and not os.path.relpath(path, TOP).startswith(".."):
            return path
    return None


def sources(order):
    """Every C++ file of src/ and of the folders beside it that hold a listed folder."""
    roots = {SRC} | {os.path.join(TOP, n[1:].split("/")[0]) for n in order if n.startswith("/")}
    for root in sorted(roots):
        for dirpath, dirs, names in os.walk(root):
            dirs.sort()
            for name in sorted(names):
                if SOURCE.search(name):
                    yield dirpath, os.path.join(dirpath, name)


def check_line(line, dirpath, here, order, allowed, bases):
    """What is wrong with one line of a file of folder here; None when nothing is."""
    m = INCLUDE.match(line)
    if not m:
        return None
    if m.group(3):
        return f"includes through the macro {m.group(3)}, which this check cannot follow: name the file"
    included = resolve(m.group(1) or m.group(2), dirpath, m.group(1) is not None, bases)
    if not included:
        return None
    target = folder_of(included, order)
    if target is None:
        return f"includes {shown(included)}, whose folder is not listed in src/layers.txt"
    if target.startswith("/") and not here.startswith("/"):
        return f"includes {shown(included)}, which is beside src/: src/ includes only its own files"
    if target not in allowed[here]:
        return (f"{here} includes {target} ({named(included)}), against the direction in "
                "src/layers.txt")
    return None


def main():
    order, below, errors = read_layers(LAYERS)
    allowed = allowed_sets(order, below)
    bases = [SRC] + [disk_path(n) for n in order if n.startswith("/")]
    files = 0
    for dirpath, path in sources(order):
        here = folder_of(path, order)
        if here is None:
            errors.append(f"{shown(path)}: its folder is not listed in src/layers.txt")
            continue
        files += 1
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                problem = check_line(line, dirpath, here, order, allowed, bases)
                if problem:
                    errors.append(f"{shown(path)}:{number}: {problem}")
    for error in errors:
        print(error, file=sys.stderr)
    if errors:
        print(f"check-includes: {len(errors)} problem(s)", file=sys.stderr)
        return 1
    print(f"check-includes: {len(order)} folders, {files} files, all their includes in the direction of "
          "src/layers.txt")
    return 0


if __name__ == "__main__":
    sys.exit(main())
