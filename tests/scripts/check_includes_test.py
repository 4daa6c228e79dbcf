#!/usr/bin/env python3
"""scripts/check-includes.py on small source trees of its own: what it lets pass and what it names."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-includes.py")

LAYERS = """# bottom first
low:
mid: low
top: mid
"""

# A tree that keeps the direction: top -> mid -> low, an include of its own folder, a relative
# include, and includes that name no file under src (left alone).
CLEAN = {
    "low/a.h": "#pragma once\n",
    "low/a.cpp": '#include "low/a.h"\n#include <string>\n#include "generated_version.h"\n',
    "mid/b.h": '#pragma once\n#include "low/a.h"\n',
    "mid/inner/c.cpp": '#include "../b.h"\n',
    "top/d.cpp": '#include "mid/b.h"\n#include "low/a.h"\n',
}


# Beside src/: a tool that may include low only, and tests that may include everything and the tool.
BESIDE = """
/tools/one: low
/tests: top /tools/one
"""

AROUND = {
    "../tools/one/t.h": '#pragma once\n#include <low/a.h>\n',
    "../tools/one/t.cpp": '#include "t.h"\n#include "low/a.h"\n',
    "../tests/unit/u.cpp": '#include "top/d.h"\n#include "t.h"\n#include "fakes.h"\n',
    "top/d.h": "#pragma once\n",
}


def run(files, layers=LAYERS):
    """The check on a tree of src/ (names from src/; "../" for the folders beside it)."""
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "src")
        for rel, text in {**files, "layers.txt": layers}.items():
            path = os.path.normpath(os.path.join(src, rel))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, SCRIPT, src], capture_output=True, text=True)
        return done.returncode, done.stderr


class CheckIncludesTest(unittest.TestCase):
    def test_a_tree_in_the_direction_passes(self):
        self.assertEqual(run(CLEAN), (0, ""))

    def test_what_breaks_the_direction_is_named(self):
        cases = [
            ("upward include", {"low/a.cpp": '#include "top/x.h"\n', "top/x.h": ""},
             ["src/low/a.cpp:1: low includes top (top/x.h), against the direction"]),
            ("upward relative include", {"mid/inner/c.cpp": '\n#include "../../top/x.h"\n', "top/x.h": ""},
             ["src/mid/inner/c.cpp:2: mid includes top (top/x.h)"]),
            # The include that closes the cycle is the one line said: no line for each cycle through it.
            ("cycle", {"low/a.cpp": '#include "mid/b.h"\n'},
             ["src/low/a.cpp:1: low includes mid (mid/b.h), against the direction in src/layers.txt"]),
            ("unlisted folder", {"other/e.cpp": "\n"}, ["src/other/e.cpp: its folder is not listed in src/layers.txt"]),
            ("project folder in angle brackets", {"low/a.h": "#pragma once\n#include <top/x.h>\n", "top/x.h": ""},
             ["src/low/a.h:2: low includes top (top/x.h), against the direction"]),
            ("include through a macro", {"mid/b.h": "#pragma once\n#  include LOW_HEADER\n"},
             ["src/mid/b.h:2: includes through the macro LOW_HEADER, which this check cannot follow"]),
        ]
        for name, changed, expected in cases:
            with self.subTest(name):
                code, said = run({**CLEAN, **changed})
                self.assertEqual(code, 1)
                lines = said.splitlines()
                # One line for each problem, then the count.
                self.assertEqual(len(lines), len(expected) + 1, said)
                for text, line in zip(expected, lines):
                    self.assertIn(text, line)

    def test_the_folders_beside_src_are_held_to_their_rules(self):
        self.assertEqual(run({**CLEAN, **AROUND}, LAYERS + BESIDE), (0, ""))
        cases = [
            ("tool includes a folder it may not", {"../tools/one/t.cpp": '#include <mid/b.h>\n'},
             "tools/one/t.cpp:1: /tools/one includes mid (mid/b.h), against the direction in src/layers.txt"),
            ("src includes a file beside it", {"mid/b.h": '#include "../../tools/one/t.h"\n'},
             "src/mid/b.h:1: includes tools/one/t.h, which is beside src/: src/ includes only its own files"),
            ("tool includes the tests", {"../tools/one/t.cpp": '#include "../../tests/unit/u.cpp"\n'},
             "tools/one/t.cpp:1: /tools/one includes /tests (tests/unit/u.cpp), against the direction in src/layers.txt"),
            ("unlisted folder beside src", {"../tools/two/x.cpp": "\n"},
             "tools/two/x.cpp: its folder is not listed in src/layers.txt"),
        ]
        for name, changed, expected in cases:
            with self.subTest(name):
                code, said = run({**CLEAN, **AROUND, **changed}, LAYERS + BESIDE)
                self.assertEqual((code, said.splitlines()[0]), (1, expected), said)

    def test_a_direction_file_that_names_a_later_folder_fails(self):
        code, said = run(CLEAN, "low: top\nmid: low\ntop: mid\n")
        self.assertEqual(code, 1)
        self.assertIn("low names top, which is not listed before it", said)


if __name__ == "__main__":
    unittest.main()
