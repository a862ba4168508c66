"""The permission generator refuses sources whose names resolve to nothing.

Usage: generator_test.py GENERATOR
"""
import os
import subprocess
import sys
import tempfile
import unittest

GENERATOR = sys.argv.pop(1) if len(sys.argv) > 1 else None

BASE = """group a
operations: read, write
permission read-all: allow read
default: read
"""

# Each source is BASE followed by the text, whose first line is line 5.
CASES = [
    ("group b\noperations: x\ndefault: y\n", 7, '"y" is no operation of group b'),
    ("group b\ndefault: \"nope\"\n", 6, '"nope" names no permission or set of group b'),
    ("group b\ndefault: \"zz:default\"\n", 6, '"zz:default": no group "zz"'),
    ("group b\ndefault: \"a:write-all\"\n", 6, '"write-all" names no permission or set of group a'),
    ("group b\noperations: x\npermission p: allow \"scope-x\"\ndefault:\n", 7,
     '"scope-x" names no permission of group b'),
    ("group b\noperations: x\npermission p: deny y\ndefault:\n", 7, '"y" is no operation of group b'),
    ("group b\noverride allow-x: allow x\ndefault:\n", 6,
     'override "allow-x" names no permission of group b'),
    ("group b\nset s: \"allow-nope\"\ndefault:\n", 6,
     '"allow-nope" names no permission or set of group b'),
    ("group b\nscope words: home\nscope word app: $HOME, $NOPE\ndefault:\n", 7,
     'scope word "app": variable "$NOPE" names no scope word'),
    ("group b\nscope words: home\nset family allow-{w}-read: \"read-all\", \"scope-{w}\"\ndefault:\n",
     7, '"read-all" names no permission or set of group b'),
    ("group b\noperations: x\n", 5, 'group "b" has no default set'),
    ("grant zz: \"default\"\n", 5, 'grant names no group "zz"'),
    ("grant a: write, nope\n", 5, '"nope" is no operation of group a'),
    ("grant a: \"read-al\"\n", 5, '"read-al" names no permission or set of group a'),
    ("grant a: read\ngrant a: \"allow-read\"\n", 6, '"a:allow-read" granted twice'),
    ("group b\nset loop: \"loop\"\ndefault:\n", 6, 'set "loop" of group b contains itself'),
    ("group b\noperations: Set Size\ndefault:\n", 6, 'bad operation "Set Size"'),
]


class GeneratorRefuses(unittest.TestCase):
    def run_generator(self, text):
        with tempfile.TemporaryDirectory() as d:
            source, output = os.path.join(d, "permissions.txt"), os.path.join(d, "out.cpp")
            with open(source, "w", encoding="utf-8") as f:
                f.write(text)
            done = subprocess.run([sys.executable, GENERATOR, source, output],
                                  capture_output=True, text=True)
            return done, source, os.path.exists(output)

    def test_a_valid_source_is_generated(self):
        done, _, written = self.run_generator(BASE + 'grant a: "default", write\n')
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(written)

    def test_names_that_resolve_to_nothing(self):
        for extra, line, message in CASES:
            with self.subTest(extra=extra):
                done, source, written = self.run_generator(BASE + extra)
                self.assertNotEqual(done.returncode, 0)
                self.assertFalse(written)
                self.assertEqual(done.stderr, f"{source}:{line}: {message}\n")


if __name__ == "__main__":
    unittest.main()
