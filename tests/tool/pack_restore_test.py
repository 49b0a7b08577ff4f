#!/usr/bin/env python3
"""End-to-end tests of "brisko pack" and "brisko restore": every kind of entry packed,
restored elsewhere and compared with the original (content, type, mode, owner, times,
link text, device numbers, user.* extended attributes), through files and pipes; damaged
streams fail with a message naming what is wrong and where. Runs as root (owners and
device nodes).

Usage: pack_restore_test.py BRISKO_TOOL"""
import os
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import unittest

TOOL = None


def run(*args, stdin=None):
    return subprocess.run([TOOL, *args], capture_output=True, input=stdin, timeout=60)


def ok(*args, stdin=None):
    r = run(*args, stdin=stdin)
    if r.returncode != 0:
        raise AssertionError(f"brisko {args} exited {r.returncode}: {r.stderr.decode(errors='replace')}")
    return r.stdout


def user_xattrs_work(directory):
    probe = os.path.join(directory, "xattr-probe")
    open(probe, "w").close()
    try:
        os.setxattr(probe, "user.probe", b"1")
        return True
    except OSError:
        return False
    finally:
        os.unlink(probe)


def ms(ns):
    return ns // 1000000


def described(path):
    """What a round trip must keep of an entry."""
    st = os.lstat(path)
    facts = {"type": stat.S_IFMT(st.st_mode), "mode": stat.S_IMODE(st.st_mode), "uid": st.st_uid,
             "gid": st.st_gid, "mtime_ms": ms(st.st_mtime_ns)}
    if stat.S_ISREG(st.st_mode):
        fd = os.open(path, os.O_RDONLY | os.O_NOATIME)
        with os.fdopen(fd, "rb") as f:
            facts["content"] = f.read()
        facts["atime_ms"] = ms(os.lstat(path).st_atime_ns)
        facts["xattrs"] = {n: os.getxattr(path, n) for n in os.listxattr(path) if n.startswith("user.")}
    if stat.S_ISLNK(st.st_mode):
        facts["link"] = os.readlink(path)
        del facts["mode"]  # a link's own bits are not kept by the file system
    if stat.S_ISCHR(st.st_mode) or stat.S_ISBLK(st.st_mode):
        facts["rdev"] = st.st_rdev
    return facts


class RoundTrip(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="pack_restore.")
        self.src = os.path.join(self.tmp.name, "src")
        self.dst = os.path.join(self.tmp.name, "dst")
        os.mkdir(self.src)
        os.mkdir(self.dst)
        self.xattrs = user_xattrs_work(self.src)

    def tearDown(self):
        self.tmp.cleanup()

    def make(self, name, kind):
        path = os.path.join(self.src, name)
        if kind == "file":
            with open(path, "wb") as f:
                f.write(bytes(range(256)) * 12345)  # several copy blocks
            if self.xattrs:
                os.setxattr(path, "user.colour", b"blue")
                os.setxattr(path, "user.binary", bytes(range(256)))
            os.chmod(path, 0o4750)
        elif kind == "empty":
            open(path, "wb").close()
            os.chmod(path, 0o600)
        elif kind == "dir":
            os.mkdir(path, 0o751)
            os.chmod(path, 0o751)
        elif kind == "link":
            os.symlink("../elsewhere/target", path)
        elif kind == "fifo":
            os.mkfifo(path, 0o620)
            os.chmod(path, 0o620)
        elif kind == "chardev":
            os.mknod(path, 0o640 | stat.S_IFCHR, os.makedev(1, 3))
            os.chmod(path, 0o640)
        elif kind == "blockdev":
            os.mknod(path, 0o600 | stat.S_IFBLK, os.makedev(7, 250))
        elif kind == "socket":
            with socket.socket(socket.AF_UNIX) as s:
                s.bind(path)
        os.lchown(path, 1234, 2345)
        os.utime(path, ns=(1500000000123456789, 1600000000987654321), follow_symlinks=False)
        return path

    def test_every_kind_of_entry_comes_back_as_it_was(self):
        for kind in ["file", "empty", "dir", "link", "fifo", "chardev", "blockdev", "socket"]:
            with self.subTest(kind=kind):
                original = self.make("e-" + kind, kind)
                stream = os.path.join(self.tmp.name, kind + ".stream")
                ok("pack", original, stream)
                ok("restore", stream, self.dst)
                self.assertEqual(described(os.path.join(self.dst, "e-" + kind)), described(original))
        if not self.xattrs:
            self.skipTest("the temporary file system takes no user.* attributes")
        self.assertEqual(described(os.path.join(self.dst, "e-file"))["xattrs"]["user.colour"], b"blue")

    def test_a_pipe_carries_the_stream_both_ways(self):
        original = self.make("piped", "file")
        stream = ok("pack", original)
        self.assertEqual(stream, ok("pack", original, "-"))
        ok("restore", "-", self.dst, stdin=stream)
        self.assertEqual(described(os.path.join(self.dst, "piped")), described(original))

    def test_an_existing_entry_is_not_overwritten(self):
        original = self.make("f", "file")
        stream = ok("pack", original)
        target = os.path.join(self.dst, "f")
        with open(target, "w") as f:
            f.write("keep me")
        r = run("restore", "-", self.dst, stdin=stream)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"already exists", r.stderr)
        with open(target) as f:
            self.assertEqual(f.read(), "keep me")


class DamagedStreams(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="pack_restore.")
        self.dst = os.path.join(self.tmp.name, "dst")
        os.mkdir(self.dst)
        path = os.path.join(self.tmp.name, "f")
        with open(path, "wb") as f:
            f.write(b"x" * 1000)
        self.stream = ok("pack", path)

    def tearDown(self):
        self.tmp.cleanup()

    def test_each_damage_is_named_with_its_place(self):
        s = self.stream
        record = 8 + 9 + 1  # magic, name frame header, name "f"
        cases = [
            ("garbage", b"hello world", "not a restore stream"),
            ("cut magic", s[:5], "not a restore stream"),
            ("no name frame", s[:8], "the name frame at byte 8"),
            ("cut frame header", s[:record + 4], "chunk 1 (type 6, frame at byte 18): the frame header is cut off"),
            ("cut attribute record", s[:record + 9 + 10], "chunk 1 (type 6, frame at byte 18): the stream ends"),
            ("cut data", s[:record + 29 + 9 + 500], "chunk 2 (type 4, frame at byte 47): the stream ends 500 bytes"),
            ("absurd length", s[:record] + b"\x04" + struct.pack("<Q", 1 << 62), "more than the bound"),
            ("bad record", s[:record + 9] + b"\x05" + s[record + 10:], "The file is corrupted."),
            ("unknown chunk", s + b"\x63" + struct.pack("<Q", 0), "chunk 4 (type 99, frame at byte"),
        ]
        for what, data, message in cases:
            with self.subTest(what):
                r = run("restore", "-", self.dst, stdin=data)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(message, r.stderr.decode())
                for entry in os.listdir(self.dst):
                    os.unlink(os.path.join(self.dst, entry))

    def test_wrong_command_lines(self):
        for args in [("pack",), ("pack", "a", "b", "c"), ("restore", "s"), ("restore", "s", "d", "e")]:
            with self.subTest(args=args):
                self.assertEqual(run(*args).returncode, 2)
        r = run("restore", "-", os.path.join(self.tmp.name, "missing"), stdin=self.stream)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"not a directory", r.stderr)
        r = run("pack", os.path.join(self.tmp.name, "missing"))
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"cannot examine the entry", r.stderr)


if __name__ == "__main__":
    TOOL = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)
