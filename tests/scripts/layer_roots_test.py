#!/usr/bin/env python3
"""What each folder's files can include, asked of the compiler with the build's own command lines.

Usage: layer_roots_test.py BUILD_DIR

For every library of src/ the build made (BUILD_DIR/layers/libraries.txt) and for the tests and the
stand-ins, one of its files' compile command from compile_commands.json is run on a probe instead:
for each folder of src/, whether one of its headers can be included. That must be exactly the folders
src/layers.txt lets it include, read by scripts/check-includes.py's own reader; a folder seen beyond
them (an include path that leaks from a library to whatever links it) fails.

Every header of those folders (a platform's own on its platform) must also be compiled on its own by
the build, with the command line of its folder's files, so that a header no file of its folder
includes is held as they are.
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


def command_of(entry):
    """An entry's compile command as the build runs it, without its input, output and dependency file."""
    kept, skip = [], False
    for word in shlex.split(entry["command"]):
        if skip:
            skip = False
        elif word in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif word not in ("-c", "-MD", "-MMD") and os.path.abspath(word) != os.path.abspath(entry["file"]):
            kept.append(word)
    return kept


def compile_command(folder, entries):
    """The compile command of a file of the listed folder (see command_of)."""
    for entry in entries:
        if check_includes.folder_of(os.path.abspath(entry["file"]), ORDER) == folder:
            return command_of(entry)
    return None


def without_moc(command):
    """A command line without the folder of the files moc wrote for the library's own sources."""
    return [w for w in command if not (w.startswith("-I") and w.endswith("_autogen/include"))]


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

    def test_every_header_is_compiled_alone_as_its_folder_files_are(self):
        with open(os.path.join(BUILD, "compile_commands.json"), encoding="utf-8") as f:
            entries = json.load(f)
        with open(os.path.join(BUILD, "layers", "libraries.txt"), encoding="utf-8") as f:
            built = [line.split("\t")[0] for line in f if line.strip()]
        # What each generated file of the build tree includes, when that is all it holds.
        alone = {}
        for entry in entries:
            path = os.path.abspath(entry["file"])
            if path.startswith(BUILD + os.sep):
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                if text.startswith('#include "') and text.count("\n") == 1:
                    alone.setdefault(text[len('#include "'):-2], []).append(entry)
        elsewhere = "win32"  # the other platform's own headers (this test runs in the Linux builds)
        checked = 0
        for top, dirs, files in os.walk(SRC):
            dirs[:] = [d for d in dirs if d != elsewhere]
            for name in sorted(files):
                if not name.endswith(".h"):
                    continue
                path = os.path.join(top, name)
                folder = check_includes.folder_of(path, ORDER)
                if folder not in built:
                    continue
                header = os.path.relpath(path, SRC).replace(os.sep, "/")
                with self.subTest(header):
                    found = alone.get(header, [])
                    self.assertEqual(len(found), 1, f"{header} is compiled alone {len(found)} times")
                    entry = found[0]
                    words = shlex.split(entry["command"])
                    self.assertIn("-o", words)
                    output = os.path.join(entry["directory"], words[words.index("-o") + 1])
                    self.assertTrue(os.path.exists(output), f"{output} was not built")
                    self.assertEqual(command_of(entry),
                                     without_moc(compile_command(folder, entries)))
                    checked += 1
        self.assertGreater(checked, 0, "no header of a built library found")


if __name__ == "__main__":
    unittest.main()
