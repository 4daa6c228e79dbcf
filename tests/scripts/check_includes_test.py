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


def run(files, layers=LAYERS):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "src")
        for rel, text in {**files, "layers.txt": layers}.items():
            path = os.path.join(src, rel)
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
            ("cycle", {"low/a.cpp": '#include "mid/b.h"\n'},
             ["src/low/a.cpp:1: low includes mid", "cycle between folders: low -> mid (src/low/a.cpp:1), "
              "mid -> low (src/mid/b.h:2)"]),
            ("unlisted folder", {"other/e.cpp": "\n"}, ["src/other/e.cpp: its folder is not listed"]),
        ]
        for name, changed, expected in cases:
            with self.subTest(name):
                code, said = run({**CLEAN, **changed})
                self.assertEqual(code, 1)
                for text in expected:
                    self.assertIn(text, said)

    def test_a_direction_file_that_names_a_later_folder_fails(self):
        code, said = run(CLEAN, "low: top\nmid: low\ntop: mid\n")
        self.assertEqual(code, 1)
        self.assertIn("low names top, which is not listed before it", said)


if __name__ == "__main__":
    unittest.main()
