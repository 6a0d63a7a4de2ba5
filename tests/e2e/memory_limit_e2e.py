#!/usr/bin/env python3
"""End-to-end tests of the built tolvane binary under address-space limits.

The tool runs with RLIMIT_AS set to sizes from a little above its own image to plenty, against a
bundle whose Info.plist is large. Whatever the limit, it exits with 0, writes nothing to stderr and
gives an answer it could give without the limit, or the answer for an application it cannot read:
the version or "Unable to locate Tolvane.app."; the right program with the right arguments, or no
start at all.

    memory_limit_e2e.py --tolvane path/to/tolvane [--sanitized] [unittest arguments]

Sanitizer builds reserve terabytes of address space at start-up and cannot run under such limits;
with --sanitized every case is skipped.
"""

import argparse
import os
import plistlib
import resource
import sys
import unittest

import tolvane_e2e
from tolvane_e2e import NOT_FOUND, E2ETestCase

SANITIZED = False  # set from --sanitized

MB = 1024 * 1024
# From just above the static tool's own image up to more than any of the files below needs. Under
# the smallest limits the file cannot even be read; under the largest one everything fits.
LIMITS = (3 * MB, 8 * MB, 16 * MB, 25 * MB, 40 * MB, 64 * MB)
ENOUGH = 512 * MB
# Limits under which the files below cannot be read at all, so the answer is known.
TOO_SMALL = 16 * MB

VERSION = b"2.1 (42)\n"


def large_information(fmt):
    """An ordinary Info.plist of about 15 MB (XML) or 11 MB (binary) naming the program "Real"."""
    info = {"CFBundleShortVersionString": "2.1", "CFBundleVersion": "42", "CFBundleExecutable": "Real"}
    for i in range(150_000):
        info[f"key{i:07d}"] = "x" * 60
    return plistlib.dumps(info, fmt=fmt)


FORMATS = {"XML": plistlib.FMT_XML, "binary": plistlib.FMT_BINARY}


def limited(limit):
    def apply():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    return apply


class MemoryLimitTest(E2ETestCase):
    def setUp(self):
        if SANITIZED:
            self.skipTest("sanitizer builds cannot run under an address-space limit")
        super().setUp()
        # "Tolvane" is the program a reader that gave up would fall back to: it must never run.
        self.make_bundle(programs=("Real", "Tolvane"))
        self.real = os.path.join(self.bundle, "Contents", "MacOS", "Real")

    def use_information(self, fmt):
        self.write(os.path.join(self.bundle, "Contents", "Info.plist"), large_information(fmt))

    def test_version_is_read_or_not_found(self):
        for name, fmt in FORMATS.items():
            self.use_information(fmt)
            for limit in (*LIMITS, ENOUGH):
                with self.subTest(format=name, limit_mb=limit // MB):
                    printed = self.tolvane("-v", preexec_fn=limited(limit))
                    if limit < TOO_SMALL:
                        self.assertEqual(printed, NOT_FOUND)
                    elif limit == ENOUGH:
                        self.assertEqual(printed, VERSION)
                    else:
                        self.assertIn(printed, (VERSION, NOT_FOUND))

    def test_the_named_program_starts_or_nothing_does(self):
        self.use_information(plistlib.FMT_XML)
        document = self.work_file("a.txt")
        for arguments in (("a.txt",), ()):
            expected = [(self.real, (document,) if arguments else ())]
            for limit in (*LIMITS, ENOUGH):
                with self.subTest(arguments=arguments, limit_mb=limit // MB):
                    self.assertEqual(self.tolvane(*arguments, preexec_fn=limited(limit)), b"")
                    # The started program lives under the same limit; under the smallest ones
                    # the shell running the recorder may not get going, so only ENOUGH insists.
                    found = [(s.program, s.arguments) for s in self.starts(1 if limit == ENOUGH else 0)]
                    if limit == ENOUGH or found:
                        self.assertEqual(found, expected)


def main():
    global SANITIZED
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tolvane", required=True, help="the tolvane binary to test")
    parser.add_argument("--sanitized", action="store_true", help="the binary has sanitizers")
    options, rest = parser.parse_known_args()
    tolvane_e2e.TOLVANE = os.path.abspath(options.tolvane)
    SANITIZED = options.sanitized
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2 if SANITIZED else 1)


if __name__ == "__main__":
    main()
