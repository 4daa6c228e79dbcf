#!/usr/bin/env python3
"""What each folder's files can include, asked of the compiler with the build's own command lines.

Usage: layer_roots_test.py BUILD_DIR

For every library of src/ the build made (BUILD_DIR/layers/libraries.txt) and for the tests and the
stand-ins, one of its files' compile command from compile_commands.json is run on a probe instead:
for each folder of src/, whether one of its headers can be included. That must be exactly the folders
src/layers.txt lets it include, read by scripts/check-includes.py's own reader; a folder seen beyond
them (an include path that leaks from a library to whatever links it) fails.
"""
import importlib.util
import json
import os
import shlex
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SRC = os.path.join(ROOT, "src")
BUILD = os.path.abspath(sys.argv[1])

spec = importlib.util.spec_from_file_location("check_includes", os.path.join(ROOT, "scripts", "check-includes.py"))
check_includes = importlib.util.module_from_spec(spec)
sys.argv = sys.argv[:1]  # the check reads an optional source folder from its arguments
spec.loader.exec_module(check_includes)


def a_header(folder):
    """One header of a folder of src/ (its own, not a sub-folder's), as an include names it."""
    for name in sorted(os.listdir(os.path.join(SRC, folder))):
        if name.endswith(".h"):
            return f"{folder}/{name}"
    return None


def compile_command(folder, entries):
    """The compile command of a file of the listed folder, as the build runs it, without its input,
    output and dependency file."""
    for entry in entries:
        if check_includes.folder_of(os.path.abspath(entry["file"]), ORDER) == folder:
            words = shlex.split(entry["command"])
            kept, skip = [], False
            for word in words:
                if skip:
                    skip = False
                elif word in ("-o", "-MF", "-MT", "-MQ"):
                    skip = True
                elif word not in ("-c", "-MD", "-MMD") and os.path.abspath(word) != os.path.abspath(entry["file"]):
                    kept.append(word)
            return kept
    return None


def seen(command, headers):
    """The folders whose header the compiler finds with that command line."""
    probe = "".join(f'#if __has_include("{h}")\nseen {h.rsplit("/", 1)[0]}\n#endif\n' for h in headers)
    with tempfile.TemporaryDirectory() as empty:  # nothing beside the probe
        done = subprocess.run(command + ["-E", "-P", "-x", "c++", "-"], input=probe, cwd=empty,
                              capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError(f"the probe did not preprocess: {done.stderr}")
    return {line.split()[1] for line in done.stdout.splitlines() if line.startswith("seen ")}


ORDER, BELOW, ERRORS = check_includes.read_layers(os.path.join(SRC, "layers.txt"))
ALLOWED = check_includes.allowed_sets(ORDER, BELOW)


class LayerRootsTest(unittest.TestCase):
    def test_each_folder_sees_what_it_may_include_and_nothing_more(self):
        self.assertEqual(ERRORS, [])
        with open(os.path.join(BUILD, "compile_commands.json"), encoding="utf-8") as f:
            entries = json.load(f)
        with open(os.path.join(BUILD, "layers", "libraries.txt"), encoding="utf-8") as f:
            built = [line.split("\t")[0] for line in f if line.strip()]
        headers = [h for h in (a_header(n) for n in ORDER if not n.startswith("/")) if h]
        # The libraries of src/, the stand-ins (one folder beside src/ with a root of its own) and the
        # tests (which see everything).
        for folder in built + ["/tools/posix", "/tests"]:
            with self.subTest(folder):
                command = compile_command(folder, entries)
                self.assertIsNotNone(command, f"no file of {folder} in compile_commands.json")
                expected = {h.rsplit("/", 1)[0] for h in headers} & ALLOWED[folder]
                self.assertEqual(seen(command, headers), expected)


if __name__ == "__main__":
    unittest.main()
