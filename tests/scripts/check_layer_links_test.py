#!/usr/bin/env python3
"""scripts/check-layer-links.py on small libraries of its own, built with the build's compiler.

Usage: check_layer_links_test.py CXX AR NM
"""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layer-links.py")
CXX, AR, NM = sys.argv[1:4]

# low -> top in the direction; top's program would link both, so low's call below would resolve.
LOW = "int Low() { return 1; }\n"
TOP = "int Low();\nint Top() { return Low() + 1; }\nint TopHelper() { return 2; }\n"
# A call of a function no library defines (the C library's) is nobody's direction.
OUTSIDE = '#include <cstdio>\nint Outside() { return std::puts("x"); }\n'


def check(libraries):
    """The check on libraries FOLDER -> (the folders it may include, {file: source}); its exit code,
    its error text and whether it wrote the stamp."""
    with tempfile.TemporaryDirectory() as tmp:
        listing = []
        for folder, (reach, files) in libraries.items():
            objects = []
            for name, text in files.items():
                source = os.path.join(tmp, name)
                with open(source, "w", encoding="utf-8") as f:
                    f.write(text)
                objects.append(source + ".o")
                subprocess.run([CXX, "-c", source, "-o", objects[-1]], check=True)
            archive = os.path.join(tmp, f"lib{folder}.a")
            subprocess.run([AR, "qc", archive, *objects], check=True)
            listing.append(f"{folder}\t{archive}\t{' '.join(reach)}\n")
        with open(os.path.join(tmp, "libraries.txt"), "w", encoding="utf-8") as f:
            f.writelines(listing)
        stamp = os.path.join(tmp, "checked")
        done = subprocess.run([sys.executable, SCRIPT, NM, f.name, stamp], capture_output=True, text=True)
        return done.returncode, done.stderr, os.path.exists(stamp)


class CheckLayerLinksTest(unittest.TestCase):
    def test_calls_in_the_direction_pass(self):
        code, said, stamped = check({
            "low": (["low"], {"low.cpp": LOW, "outside.cpp": OUTSIDE}),
            "top": (["low", "top"], {"top.cpp": TOP}),
        })
        self.assertEqual((code, said, stamped), (0, "", True))

    def test_a_call_declared_by_hand_against_the_direction_is_named(self):
        # low.cpp calls top's helper, declared by hand: no include shows it, and a program linking
        # top.cpp for Top() would resolve it without a word.
        upward = LOW + "int TopHelper();\nint LowUp() { return TopHelper(); }\n"
        code, said, stamped = check({
            "low": (["low"], {"low.cpp": upward}),
            "top": (["low", "top"], {"top.cpp": TOP}),
        })
        self.assertEqual((code, stamped), (1, False))
        self.assertEqual(said.splitlines(), [
            "low (low.cpp.o) uses TopHelper(), which only top defines: against the direction in src/layers.txt"])

    def test_a_library_it_cannot_read_symbols_from_fails(self):
        code, said, stamped = check({"low": (["low"], {"empty.cpp": "\n"})})
        self.assertEqual((code, stamped), (1, False))
        self.assertIn("found no symbol defined in", said)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
