#!/usr/bin/env python3
"""End-to-end tests of the built tolvane binary.

Every test lays out Tolvane.app in a temporary HOME and runs the tool there. The bundle's program is
a small shell script that leaves one record per start: its pid, its working directory, a marker
from the environment, its own path and its arguments. The tool does not wait for the program, so
starts are awaited by polling the record folder, and "nothing started" means nothing appeared
within a short quiet period.

    tolvane_e2e.py --tolvane path/to/tolvane [unittest arguments]
"""

import argparse
import os
import plistlib
import pwd
import resource
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
from typing import NamedTuple

TOLVANE = ""  # set from --tolvane

USAGE = (
    b"Usage:\n    tolvane [option] [files]\n\nOptions:\n-h, --help\tShow this message\n"
    b"-p, --path\tShow the application path\n-v, --version\tShow the application version\n"
)
NOT_FOUND = b"Unable to locate Tolvane.app.\n"

# How long a run is watched for starts beyond the expected ones, and how long an expected start
# may take to show up (sanitizer builds are slow).
QUIET_SECONDS = 0.3
START_TIMEOUT_SECONDS = 10.0

# Passed in the tool's environment; a program that sees it inherited the environment.
MARK_VARIABLE = "TOLVANE_E2E_MARK"
MARK = "inherited \u2713"

# The system-wide folder is searched after HOME; if it exists here it could hold the application,
# so tests that expect it not to be found cannot run. Nothing is ever created there.
SYSTEM_APPLICATIONS = "/Applications"
needs_no_system_applications = unittest.skipIf(
    os.path.lexists(SYSTEM_APPLICATIONS), SYSTEM_APPLICATIONS + " exists on this machine"
)

RECORDER = """#!/bin/sh
record={records}/$$
printf '%s\\0' "$$" "$(pwd -P)" "${{{mark}-}}" "$0" "$@" >"$record.part"
mv "$record.part" "$record.rec"
"""
# The recorder in bash, which can read its script with as few as four descriptors, first listing the
# descriptors it was started with (and the one it reads itself from) in a file beside the record;
# it raises its own limit on descriptors before it opens anything.
FD_RECORDER_HEAD = """#!/bin/bash
ulimit -S -n 64
find /proc/$$/fd -mindepth 1 -printf '%f %l\\n' >{records}/$$.fds
"""
# Keeps the recorder alive, as a process with exactly the descriptors it was started with, so the
# test can look at it from outside.
LINGER = "exec sleep 60\n"


class Start(NamedTuple):
    pid: int
    cwd: str
    mark: str
    program: str
    arguments: tuple


def binary_plist(top):
    """Encodes `top` in the binary format, allowing what plistlib refuses: keys that are no strings.

    Handles dict, list, str (ASCII) and int, which is all the fixtures need.
    """
    objects = []

    def add(value):
        index = len(objects)
        objects.append(b"")
        if isinstance(value, dict):
            refs = [add(k) for k in value] + [add(v) for v in value.values()]
            objects[index] = marker(0xD0, len(value)) + bytes(refs)
        elif isinstance(value, list):
            refs = [add(v) for v in value]
            objects[index] = marker(0xA0, len(value)) + bytes(refs)
        elif isinstance(value, str):
            objects[index] = marker(0x50, len(value)) + value.encode("ascii")
        else:
            objects[index] = b"\x13" + struct.pack(">q", value)
        return index

    def marker(kind, count):
        if count < 15:
            return bytes([kind | count])
        return bytes([kind | 0xF, 0x10, count])

    add(top)
    assert len(objects) < 256, "one-byte object references"
    body = b"bplist00"
    offsets = []
    for encoded in objects:
        offsets.append(len(body))
        body += encoded
    table_offset = len(body)
    body += b"".join(struct.pack(">I", offset) for offset in offsets)
    body += bytes(6) + bytes([4, 1]) + struct.pack(">QQQ", len(objects), 0, table_offset)
    return body


def names_an_interpreter(path):
    """Whether the 64-bit little-endian ELF program at `path` is dynamically linked."""
    with open(path, "rb") as elf:
        header = elf.read(64)
        (table_offset,) = struct.unpack_from("<Q", header, 32)
        entry_size, entries = struct.unpack_from("<HH", header, 54)
        elf.seek(table_offset)
        table = elf.read(entry_size * entries)
    pt_interp = 3
    return any(struct.unpack_from("<I", table, i * entry_size)[0] == pt_interp
               for i in range(entries))


def is_open(fd):
    try:
        os.fstat(fd)
        return True
    except OSError:
        return False


def known_uid(uid):
    try:
        pwd.getpwuid(uid)
        return True
    except KeyError:
        return False


def xml_plist(value):
    return plistlib.dumps(value, fmt=plistlib.FMT_XML)


def bin_plist(value):
    return plistlib.dumps(value, fmt=plistlib.FMT_BINARY)


VERSION_2_1_42 = {"CFBundleShortVersionString": "2.1", "CFBundleVersion": "42"}


class E2ETestCase(unittest.TestCase):
    """A temporary HOME, a working folder and a record folder, and the means to run the tool."""

    def setUp(self):
        self.root = os.path.realpath(tempfile.mkdtemp(prefix="tolvane-e2e-"))
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.home = os.path.join(self.root, "home")
        self.records = os.path.join(self.root, "records")
        self.work = os.path.join(self.root, "work")
        for folder in (self.home, self.records, self.work):
            os.makedirs(folder)
        self.bundle = os.path.join(self.home, "Applications", "Tolvane.app")
        self.program = os.path.join(self.bundle, "Contents", "MacOS", "Tolvane")
        self.seen = set()  # record names already returned by starts()

    # Fixtures

    def write(self, path, content=b"", mode=0o644):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(content)
        os.chmod(path, mode)
        return path

    def recorder(self, linger=False):
        script = RECORDER.format(records=shlex.quote(self.records), mark=MARK_VARIABLE)
        return (script + (LINGER if linger else "")).encode()

    def write_recorder(self, path, linger=False):
        return self.write(path, self.recorder(linger), 0o755)

    def make_bundle(self, info=None, programs=("Tolvane",), linger=False):
        """Tolvane.app in HOME with `info` (bytes) as its Info.plist and recording programs."""
        os.makedirs(os.path.join(self.bundle, "Contents", "MacOS"), exist_ok=True)
        if info is not None:
            self.write(os.path.join(self.bundle, "Contents", "Info.plist"), info)
        for name in programs:
            self.write_recorder(os.path.join(self.bundle, "Contents", "MacOS", name), linger)
        return self.bundle

    def work_file(self, name, content=b""):
        return self.write(os.path.join(self.work, name), content)

    # Running

    def tolvane(self, *arguments, cwd=None, home=None, env=None, **popen):
        """Runs the tool; checks it exits with 0 and writes nothing to stderr; returns stdout."""
        return self.run_argv([TOLVANE, *arguments], cwd=cwd, home=home, env=env, **popen)

    def run_argv(self, argv, cwd=None, home=None, env=None, stdout=subprocess.PIPE, **popen):
        """Runs the tool with `argv` as its whole argument vector, element 0 included; checks as
        tolvane() does; returns stdout when it was captured."""
        if env is None:
            env = dict(os.environ)
            env["HOME"] = self.home if home is None else home
        env[MARK_VARIABLE] = MARK
        self.cwd = self.work if cwd is None else cwd
        encoded = [a if isinstance(a, bytes) else a.encode() for a in argv]
        result = subprocess.run(
            encoded, executable=TOLVANE, cwd=self.cwd, env=env, stdout=stdout,
            stderr=subprocess.PIPE, timeout=60, **popen
        )
        self.assertEqual(result.stderr, b"", f"stderr of tolvane {argv[1:]!r}")
        self.assertEqual(result.returncode, 0, f"exit status of tolvane {argv[1:]!r}")
        return result.stdout

    def starts(self, expected_count):
        """The starts since the last call: awaits `expected_count`, then watches a while more."""
        deadline = time.monotonic() + START_TIMEOUT_SECONDS
        while len(self.new_records()) < expected_count and time.monotonic() < deadline:
            time.sleep(0.02)
        time.sleep(QUIET_SECONDS)
        names = sorted(self.new_records())
        self.seen.update(names)
        found = []
        for name in names:
            with open(os.path.join(self.records, name), "rb") as record:
                fields = [os.fsdecode(f) for f in record.read().split(b"\0")[:-1]]
            found.append(Start(int(fields[0]), fields[1], fields[2], fields[3], tuple(fields[4:])))
        return found

    def new_records(self):
        return [n for n in os.listdir(self.records) if n.endswith(".rec") and n not in self.seen]

    def assertStarts(self, expected):
        """The programs started since the last check are `expected`: (program, arguments) pairs in
        any order; each ran in the tool's working folder and environment."""
        found = self.starts(len(expected))
        for start in found:
            self.assertEqual(start.cwd, self.cwd, "working folder of the started program")
            self.assertEqual(start.mark, MARK, "environment of the started program")
        self.assertEqual(
            sorted((s.program, s.arguments) for s in found),
            sorted((program, tuple(arguments)) for program, arguments in expected),
        )

    def assertNothingStarted(self):
        self.assertStarts([])


class OptionTest(E2ETestCase):
    def test_help_prints_usage_and_ignores_the_rest(self):
        self.make_bundle()
        self.work_file("f")
        for arguments in (["-h"], ["--help"], ["-h", "f"], ["--help", "-p", "f"], ["-h", "-v"]):
            with self.subTest(arguments=arguments):
                self.assertEqual(self.tolvane(*arguments), USAGE)
                self.assertNothingStarted()

    def test_path_ignores_the_rest(self):
        self.make_bundle()
        self.work_file("f")
        expected = os.fsencode(self.bundle) + b"\n"
        for arguments in (["-p", "f"], ["--path", "-h"], ["-p", "-v", "f"]):
            with self.subTest(arguments=arguments):
                self.assertEqual(self.tolvane(*arguments), expected)
                self.assertNothingStarted()

    def test_near_misses_are_file_names(self):
        self.make_bundle()
        near_misses = [
            "-H", "-help", "-hp", "--pat", "--paths", "--help=x", "-h1", "-", "--", " -h", "-h ",
            "\uff0dh", "-h\u0301", "-P", "--Path", "-V", "--VERSION", "-pv", "-vh",
        ]
        for argument in near_misses:
            with self.subTest(argument=argument):
                self.assertEqual(self.tolvane(argument), b"")
                self.assertStarts([(self.program, [])])

    def test_near_miss_naming_a_file_hands_it_over(self):
        self.make_bundle()
        for name in ("-hp", "--paths", "-"):
            with self.subTest(name=name):
                path = self.work_file(name)
                self.assertEqual(self.tolvane(name), b"")
                self.assertStarts([(self.program, [path])])

    def test_element_zero_is_never_an_argument(self):
        self.make_bundle()
        f = self.work_file("f")
        cases = [
            (["-p"], b"", [(self.program, [])]),
            (["-p", "-h"], USAGE, []),
            (["--version", "f"], b"", [(self.program, [f])]),
        ]
        for argv, output, started in cases:
            with self.subTest(argv=argv):
                self.assertEqual(self.run_argv(argv), output)
                self.assertStarts(started)


class UnwritableOutputTest(E2ETestCase):
    """Output that cannot be written changes neither the exit status nor standard error."""

    def test_options_with_output_nowhere(self):
        self.make_bundle(info=xml_plist(VERSION_2_1_42))

        def full():
            device = open("/dev/full", "wb")
            self.addCleanup(device.close)
            return {"stdout": device}

        def closed():
            return {"stdout": subprocess.DEVNULL, "preexec_fn": lambda: os.close(1)}

        def pipe_without_reader():
            reader, writer = os.pipe()
            os.close(reader)
            self.addCleanup(os.close, writer)
            return {"stdout": writer}

        # restore_signals puts SIGPIPE back to its default in the tool, as a shell leaves it, so
        # only the tool's own choice keeps a write to the pipe from ending it.
        for sink in (full, closed, pipe_without_reader):
            for option in ("-h", "-p", "-v"):
                with self.subTest(sink=sink.__name__, option=option):
                    self.tolvane(option, restore_signals=True, **sink())
        self.assertNothingStarted()


class PathTest(E2ETestCase):
    def test_found_path_printed_unchanged(self):
        linked_home = os.path.join(self.root, "linked home")
        os.symlink(self.home, linked_home)
        odd_home = os.path.join(self.root, "my home \u00e9 \u2713")
        os.makedirs(os.path.join(odd_home, "Applications", "Tolvane.app"))
        self.make_bundle()
        for home in (self.home, linked_home, odd_home):
            with self.subTest(home=home):
                expected = os.fsencode(home + "/Applications/Tolvane.app\n")
                self.assertEqual(self.tolvane("-p", home=home), expected)
                self.assertEqual(self.tolvane("--path", home=home), expected)

    def test_symlinked_bundle_counts(self):
        real = os.path.join(self.root, "elsewhere", "Real.app")
        os.makedirs(real)
        os.makedirs(os.path.dirname(self.bundle))
        os.symlink(real, self.bundle)
        self.assertEqual(self.tolvane("-p"), os.fsencode(self.bundle) + b"\n")

    @needs_no_system_applications
    def test_not_found(self):
        applications = os.path.join(self.home, "Applications")
        elsewhere = os.path.join(self.root, "elsewhere")
        os.makedirs(elsewhere)
        target_file = self.write(os.path.join(elsewhere, "file"))

        def plain_file():
            self.write(self.bundle)

        def link_to_file():
            os.makedirs(applications)
            os.symlink(target_file, self.bundle)

        def dangling_link():
            os.makedirs(applications)
            os.symlink(os.path.join(elsewhere, "missing"), self.bundle)

        def other_case():
            os.makedirs(os.path.join(applications, "tolvane.app"))

        def near_name():
            os.makedirs(os.path.join(applications, "Tolvane.app "))
            os.makedirs(os.path.join(applications, "Tolvane"))

        def bundle_in_home_itself():
            os.makedirs(os.path.join(self.home, "Tolvane.app"))

        layouts = {
            "no Applications folder": lambda: None,
            "empty Applications folder": lambda: os.makedirs(applications),
            "plain file": plain_file,
            "link to a file": link_to_file,
            "dangling link": dangling_link,
            "other case": other_case,
            "near name": near_name,
            "bundle in HOME itself": bundle_in_home_itself,
        }
        for name, layout in layouts.items():
            with self.subTest(layout=name):
                shutil.rmtree(self.home)
                os.makedirs(self.home)
                layout()
                self.assertEqual(self.tolvane("-p"), NOT_FOUND)
                self.assertEqual(self.tolvane("--path"), NOT_FOUND)

    def test_home_unset_or_empty_uses_the_user_database(self):
        user_home = pwd.getpwuid(os.getuid()).pw_dir
        user_bundle = os.path.join(user_home, "Applications", "Tolvane.app")
        if os.path.isdir(user_bundle):
            expected = os.fsencode(user_bundle) + b"\n"
        elif os.path.lexists(SYSTEM_APPLICATIONS):
            self.skipTest(SYSTEM_APPLICATIONS + " exists on this machine")
        else:
            expected = NOT_FOUND
        # A bundle below the working folder, found only if the lookup went relative.
        os.makedirs(os.path.join(self.work, "Applications", "Tolvane.app"))
        unset = {k: v for k, v in os.environ.items() if k != "HOME"}
        for name, env in (("unset", unset), ("empty", dict(unset, HOME=""))):
            with self.subTest(home=name):
                self.assertEqual(self.tolvane("-p", env=env), expected)

    @needs_no_system_applications
    def test_relative_home_is_not_searched(self):
        # Each HOME names the bundle's home folder from the working folder it is run in.
        self.make_bundle()
        f = self.work_file("f")
        for home, cwd in ((".", self.home), ("home", self.root), ("./home/", self.root)):
            with self.subTest(home=home):
                self.assertEqual(self.tolvane("-p", home=home, cwd=cwd), NOT_FOUND)
                self.assertEqual(self.tolvane(f, home=home, cwd=cwd), b"")
                self.assertNothingStarted()

    @needs_no_system_applications
    def test_home_unset_for_a_user_the_password_file_does_not_know(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to run the tool as a user the password file does not know")
        uid = next(u for u in range(54321, 60000) if not known_uid(u))
        # A bundle below the working folder, found only if the lookup went relative; everything on
        # the way open to that user, so that it would be found and its program could record.
        self.bundle = os.path.join(self.work, "Applications", "Tolvane.app")
        self.program = os.path.join(self.bundle, "Contents", "MacOS", "Tolvane")
        self.make_bundle()
        self.work_file("f")
        for folder in (self.root, self.work):
            os.chmod(folder, 0o755)
        os.chmod(self.records, 0o777)
        unset = {k: v for k, v in os.environ.items() if k != "HOME"}
        stranger = {"user": uid, "group": uid, "extra_groups": []}
        try:
            subprocess.run([TOLVANE, "-h"], capture_output=True, check=True, **stranger)
        except (OSError, subprocess.CalledProcessError) as error:
            self.skipTest(f"the tool cannot run as user {uid} here: {error}")
        for name, env in (("unset", unset), ("empty", dict(unset, HOME=""))):
            with self.subTest(home=name):
                self.assertEqual(self.tolvane("-p", env=env, **stranger), NOT_FOUND)
                self.assertEqual(self.tolvane("f", env=env, **stranger), b"")
                self.assertNothingStarted()


class FileTest(E2ETestCase):
    # A folder name taken to be absent at the root of this machine.
    ONLY_HERE = "tolvane-e2e-only-here"

    def test_accepted_names(self):
        self.make_bundle()
        w = self.work
        self.work_file("f")
        self.work_file(f"{self.ONLY_HERE}/f")
        self.work_file("\u00e9 \u2713 f")
        os.makedirs(os.path.join(w, "dir"))
        os.symlink("f", os.path.join(w, "link"))
        self.assertFalse(os.path.lexists("/" + self.ONLY_HERE))
        cases = [
            ("f", w + "/f"),
            ("./f", w + "/./f"),
            (f"{self.ONLY_HERE}/../f", w + f"/{self.ONLY_HERE}/../f"),
            (f"{self.ONLY_HERE}//f", w + f"/{self.ONLY_HERE}//f"),
            ("dir", w + "/dir"),
            ("link", w + "/link"),
            ("\u00e9 \u2713 f", w + "/\u00e9 \u2713 f"),
            (w + "/f", w + "/f"),
            (w.replace("/", "//") + "//f", w.replace("/", "//") + "//f"),
            # Refused as typed; accepted once joined onto the working folder.
            (f"/{self.ONLY_HERE}/f", w + f"/{self.ONLY_HERE}/f"),
            (f"//{self.ONLY_HERE}///f", w + f"/{self.ONLY_HERE}/f"),
        ]
        for argument, handed_over in cases:
            with self.subTest(argument=argument):
                self.assertEqual(self.tolvane(argument), b"")
                self.assertStarts([(self.program, [handed_over])])

    def test_nothing_accepted_starts_the_application_alone(self):
        self.make_bundle()
        os.symlink("missing", os.path.join(self.work, "dangling"))
        cases = [
            [],
            [""],  # joined onto the working folder it would name that folder
            ["missing"],
            ["dangling"],
            ["missing/../dangling"],
            [f"/{self.ONLY_HERE}/missing"],
            ["", "missing", ""],
        ]
        for arguments in cases:
            with self.subTest(arguments=arguments):
                self.assertEqual(self.tolvane(*arguments), b"")
                self.assertStarts([(self.program, [])])

    def test_every_argument_is_offered(self):
        self.make_bundle()
        f = self.work_file("f")
        g = self.work_file("sub/g")
        cases = [
            (["f", "missing", "sub/g"], [[f], [g]]),
            (["missing", "f"], [[f]]),
            (["f", "f"], [[f], [f]]),
            (["f", "", "sub/g", "missing"], [[f], [g]]),
            (["f", "-h"], [[f]]),  # an option after a file is just another name
            (["f", "-p", "sub/g"], [[f], [g]]),
        ]
        for arguments, handed_over in cases:
            with self.subTest(arguments=arguments):
                self.assertEqual(self.tolvane(*arguments), b"")
                self.assertStarts([(self.program, a) for a in handed_over])

    def test_option_after_a_file_names_a_file(self):
        self.make_bundle(info=xml_plist(VERSION_2_1_42))
        f = self.work_file("f")
        version = self.work_file("-v")
        self.assertEqual(self.tolvane("f", "-v"), b"")
        self.assertStarts([(self.program, [f]), (self.program, [version])])

    def test_invalid_utf8_arrives_replaced(self):
        self.make_bundle()
        # Python's decoder replaces the same maximal ill-formed subsequences.
        cases = (
            b"\xff", b"caf\xe9", b"a\xc0\xafb", b"\xed\xa0\x80x",
            b"\xf0\x9f\x98", b"\xe2\x9c\x93\xff",
        )
        for raw in cases:
            with self.subTest(raw=raw):
                name = raw.decode("utf-8", "replace")
                self.work_file(name)
                self.assertEqual(self.tolvane(raw), b"")
                self.assertStarts([(self.program, [self.work + "/" + name])])

    def test_unusable_program_starts_nothing(self):
        macos = os.path.join(self.bundle, "Contents", "MacOS")
        self.work_file("f")

        def not_executable():
            self.write_recorder(self.program)
            os.chmod(self.program, 0o644)

        def dangling_link():
            os.makedirs(macos)
            os.symlink("Missing", self.program)

        def folder_with_recorder_inside():
            self.write_recorder(os.path.join(self.program, "Tolvane"))

        def recorder_beside_only():
            self.write_recorder(os.path.join(macos, "tolvane"))
            self.write_recorder(os.path.join(self.bundle, "Contents", "Tolvane"))

        layouts = {
            "no MacOS folder": lambda: os.makedirs(os.path.join(self.bundle, "Contents")),
            "not executable": not_executable,
            "dangling link": dangling_link,
            "a folder": folder_with_recorder_inside,
            "elsewhere in the bundle": recorder_beside_only,
        }
        for name, layout in layouts.items():
            for arguments in ([], ["f"], ["missing"]):
                with self.subTest(layout=name, arguments=arguments):
                    shutil.rmtree(self.home)
                    os.makedirs(self.home)
                    layout()
                    self.assertEqual(self.tolvane(*arguments), b"")
                    self.assertNothingStarted()

    @needs_no_system_applications
    def test_no_application_starts_nothing(self):
        self.work_file("f")
        stray = self.write_recorder(os.path.join(self.home, "Applications", "Tolvane"))
        for arguments in ([], ["f"], ["missing", "f"]):
            with self.subTest(arguments=arguments):
                self.assertEqual(self.tolvane(*arguments), b"")
                self.assertNothingStarted()
        # The stray recorder would have been seen had it run.
        subprocess.run([stray], check=True)
        self.assertEqual(len(self.starts(1)), 1)

    def test_program_reached_through_a_link_is_started(self):
        real = self.write_recorder(os.path.join(self.root, "elsewhere", "real-program"))
        os.makedirs(os.path.dirname(self.program))
        os.symlink(real, self.program)
        f = self.work_file("f")
        self.assertEqual(self.tolvane("f"), b"")
        self.assertStarts([(self.program, [f])])

    def test_program_is_detached(self):
        self.make_bundle(linger=True)
        f = self.work_file("f")
        leaked = os.open(f, os.O_RDONLY)
        self.addCleanup(os.close, leaked)
        self.assertEqual(self.tolvane("f", stdin=subprocess.PIPE, pass_fds=(leaked,)), b"")
        found = self.starts(1)
        self.assertEqual([(s.program, s.arguments) for s in found], [(self.program, (f,))])
        pid = found[0].pid
        self.addCleanup(self.kill, pid)

        # The recorder turns into `sleep` once its record is written; only then are its
        # descriptors the ones it was started with.
        deadline = time.monotonic() + START_TIMEOUT_SECONDS
        while self.comm(pid) != "sleep" and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual(self.comm(pid), "sleep", "the program outlives the tool")
        self.assertEqual(os.getsid(pid), pid, "the program leads a session of its own")
        self.assertNotEqual(os.getsid(pid), os.getsid(0))
        descriptors = {
            fd: os.readlink(f"/proc/{pid}/fd/{fd}") for fd in os.listdir(f"/proc/{pid}/fd")
        }
        self.assertEqual(descriptors, {"0": "/dev/null", "1": "/dev/null", "2": "/dev/null"})
        self.assertEqual(os.readlink(f"/proc/{pid}/cwd"), self.work)

    @staticmethod
    def comm(pid):
        try:
            with open(f"/proc/{pid}/comm") as comm:
                return comm.read().strip()
        except FileNotFoundError:
            return None

    @staticmethod
    def kill(pid):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


class InheritedStateTest(E2ETestCase):
    """What the tool inherits from its caller changes neither what it starts nor what the started
    program inherits from it."""

    def test_child_signal_ignored(self):
        self.make_bundle()
        f = self.work_file("f")
        g = self.work_file("g")
        cases = [
            (["f"], [[f]]),
            (["f", "g"], [[f], [g]]),
            (["missing"], [[]]),
            ([], [[]]),
        ]
        for arguments, handed_over in cases:
            with self.subTest(arguments=arguments):
                output = self.tolvane(
                    *arguments, preexec_fn=lambda: signal.signal(signal.SIGCHLD, signal.SIG_IGN)
                )
                self.assertEqual(output, b"")
                self.assertStarts([(self.program, a) for a in handed_over])

    def test_descriptor_limits(self):
        hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
        if hard != resource.RLIM_INFINITY and hard < 64:
            self.skipTest(f"the hard limit on descriptors, {hard}, is too low for the recorder")
        dynamic = names_an_interpreter(TOLVANE)
        macos = os.path.join(self.bundle, "Contents", "MacOS")
        f = self.work_file("f")
        # The extra descriptor takes the first one free (3, as a rule), which leaves the tool one
        # less for Info.plist, or sits above every limit tried, out of the C library's reach.
        first_free = os.open(f, os.O_RDONLY)
        self.addCleanup(os.close, first_free)
        above = next(fd for fd in range(10, 100) if not is_open(fd))
        os.dup2(first_free, above, inheritable=False)
        self.addCleanup(os.close, above)
        variants = [
            ("Other named, extra first free", xml_plist({"CFBundleExecutable": "Other"}),
             first_free, "Other"),
            ("no Info.plist, extra above", None, above, "Tolvane"),
        ]
        for limit in range(1, 6):
            for name, info, extra, program in variants:
                with self.subTest(limit=limit, variant=name):
                    shutil.rmtree(self.home)
                    self.make_bundle(info=info, programs=())
                    for each in ("Tolvane", "Other"):
                        self.write(os.path.join(macos, each), self.fd_recorder(), 0o755)
                    lowered = {
                        "pass_fds": (extra,),
                        "preexec_fn": lambda limit=limit: resource.setrlimit(
                            resource.RLIMIT_NOFILE, (limit, hard)
                        ),
                    }
                    # A dynamically linked build (the sanitizers') needs descriptors of its own
                    # to load and to run its checks; the static release build must run with one.
                    if dynamic:
                        probe = subprocess.run([TOLVANE, "-h"], capture_output=True, **lowered)
                        if probe.returncode != 0 or probe.stderr:
                            self.skipTest(f"this dynamically linked build cannot run with {limit}")
                    self.assertEqual(self.tolvane("f", **lowered), b"")
                    # Five are enough to start it; with fewer it may not start at all.
                    found = self.starts(1 if limit == 5 else 0)
                    if limit == 5:
                        self.assertEqual(len(found), 1, "started with five descriptors")
                    else:
                        self.assertLessEqual(len(found), 1)
                    for start in found:
                        self.assertEqual(
                            (start.program, start.arguments), (os.path.join(macos, program), (f,))
                        )
                        self.assertEqual(
                            self.descriptors(start),
                            {"0": "/dev/null", "1": "/dev/null", "2": "/dev/null"},
                        )

    def fd_recorder(self):
        head = FD_RECORDER_HEAD.format(records=shlex.quote(self.records))
        return head.encode() + self.recorder().split(b"\n", 1)[1]

    def descriptors(self, start):
        """The descriptors the fd recorder of `start` was started with, but its own script's."""
        with open(os.path.join(self.records, f"{start.pid}.fds")) as listing:
            entries = dict(line.rstrip("\n").split(" ", 1) for line in listing)
        return {fd: target for fd, target in entries.items() if target != start.program}


class VersionTest(E2ETestCase):
    def test_version_line_from_every_format(self):
        text = b'{\n  CFBundleShortVersionString = "2.1";\n  CFBundleVersion = 42;\n}\n'
        formats = {
            "xml": xml_plist(VERSION_2_1_42),
            "binary": bin_plist(VERSION_2_1_42),
            "hand-made binary": binary_plist(VERSION_2_1_42),
            "text": text,
            "xml with other keys": xml_plist(
                dict(VERSION_2_1_42, CFBundleExecutable="Tolvane", Other={"a": [1, 2.5, True]})
            ),
        }
        for name, info in formats.items():
            with self.subTest(format=name):
                self.make_bundle(info=info)
                self.assertEqual(self.tolvane("-v"), b"2.1 (42)\n")
                self.assertEqual(self.tolvane("--version"), b"2.1 (42)\n")

    def test_values_written_unchanged(self):
        cases = [
            ("", "", b" ()\n"),
            ("2.1\nbeta", "42\n", b"2.1\nbeta (42\n)\n"),
            ("\u00e9t\u00e9 \u2713", "\U0001f600", "\u00e9t\u00e9 \u2713 (\U0001f600)\n".encode()),
            ("(1)", " 2 ", b"(1) ( 2 )\n"),
        ]
        for short, build, expected in cases:
            info = {"CFBundleShortVersionString": short, "CFBundleVersion": build}
            for name, encode in (("xml", xml_plist), ("binary", bin_plist)):
                with self.subTest(short=short, build=build, format=name):
                    self.make_bundle(info=encode(info))
                    self.assertEqual(self.tolvane("-v"), expected)

    def test_unusable_information_reads_as_not_found(self):
        short_only = {"CFBundleShortVersionString": "2.1"}
        cases = {
            "numbers": xml_plist({"CFBundleShortVersionString": 2.1, "CFBundleVersion": 42}),
            "binary numbers": bin_plist({"CFBundleShortVersionString": 2.1, "CFBundleVersion": 42}),
            "build a number": xml_plist(dict(short_only, CFBundleVersion=42)),
            "build data": xml_plist(dict(short_only, CFBundleVersion=b"42")),
            "build true": bin_plist(dict(short_only, CFBundleVersion=True)),
            "build an array": xml_plist(dict(short_only, CFBundleVersion=["42"])),
            "build missing": xml_plist(short_only),
            "short missing": xml_plist({"CFBundleVersion": "42"}),
            "keys in other case": xml_plist(
                {"CFBundleShortVersionString": "2.1", "CFBundleversion": "42"}
            ),
            "key with a space": xml_plist(
                {"CFBundleShortVersionString ": "2.1", "CFBundleVersion": "42"}
            ),
            "only nested": xml_plist({"Inner": VERSION_2_1_42}),
            "top-level array": xml_plist([VERSION_2_1_42]),
            "top-level string": xml_plist("2.1 (42)"),
            "empty file": b"",
            "garbage": b"\x00\x01not a property list\xff",
            "truncated binary": bin_plist(VERSION_2_1_42)[:-10],
            "non-string top-level key": binary_plist({**VERSION_2_1_42, 7: "x"}),
        }
        for name, info in cases.items():
            with self.subTest(info=name):
                self.make_bundle(info=info)
                self.assertEqual(self.tolvane("-v"), NOT_FOUND)

    def test_non_string_key_nested_is_fine(self):
        self.make_bundle(info=binary_plist(dict(VERSION_2_1_42, Nested={1: "x", "y": [{2: 3}]})))
        self.assertEqual(self.tolvane("-v"), b"2.1 (42)\n")

    def test_no_readable_information_file(self):
        info_path = os.path.join(self.bundle, "Contents", "Info.plist")

        def folder():
            os.makedirs(os.path.join(info_path, "Info.plist"))

        def fifo():
            os.mkfifo(info_path)  # opening it for reading must not wait for a writer

        def dangling_link():
            os.symlink("missing.plist", info_path)

        layouts = {
            "no file": lambda: None,
            "folder": folder,
            "fifo": fifo,
            "dangling link": dangling_link,
        }
        for name, layout in layouts.items():
            with self.subTest(layout=name):
                shutil.rmtree(self.home)
                self.make_bundle()
                layout()
                self.assertEqual(self.tolvane("-v"), NOT_FOUND)

    @needs_no_system_applications
    def test_no_application(self):
        self.write(os.path.join(self.home, "Applications", "Info.plist"), xml_plist(VERSION_2_1_42))
        self.assertEqual(self.tolvane("-v"), NOT_FOUND)

    def test_version_ignores_the_rest(self):
        self.make_bundle(info=xml_plist(VERSION_2_1_42))
        self.work_file("f")
        for arguments in (["-v", "f"], ["--version", "-h"], ["-v", "-p", "f"]):
            with self.subTest(arguments=arguments):
                self.assertEqual(self.tolvane(*arguments), b"2.1 (42)\n")
                self.assertNothingStarted()


class BundleProgramTest(E2ETestCase):
    """Which program of the bundle is started, by the CFBundleExecutable entry."""

    def macos(self, name):
        return os.path.join(self.bundle, "Contents", "MacOS", name)

    def test_named_program_is_started(self):
        f = self.work_file("f")
        for name in ("Other", "Tolvane.bin", "with space", "-dash"):
            with self.subTest(name=name):
                shutil.rmtree(self.home)
                info = xml_plist({"CFBundleExecutable": name})
                self.make_bundle(info=info, programs=("Tolvane", name))
                self.assertEqual(self.tolvane("f"), b"")
                self.assertStarts([(self.macos(name), [f])])
                self.assertEqual(self.tolvane(), b"")
                self.assertStarts([(self.macos(name), [])])

    def test_entry_that_is_no_string_leaves_the_default(self):
        f = self.work_file("f")
        cases = {
            "integer": xml_plist({"CFBundleExecutable": 1}),
            "array": bin_plist({"CFBundleExecutable": ["Other"]}),
            "other case key": xml_plist({"CFBundleexecutable": "Other"}),
            "not a dictionary": xml_plist(["Other"]),
        }
        for name, info in cases.items():
            with self.subTest(info=name):
                shutil.rmtree(self.home)
                self.make_bundle(info=info, programs=("Tolvane", "Other"))
                self.assertEqual(self.tolvane("f"), b"")
                self.assertStarts([(self.program, [f])])

    def test_named_program_missing_starts_nothing(self):
        self.work_file("f")
        self.make_bundle(info=xml_plist({"CFBundleExecutable": "Other"}))
        for arguments in ([], ["f"]):
            with self.subTest(arguments=arguments):
                self.assertEqual(self.tolvane(*arguments), b"")
                self.assertNothingStarted()

    def test_name_leaving_the_folder_starts_nothing(self):
        # Each name with the recorder placed where a naive join would lead; the default program is
        # there too. "probe" is a script for /bin/sh, so running /bin/sh on it would be recorded.
        probe = self.work_file("probe", self.recorder())
        cases = [
            ("", None),
            (".", None),
            ("..", None),
            ("../Tolvane", "Contents/Tolvane"),
            ("../../Tolvane", "Tolvane"),
            ("/bin/sh", "Contents/MacOS/bin/sh"),
            ("a/b", "Contents/MacOS/a/b"),
            ("Tolvane/", None),
            ("./Tolvane", None),
        ]
        for name, escaped in cases:
            with self.subTest(name=name):
                shutil.rmtree(self.home)
                self.make_bundle(info=xml_plist({"CFBundleExecutable": name}))
                if escaped is not None:
                    self.write_recorder(os.path.join(self.bundle, escaped))
                for arguments in ([], ["probe"]):
                    self.assertEqual(self.tolvane(*arguments), b"")
                    self.assertNothingStarted()
                if escaped is not None:
                    subprocess.run([os.path.join(self.bundle, escaped)], check=True)
                    self.assertEqual(len(self.starts(1)), 1, "the escaped recorder works")
        subprocess.run(["/bin/sh", probe], check=True)
        self.assertEqual(len(self.starts(1)), 1, "the probe works")

    def test_name_holding_nul_starts_nothing(self):
        # The system would read each name only up to the NUL; a recorder waits there.
        self.work_file("f")
        for name in ("sh\0", "Tolvane\0x", "\0"):
            with self.subTest(name=name):
                shutil.rmtree(self.home)
                self.make_bundle(info=binary_plist({"CFBundleExecutable": name}),
                                 programs=("Tolvane", "sh"))
                self.assertEqual(self.tolvane("f"), b"")
                self.assertNothingStarted()


def main():
    global TOLVANE
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tolvane", required=True, help="the tolvane binary to test")
    options, rest = parser.parse_known_args()
    TOLVANE = os.path.abspath(options.tolvane)
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
