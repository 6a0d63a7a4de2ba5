#!/usr/bin/env python3
"""Differential check of the property-list reader against Python's plistlib.

Writes random property lists with plistlib, in XML (UTF-8 and UTF-16) and binary, runs plist_dump
over them and compares each line it prints with the canonical text of what plistlib reads back from
the same bytes. The canonical text is the one describe() gives (src/plist/describe.h).
"""

import argparse
import datetime
import math
import os
import plistlib
import random
import shutil
import struct
import subprocess
import sys
import tempfile

# Nesting deeper than this many containers is no property list.
MAX_NESTING = 512
EPOCH_2001 = datetime.datetime(2001, 1, 1)
MAX_UID = (1 << 32) - 1  # a larger UID makes the binary property list none
MAX_REPORTS = 20  # differences shown in full; the rest are counted


def number_text(value):
    if math.isnan(value):
        return "nan"
    if math.isinf(value):
        return "-inf" if value < 0 else "inf"
    return "%.17g" % value


def quoted(text):
    out = ['"']
    for char in text:
        code = ord(char)
        if char in '\\"':
            out.append("\\" + char)
        elif code < 0x20 or code == 0x7F:
            out.append("\\x%02x" % code)
        else:
            out.append(char)
    out.append('"')
    return "".join(out)


def describe(value):
    """The text describe() gives for `value`, as plistlib represents it."""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        return "real(%s)" % number_text(value)
    if isinstance(value, datetime.datetime):
        return "date(%s)" % number_text((value - EPOCH_2001).total_seconds())
    if isinstance(value, plistlib.UID):
        return "uid(%d)" % value.data
    if isinstance(value, bytes):
        return "data(%s)" % value.hex()
    if isinstance(value, str):
        return quoted(value)
    if isinstance(value, list):
        return "[" + ", ".join(describe(item) for item in value) + "]"
    if isinstance(value, dict):
        entries = [(describe(key), describe(item)) for key, item in value.items()]
        # describe() orders entries by the bytes of their keys' text.
        entries.sort(key=lambda entry: entry[0].encode("utf-8"))
        return "{" + ", ".join("%s: %s" % entry for entry in entries) + "}"
    raise TypeError("no property-list type: %r" % (value,))


def walk(value):
    """Every value in `value`, each with how many containers deep it stands (1 for the top)."""
    stack = [(value, 1)]
    while stack:
        item, depth = stack.pop()
        yield item, depth
        members = item if isinstance(item, list) else item.values() if isinstance(item, dict) else ()
        stack.extend((member, depth + 1) for member in members)


def nesting(value):
    """How many containers deep `value` nests."""
    return max((depth for item, depth in walk(value) if isinstance(item, (list, dict))), default=0)


def largest_uid(value):
    return max((item.data for item, _ in walk(value) if isinstance(item, plistlib.UID)), default=0)


class Generator:
    """Random property-list values. `binary` allows what only the binary format can hold: UIDs,
    inf and nan, C0 controls and U+FFFE/U+FFFF in strings."""

    def __init__(self, rng, binary):
        self.rng = rng
        self.binary = binary
        self.shared = []  # finished containers, reused to make shared references

    def code_point(self):
        rng = self.rng
        pick = rng.random()
        if pick < 0.30:
            if rng.random() < 0.5:
                return rng.choice("aZ09 &<>\"'\\;=/{}()*$~")
            return chr(rng.randrange(0x20, 0x7F))
        if pick < 0.40:
            controls = "\t\n\r\x7f"
            if self.binary:
                controls += "".join(chr(c) for c in range(0x20))
            return rng.choice(controls)
        if pick < 0.70:
            while True:
                code = rng.randrange(0x80, 0x10000)
                if 0xD800 <= code <= 0xDFFF:
                    continue
                if code in (0xFFFE, 0xFFFF) and not self.binary:
                    continue
                return chr(code)
        plane = rng.randrange(1, 17)
        return chr(plane * 0x10000 + rng.randrange(0x10000))

    def string(self):
        if self.rng.random() < 0.2:
            length = self.rng.choice([0, 1, 14, 15, 16, 40, 300])
        else:
            length = self.rng.randrange(8)
        return "".join(self.code_point() for _ in range(length))

    def integer(self):
        rng = self.rng
        pick = rng.random()
        if pick < 0.4:
            bits = rng.choice([7, 8, 15, 16, 31, 32, 63, 64])
            edge = 1 << bits
            candidates = [edge - 1, edge, edge + 1, -edge, -edge + 1, -edge - 1, 0, 1, -1]
            candidates = [c for c in candidates if -(1 << 63) <= c < (1 << 64)]
            return rng.choice(candidates)
        if pick < 0.7:
            return rng.randrange(-1000, 1000)
        return rng.randrange(-(1 << 63), 1 << 64)

    def real(self):
        rng = self.rng
        pick = rng.random()
        if pick < 0.3:
            specials = [0.0, -0.0, 1.0, -1.5, 0.1, 5e-324, -2.2250738585072014e-308,
                        1.7976931348623157e308, 1e22, 123456789.125]
            if self.binary:
                specials += [math.inf, -math.inf, math.nan]
            return rng.choice(specials)
        if pick < 0.6:
            return rng.uniform(-1e6, 1e6)
        while True:  # any finite double, by its bits
            value = struct.unpack("<d", rng.getrandbits(64).to_bytes(8, "little"))[0]
            if math.isfinite(value):
                return value

    def date(self):
        rng = self.rng
        if rng.random() < 0.2:
            year = rng.choice([1, 1000, 1900, 1970, 2000, 2001, 2038, 3000, 9999])
        else:
            year = rng.randrange(1900, 2200)
        return datetime.datetime(year, rng.randrange(1, 13), rng.randrange(1, 29),
                                 rng.randrange(24), rng.randrange(60), rng.randrange(60))

    def data(self):
        if self.rng.random() < 0.3:
            length = self.rng.choice([0, 1, 14, 15, 16, 57, 300])
        else:
            length = self.rng.randrange(20)
        return bytes(self.rng.getrandbits(8) for _ in range(length))

    def uid(self):
        return plistlib.UID(self.rng.choice([0, 1, 255, 256, 65535, 65536, MAX_UID,
                                             self.rng.randrange(MAX_UID + 1)]))

    def scalar(self):
        makers = [self.string, self.string, self.integer, self.real, self.date, self.data,
                  lambda: self.rng.random() < 0.5]
        if self.binary:
            makers.append(self.uid)
        return self.rng.choice(makers)()

    def value(self, depth):
        rng = self.rng
        if depth <= 0 or rng.random() < 0.45:
            return self.scalar()
        if self.shared and rng.random() < 0.15:
            return rng.choice(self.shared)
        count = rng.choice([0, 14, 15, 16]) if rng.random() < 0.1 else rng.randrange(5)
        if rng.random() < 0.5:
            container = [self.value(depth - 1) for _ in range(count)]
        else:
            container = {self.string(): self.value(depth - 1) for _ in range(count)}
        self.shared.append(container)
        return container


def nested(depth, innermost):
    """`depth` containers, arrays and dictionaries in turn, around `innermost`."""
    value = innermost
    for level in range(depth):
        value = [value] if level % 2 == 0 else {"k": value}
    return value


def utf16(xml, codec):
    text = xml.decode("utf-8").replace('encoding="UTF-8"', 'encoding="UTF-16"', 1)
    encoded = text.encode(codec)
    return encoded if codec == "utf-16" else "\ufeff".encode(codec) + encoded


def make_cases(seed, count):
    """(name, file bytes, the value it was written from) for every case."""
    rng = random.Random(seed)
    cases = []

    def add(name, value, binary_only):
        cases.append((name + ".binary", plistlib.dumps(value, fmt=plistlib.FMT_BINARY), value))
        if binary_only:
            return
        xml = plistlib.dumps(value, fmt=plistlib.FMT_XML)
        cases.append((name + ".xml", xml, value))
        if rng.random() < 0.15:
            codec = rng.choice(["utf-16", "utf-16-le", "utf-16-be"])
            cases.append((name + "." + codec, utf16(xml, codec), value))

    for index in range(count):
        binary_only = rng.random() < 0.35
        generator = Generator(rng, binary_only)
        add("random%d" % index, generator.value(rng.randrange(1, 6)), binary_only)

    # Shared references multiplied through levels: small in binary, a tree of 1024 leaves.
    value = ["leaf"]
    for _ in range(10):
        value = [value, value]
    add("shared", value, False)

    # Enough objects for two-byte and for four-byte object references and offsets in binary.
    add("wide", [str(number) for number in range(300)], False)
    add("wider", list(range(1 << 16)), True)

    for depth in (MAX_NESTING, MAX_NESTING + 1):
        add("nesting%d" % depth, nested(depth, 7), False)
    for uid in (MAX_UID + 1, (1 << 64) - 1):
        add("uid%d" % uid, [plistlib.UID(uid)], True)
    return cases


def excerpt(text, start):
    """`text` from a little before `start` on, short enough to read."""
    begin = max(0, start - 40)
    end = begin + 400
    return ("..." if begin else "") + ascii(text[begin:end])[1:-1]\
        + ("..." if end < len(text) else "")


def report(seed, name, path, written, expected, got):
    first = next((i for i, (a, b) in enumerate(zip(expected, got)) if a != b),
                 min(len(expected), len(got)))
    print("seed %d, case %s (%s), texts differ at character %d" % (seed, name, path, first))
    value = ascii(written)
    print("  value:    %s" % (value[:400] + ("..." if len(value) > 400 else "")))
    print("  expected: %s" % excerpt(expected, first))
    print("  got:      %s" % excerpt(got, first))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dump", required=True, help="the plist_dump executable")
    parser.add_argument("--seed", type=int, default=1, help="seed of the random cases")
    parser.add_argument("--count", type=int, default=300, help="how many random values")
    parser.add_argument("--keep", action="store_true", help="keep the folder of written files")
    args = parser.parse_args()
    sys.setrecursionlimit(20000)  # plistlib recurses through the nested cases

    cases = make_cases(args.seed, args.count)
    folder = tempfile.mkdtemp(prefix="plist_differential.")
    paths = []
    for number, (name, data, _) in enumerate(cases):
        path = os.path.join(folder, "%04d.%s.plist" % (number, name))
        with open(path, "wb") as file:
            file.write(data)
        paths.append(path)

    result = subprocess.run([args.dump] + paths, stdout=subprocess.PIPE)
    lines = result.stdout.split(b"\n")[:-1]
    if result.returncode != 0 or len(lines) != len(paths):
        print("seed %d: %s exited %d after %d of %d files (files kept in %s)"
              % (args.seed, args.dump, result.returncode, len(lines), len(paths), folder))
        return 1

    failures = 0
    for path, (name, data, written), line in zip(paths, cases, lines):
        if nesting(written) > MAX_NESTING or largest_uid(written) > MAX_UID:
            expected = "none"
        else:
            expected = describe(plistlib.loads(data))
        got = line.decode("utf-8", "surrogateescape")
        if got != expected:
            failures += 1
            if failures <= MAX_REPORTS:
                report(args.seed, name, path, written, expected, got)
    if failures:
        print("seed %d: %d of %d cases differ (files kept in %s)"
              % (args.seed, failures, len(cases), folder))
        return 1
    print("seed %d: %d cases agree" % (args.seed, len(cases)))
    if args.keep:
        print("files kept in %s" % folder)
    else:
        shutil.rmtree(folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
