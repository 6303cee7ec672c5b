"""What a replaced output carries over beside its bytes: the access ACL and
user.* extended attributes, never security.* or trusted.* ones, on ext4
(the tests' own folder) and on tmpfs; and file systems that keep no modes,
played by making fchmod fail under strace."""

import os
import shutil
import stat
import subprocess
import unittest

from harness import (CANNOT_WRITE, FolderTest, command, dialogue, posix_only, read_file, run,
                     success, transformed, write_file)
from mounts import mount_tmpfs

PASSWORD = b"attributes\n"
KEY = PASSWORD[:-1]
NOBODY = 65534

ACL = ["user::rw-", "user:nobody:rw-", "group::---", "mask::rw-", "other::---"]


def acl_of(path):
    shown = subprocess.run(["getfacl", "-cp", path], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, check=True).stdout.decode()
    return [line for line in shown.splitlines() if line and not line.startswith("#")]


def xattrs_of(path):
    return {name: os.getxattr(path, name) for name in os.listxattr(path)
            if not name.startswith("system.")}


@posix_only
class ReplacedAttributes(FolderTest):

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0 or shutil.which("setfacl") is None:
            self.skipTest("needs root and the acl tools")

    def folders(self):
        tmpfs = self.path("tmpfs")
        mount_tmpfs(self, tmpfs)
        return [("the tests' folder", self.folder), ("tmpfs", tmpfs)]

    def test_the_access_acl_and_user_attributes_are_kept_and_nothing_else(self):
        for label, folder in self.folders():
            with self.subTest(label):
                source = os.path.join(folder, "notes.txt")
                write_file(source, b"root's notes")
                output = source + ".qvl"
                write_file(output, b"the file that was there before")
                os.chmod(output, 0o640)
                subprocess.run(["setfacl", "-m", "u:nobody:rw-,g::---,m::rw-", output], check=True)
                os.setxattr(output, "user.origin", b"kept")
                os.setxattr(output, "trusted.marker", b"root's own")
                before = acl_of(output)
                result = run([source], password=PASSWORD)
                self.assertEqual(result.stdout, dialogue(source) + success(output))
                self.assertEqual(read_file(output), transformed(b"root's notes", KEY))
                self.assertEqual(acl_of(output), before)
                self.assertEqual(sorted(acl_of(output)), sorted(ACL))
                # The group bits are the ACL's mask; never setuid or setgid.
                self.assertEqual(stat.S_IMODE(os.stat(output).st_mode), 0o660)
                self.assertEqual(xattrs_of(output), {"user.origin": b"kept"})

    def test_a_file_without_an_acl_keeps_its_mode_and_gets_none(self):
        for label, folder in self.folders():
            with self.subTest(label):
                source = os.path.join(folder, "plain.txt")
                write_file(source, b"plain")
                output = source + ".qvl"
                write_file(output, b"old")
                os.chmod(output, 0o604)
                result = run([source], password=PASSWORD)
                self.assertEqual(result.stdout, dialogue(source) + success(output))
                self.assertEqual(stat.S_IMODE(os.stat(output).st_mode), 0o604)
                self.assertEqual(acl_of(output), ["user::rw-", "group::---", "other::r--"])


@posix_only
class FileSystemsWithoutModes(FolderTest):
    """vfat through FUSE answers fchmod with ENOSYS; others with EOPNOTSUPP
    (which is ENOTSUP on Linux)."""

    def setUp(self):
        super().setUp()
        if shutil.which("strace") is None:
            self.skipTest("needs strace")

    def run_with_fchmod_failing(self, error, source):
        failing = ["strace", "-f", "-o", "/dev/null", "-e", "trace=fchmod",
                   "-e", f"inject=fchmod:error={error}"]
        result = subprocess.run(failing + command(source), input=PASSWORD,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
        return result

    def test_a_mode_that_cannot_be_kept_is_no_failure(self):
        cases = [  # fchmod's error, the input's mode, succeeds
            ("ENOSYS", 0o644, True),
            ("EOPNOTSUPP", 0o644, True),
            ("EIO", 0o644, False),
            # Written 0600 already: no fchmod is needed, so none can fail.
            ("EIO", 0o600, True),
        ]
        source = self.path("in.txt")
        write_file(source, b"data")
        output = source + ".qvl"
        for error, mode, succeeds in cases:
            with self.subTest(error=error, mode=oct(mode)):
                if os.path.exists(output):
                    os.remove(output)
                os.chmod(source, mode)
                result = self.run_with_fchmod_failing(error, source)
                if succeeds:
                    self.assertEqual(result.stdout, dialogue(source) + success(output))
                    self.assertEqual(read_file(output), transformed(b"data", KEY))
                else:
                    self.assertEqual(result.stdout, dialogue(source) + CANNOT_WRITE)
                    self.assertFalse(os.path.exists(output))
                self.assert_folder_holds(*(["in.txt", "in.txt.qvl"] if succeeds else ["in.txt"]))


if __name__ == "__main__":
    unittest.main()
