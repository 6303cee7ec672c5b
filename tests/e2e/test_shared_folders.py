"""Files and folders of other users: who owns a replaced output, which links
in a shared folder are followed, which renames a sticky folder allows, how
private the file is while it is written, and drop-box folders.

Most cases need two users: they run as root and use nobody (65534) as the
other one, through setpriv, and are skipped when not run as root."""

import os
import resource
import stat
import subprocess
import time
import unittest

from harness import (CANNOT_OPEN_OUTPUT, CANNOT_WRITE, EXISTING, LONG_RUN_SIZE, FolderTest,
                     command, dialogue, posix_only, read_file, run, success, transformed,
                     write_file)

NOBODY = 65534
NOGROUP = 65534
USERS = 100  # a group that nobody is not in unless given it
AS_NOBODY = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOGROUP}", "--clear-groups", "--"]
PASSWORD = b"shared\n"
KEY = PASSWORD[:-1]


def run_as(user, args, **kwargs):
    """Runs the program through `user`, a command prefix such as AS_NOBODY."""
    return subprocess.run(user + command(*args), input=PASSWORD, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=600, check=False, **kwargs)


def no_file_growth():
    """A file-size limit of 0, as `ulimit -f 0` sets: the first write fails."""
    resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0))


def owner_group_mode(path):
    status = os.stat(path)
    return status.st_uid, status.st_gid, stat.S_IMODE(status.st_mode)


def make_folder(path, mode, owner=0):
    os.mkdir(path)
    os.chown(path, owner, owner)
    os.chmod(path, mode)  # after chown, which may clear bits


def place_file(path, data, owner, group, mode):
    write_file(path, data)
    os.chown(path, owner, group)
    os.chmod(path, mode)


@posix_only
class SharedFolderTest(FolderTest):

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("needs root, to act as a second user")
        # Reachable by nobody, like /tmp itself.
        os.chmod(self.folder, 0o755)

    def assert_holds(self, folder, *names):
        """Exactly these names and no leftover temporary file."""
        self.assertEqual(sorted(os.listdir(folder)), sorted(names))


class ReplacedOutputOwner(SharedFolderTest):

    def test_root_replacing_a_file_gives_it_its_owner_and_group_without_setuid(self):
        # nobody plants a program and a processed file that decrypts onto
        # it; root runs the program on it.
        cases = [  # mode of the existing file, mode of the replacement
            (0o4755, 0o755),
            (0o6750, 0o750),
            (0o2775, 0o775),
            (0o600, 0o600),
        ]
        for before, after in cases:
            with self.subTest(mode=oct(before)):
                tool = self.path("tool")
                place_file(tool, b"#!/bin/true\n", NOBODY, USERS, before)
                place_file(tool + ".qvl", transformed(b"nobody's program", KEY), NOBODY, NOGROUP,
                           0o644)
                result = run([tool + ".qvl"], password=PASSWORD)
                self.assertEqual(result.stdout, dialogue(tool + ".qvl") + success(tool))
                self.assertEqual(read_file(tool), b"nobody's program")
                self.assertEqual(owner_group_mode(tool), (NOBODY, USERS, after))
                self.assert_folder_holds("tool", "tool.qvl")

    def test_another_user_keeps_the_group_only_where_they_belong_to_it(self):
        os.chown(self.folder, NOBODY, NOGROUP)
        source = self.path("in.txt")
        place_file(source, b"data", 0, 0, 0o644)
        in_users = [*AS_NOBODY[:3], f"--groups={USERS}", "--"]
        cases = [  # how nobody runs, group of the existing output, group of the replacement
            ("in users", in_users, USERS, USERS),
            ("in no group", AS_NOBODY, USERS, NOGROUP),
            ("in no group, root's group", AS_NOBODY, 0, NOGROUP),
        ]
        for label, user, before, after in cases:
            with self.subTest(label):
                place_file(source + ".qvl", EXISTING, NOBODY, before, 0o640)
                result = run_as(user, [source])
                self.assertEqual(result.stdout, dialogue(source) + success(source + ".qvl"))
                self.assertEqual(read_file(source + ".qvl"), transformed(b"data", KEY))
                self.assertEqual(owner_group_mode(source + ".qvl"), (NOBODY, after, 0o640))


class LinksInStickyFolders(SharedFolderTest):
    """Root runs the program on nobody's file in a shared folder whose output
    name is a link; only links the kernel would follow there are followed."""

    def test_links_of_other_users_are_not_followed(self):
        elsewhere = self.path("elsewhere")
        make_folder(elsewhere, 0o755)
        victim = os.path.join(elsewhere, "victim")
        cases = [  # folder owner, folder mode, the chain of link owners, followed
            ("nobody's link", 0, 0o1777, [NOBODY], False),
            ("root's link to nobody's link", 0, 0o1777, [0, NOBODY], False),
            ("root's link", 0, 0o1777, [0], True),
            ("the folder owner's link", NOBODY, 0o1777, [NOBODY], True),
            ("a sticky folder only nobody may write", 0, 0o1755, [NOBODY], True),
            ("an ordinary shared folder", 0, 0o777, [NOBODY], True),
        ]
        for number, (label, folder_owner, folder_mode, chain, followed) in enumerate(cases):
            with self.subTest(label):
                shared = self.path(f"shared{number}")
                make_folder(shared, folder_mode, folder_owner)
                place_file(victim, EXISTING, 0, 0, 0o644)
                source = os.path.join(shared, "report.txt.qvl")
                place_file(source, transformed(b"nobody's text", KEY), NOBODY, NOGROUP, 0o644)
                # report.txt -> hop1 -> ... -> victim
                names = ["report.txt"] + [f"hop{i}" for i in range(1, len(chain))]
                targets = names[1:] + [victim]
                for name, target, owner in zip(names, targets, chain):
                    os.symlink(target, os.path.join(shared, name))
                    os.lchown(os.path.join(shared, name), owner, owner)

                result = run([source], password=PASSWORD)
                output = os.path.join(shared, "report.txt")
                if followed:
                    self.assertEqual(result.stdout, dialogue(source) + success(output))
                    self.assertEqual(read_file(victim), b"nobody's text")
                else:
                    self.assertEqual(result.stdout, dialogue(source) + CANNOT_OPEN_OUTPUT)
                    self.assertEqual(read_file(victim), EXISTING)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(os.readlink(output), targets[0])
                self.assert_holds(shared, "report.txt.qvl", *names)
                self.assert_holds(elsewhere, "victim")


class RenamesInStickyFolders(SharedFolderTest):
    """nobody writes an output whose name holds a file of root's in a sticky
    folder; the sticky bit forbids the rename unless nobody owns the file or
    the folder."""

    def test_a_rename_the_folder_forbids_is_refused_before_writing(self):
        cases = [  # folder owner, owner of the existing output, replaced
            ("root's file in root's folder", 0, 0, False),
            ("nobody's file in root's folder", 0, NOBODY, True),
            ("root's file in nobody's folder", NOBODY, 0, True),
        ]
        for number, (label, folder_owner, file_owner, replaced) in enumerate(cases):
            with self.subTest(label):
                shared = self.path(f"shared{number}")
                make_folder(shared, 0o1777, folder_owner)
                source = os.path.join(shared, "in.txt")
                place_file(source, b"data", 0, 0, 0o644)
                place_file(source + ".qvl", EXISTING, file_owner, file_owner, 0o666)
                result = run_as(AS_NOBODY, [source])
                if replaced:
                    self.assertEqual(result.stdout, dialogue(source) + success(source + ".qvl"))
                    self.assertEqual(read_file(source + ".qvl"), transformed(b"data", KEY))
                else:
                    self.assertEqual(result.stdout, dialogue(source) + CANNOT_OPEN_OUTPUT)
                    self.assertEqual(read_file(source + ".qvl"), EXISTING)
                    self.assertEqual(os.stat(source + ".qvl").st_uid, 0)
                self.assertEqual(result.returncode, 1)
                self.assert_holds(shared, "in.txt", "in.txt.qvl")


class DropBoxFolders(SharedFolderTest):
    """A folder of root's with mode 0733: nobody may create, rename and
    remove entries there, but not list it."""

    def test_create_replace_and_clean_up_in_a_folder_that_cannot_be_read(self):
        dropbox = self.path("dropbox")
        make_folder(dropbox, 0o733)
        source = os.path.join(dropbox, "in.txt")
        place_file(source, b"data", 0, 0, 0o644)
        output = source + ".qvl"

        for step in ("create", "replace"):
            with self.subTest(step):
                result = run_as(AS_NOBODY, [source])
                self.assertEqual(result.stdout, dialogue(source) + success(output))
                self.assertEqual(read_file(output), transformed(b"data", KEY))
                self.assertEqual(owner_group_mode(output), (NOBODY, NOGROUP, 0o644))
                self.assert_holds(dropbox, "in.txt", "in.txt.qvl")

        with self.subTest("a failed write removes its temporary file"):
            place_file(output, EXISTING, NOBODY, NOGROUP, 0o644)
            result = run_as(AS_NOBODY, [source], preexec_fn=no_file_growth)
            self.assertEqual(result.stdout, dialogue(source) + CANNOT_WRITE)
            self.assertEqual(read_file(output), EXISTING)
            self.assert_holds(dropbox, "in.txt", "in.txt.qvl")


@posix_only
class PrivateWhileWritten(FolderTest):

    def test_the_temporary_file_is_the_owners_alone_until_it_is_complete(self):
        # A new output of a 0644 input under umask 022: readable by everyone
        # in the end, by no one else while it is written.
        source = self.path("long.bin")
        with open(source, "wb") as file:
            file.truncate(LONG_RUN_SIZE)
        os.chmod(source, 0o644)
        with subprocess.Popen(command(source), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              preexec_fn=lambda: os.umask(0o022)) as process:
            process.stdin.write(PASSWORD)
            process.stdin.close()
            deadline = time.monotonic() + 60
            seen = None
            while seen is None:
                self.assertIsNone(process.poll(), "finished before its output appeared")
                self.assertLess(time.monotonic(), deadline)
                for name in os.listdir(self.folder):
                    if name.startswith(".long.bin.qvl.part-"):
                        try:
                            seen = stat.S_IMODE(os.stat(self.path(name)).st_mode)
                        except FileNotFoundError:
                            pass  # renamed meanwhile: look again
            process.stdout.read()
            process.wait(timeout=600)
        self.assertEqual(seen, 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(source + ".qvl").st_mode), 0o644)
        self.assert_folder_holds("long.bin", "long.bin.qvl")


if __name__ == "__main__":
    unittest.main()
