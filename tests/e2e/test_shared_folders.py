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
                     wait_for_temporary_output, write_file)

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


class LinksOfOtherUsers(SharedFolderTest):
    """Root runs the program on nobody's file whose output name, or a folder
    on its way, is a link. A link of another user's is never followed where
    that user may write the folder holding it: they could point it anywhere,
    sticky folder or not."""

    def test_links_of_other_users_are_not_followed(self):
        elsewhere = self.path("elsewhere")
        make_folder(elsewhere, 0o755)
        victim = os.path.join(elsewhere, "victim")
        cases = [  # folder owner, folder mode, the chain of link owners, followed
            ("nobody's link", 0, 0o1777, [NOBODY], False),
            ("root's link to nobody's link", 0, 0o1777, [0, NOBODY], False),
            ("root's link", 0, 0o1777, [0], True),
            # The folder's owner may write it: their link is theirs to point.
            ("the folder owner's link", NOBODY, 0o1777, [NOBODY], False),
            ("a sticky folder only nobody may write", 0, 0o1755, [NOBODY], True),
            ("an ordinary shared folder", 0, 0o777, [NOBODY], False),
            ("nobody's own folder", NOBODY, 0o755, [NOBODY], False),
            ("nobody's own folder, not writable now", NOBODY, 0o555, [NOBODY], False),
            ("a folder nobody's group may write", 0, 0o775, [NOBODY], True),
            ("root's folder", 0, 0o755, [NOBODY], True),
        ]
        for number, (label, folder_owner, folder_mode, chain, followed) in enumerate(cases):
            with self.subTest(label):
                shared = self.path(f"shared{number}")
                make_folder(shared, 0o755, folder_owner)
                place_file(victim, EXISTING, 0, 0, 0o644)
                source = os.path.join(shared, "report.txt.qvl")
                place_file(source, transformed(b"nobody's text", KEY), NOBODY, NOGROUP, 0o644)
                # report.txt -> hop1 -> ... -> victim
                names = ["report.txt"] + [f"hop{i}" for i in range(1, len(chain))]
                targets = names[1:] + [victim]
                for name, target, owner in zip(names, targets, chain):
                    os.symlink(target, os.path.join(shared, name))
                    os.lchown(os.path.join(shared, name), owner, owner)
                os.chmod(shared, folder_mode)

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

    def test_a_folder_on_the_way_that_is_another_users_link_is_not_followed(self):
        # nobody's home holds docs -> root's folder; root decrypts
        # home/docs/notes.qvl, which the link makes root's own notes.qvl.
        rootfolder = self.path("rootfolder")
        make_folder(rootfolder, 0o755)
        place_file(os.path.join(rootfolder, "notes"), EXISTING, 0, 0, 0o600)
        place_file(os.path.join(rootfolder, "notes.qvl"), transformed(b"planted", KEY), 0, 0,
                   0o644)
        cases = [  # owner of the link, folder mode, followed
            ("nobody's link in nobody's home", NOBODY, 0o755, False),
            ("nobody's link in a shared folder", NOBODY, 0o777, False),
            ("root's link in nobody's home", 0, 0o755, True),
        ]
        for number, (label, link_owner, home_mode, followed) in enumerate(cases):
            with self.subTest(label):
                place_file(os.path.join(rootfolder, "notes"), EXISTING, 0, 0, 0o600)
                home = self.path(f"home{number}")
                make_folder(home, 0o755, NOBODY)
                os.symlink(rootfolder, os.path.join(home, "docs"))
                os.lchown(os.path.join(home, "docs"), link_owner, link_owner)
                os.chmod(home, home_mode)
                source = os.path.join(home, "docs", "notes.qvl")
                result = run([source], password=PASSWORD)
                if followed:
                    self.assertEqual(result.stdout,
                                     dialogue(source) + success(os.path.join(home, "docs", "notes")))
                    self.assertEqual(read_file(os.path.join(rootfolder, "notes")), b"planted")
                else:
                    self.assertEqual(result.stdout, dialogue(source) + CANNOT_OPEN_OUTPUT)
                    self.assertEqual(read_file(os.path.join(rootfolder, "notes")), EXISTING)
                self.assert_holds(rootfolder, "notes", "notes.qvl")

    def test_a_folder_swapped_for_a_link_while_the_password_is_typed_changes_nothing(self):
        rootfolder = self.path("rootfolder")
        make_folder(rootfolder, 0o755)
        place_file(os.path.join(rootfolder, "notes"), EXISTING, 0, 0, 0o600)
        home = self.path("home")
        make_folder(home, 0o755, NOBODY)
        docs = os.path.join(home, "docs")
        make_folder(docs, 0o755, NOBODY)
        source = os.path.join(docs, "notes.qvl")
        place_file(source, transformed(b"nobody's notes", KEY), NOBODY, NOGROUP, 0o644)
        with subprocess.Popen(command(source), stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE) as process:
            shown = b""
            while not shown.endswith(b"Enter Password(0-20):"):
                piece = process.stdout.read1(4096)
                self.assertTrue(piece, "ended before the prompt")
                shown += piece
            # nobody moves their folder away and puts a link in its place.
            subprocess.run(AS_NOBODY + ["sh", "-c", 'mv "$1" "$1.old" && ln -s "$2" "$1"', "-",
                                        docs, rootfolder], check=True)
            shown += process.communicate(PASSWORD)[0]
        self.assertEqual(shown, dialogue(source) + success(os.path.join(docs, "notes")))
        self.assertEqual(read_file(os.path.join(rootfolder, "notes")), EXISTING)
        self.assertEqual(read_file(os.path.join(docs + ".old", "notes")), b"nobody's notes")


class RenamesInStickyFolders(SharedFolderTest):
    """nobody writes an output whose name holds a file of root's in a sticky
    folder; the sticky bit forbids the rename unless nobody owns the file or
    the folder. A file that belongs neither to nobody nor to the folder's
    owner was planted there, and is not replaced either."""

    def test_a_rename_the_folder_forbids_is_refused_before_writing(self):
        cases = [  # folder owner, owner of the existing output, replaced
            ("root's file in root's folder", 0, 0, False),
            ("nobody's file in root's folder", 0, NOBODY, True),
            ("root's file in nobody's folder", NOBODY, 0, False),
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


class PlantedOutputs(SharedFolderTest):
    """nobody creates the output's name first, readable and writable by
    everyone, and root then decrypts its own file there."""

    def test_a_name_planted_in_a_sticky_shared_folder_is_refused_for_root_too(self):
        cases = [  # folder owner, folder mode, owner of the existing output, replaced
            ("nobody's file in root's /tmp", 0, 0o1777, NOBODY, False),
            ("nobody's file in a sticky group folder", 0, 0o1770, NOBODY, False),
            ("the folder owner's file", NOBODY, 0o1777, NOBODY, True),
            ("root's own file", 0, 0o1777, 0, True),
            ("nobody's file where only root may write", 0, 0o1755, NOBODY, True),
        ]
        for number, (label, folder_owner, folder_mode, file_owner, replaced) in enumerate(cases):
            with self.subTest(label):
                shared = self.path(f"shared{number}")
                make_folder(shared, folder_mode, folder_owner)
                source = os.path.join(shared, "secret.qvl")
                place_file(source, transformed(b"root's secret", KEY), 0, 0, 0o600)
                output = os.path.join(shared, "secret")
                place_file(output, EXISTING, file_owner, file_owner, 0o666)
                result = run([source], password=PASSWORD)
                if replaced:
                    self.assertEqual(result.stdout, dialogue(source) + success(output))
                    self.assertEqual(read_file(output), b"root's secret")
                else:
                    self.assertEqual(result.stdout, dialogue(source) + CANNOT_OPEN_OUTPUT)
                    self.assertEqual(read_file(output), EXISTING)
                self.assertEqual(owner_group_mode(output), (file_owner, file_owner, 0o666))
                self.assert_holds(shared, "secret", "secret.qvl")

    def test_no_other_user_owns_roots_output_before_it_is_in_place(self):
        # root replaces nobody's file in root's own folder: the result is
        # nobody's, but only once it has the output's name. The flush is
        # slowed down so that the run can be watched.
        source = self.path("secret.qvl")
        place_file(source, transformed(b"root's secret", KEY), 0, 0, 0o600)
        output = self.path("secret")
        place_file(output, EXISTING, NOBODY, NOGROUP, 0o600)
        slowed = ["strace", "-f", "-o", "/dev/null", "-e", "trace=fdatasync",
                  "-e", "inject=fdatasync:delay_enter=1500000"]
        with subprocess.Popen(slowed + command(source), stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE) as process:
            process.stdin.write(PASSWORD)
            process.stdin.close()
            owned_by_nobody = set()
            while process.poll() is None:
                for name in os.listdir(self.folder):
                    try:
                        status = os.lstat(self.path(name))
                    except FileNotFoundError:
                        continue
                    if name != "secret" and status.st_uid == NOBODY:
                        owned_by_nobody.add(name)
                time.sleep(0.001)
            shown = process.stdout.read()
        self.assertEqual(owned_by_nobody, set())
        self.assertEqual(shown, dialogue(source) + success(output))
        self.assertEqual(read_file(output), b"root's secret")
        self.assertEqual(owner_group_mode(output), (NOBODY, NOGROUP, 0o600))
        self.assert_folder_holds("secret", "secret.qvl")


# The program run with /proc hidden, so that an unnamed file cannot be given
# a name by a user without CAP_DAC_READ_SEARCH.
WITHOUT_PROC = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                'mount -t tmpfs none /proc && exec "$@"', "-"]


def why_no_run_without_proc():
    """Why a run cannot be given a private mount namespace with an empty
    /proc (inside a chroot whose root is no mount point, say), or None."""
    probe = subprocess.run(WITHOUT_PROC + ["test", "!", "-e", "/proc/self"], capture_output=True,
                           check=False)
    if probe.returncode == 0:
        return None
    return f"no private /proc here: {probe.stderr.decode(errors='replace').strip()}"


class SwappedTemporaryFiles(SharedFolderTest):
    """In a folder that everyone may write and that is not sticky, nobody
    replaces any temporary file of the program's that they see."""

    def run_under_swaps(self, user, source):
        planted = self.path("planted")
        replaced = []
        with subprocess.Popen(user + command(source), stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE) as process:
            process.stdin.write(PASSWORD)
            process.stdin.close()
            while process.poll() is None:
                for name in os.listdir(self.folder):
                    if ".part-" in name and name not in replaced:
                        place_file(planted, b"nobody's file", NOBODY, NOGROUP, 0o644)
                        os.rename(planted, self.path(name))
                        replaced.append(name)
                time.sleep(0.0005)
            return process.stdout.read(), replaced

    def test_the_temporary_file_cannot_be_swapped_for_another(self):
        os.chmod(self.folder, 0o777)
        cases = [  # how the program runs, whether its temporary file has a name
            ("root: no name until it is complete", [], False),
            ("nobody: no name until it is complete", AS_NOBODY, False),
            ("nobody without /proc: a named file", WITHOUT_PROC + AS_NOBODY, True),
        ]
        no_private_proc = why_no_run_without_proc()
        source = self.path("long.bin")
        with open(source, "wb") as file:
            file.truncate(LONG_RUN_SIZE)
        os.chmod(source, 0o644)
        output = source + ".qvl"
        for label, user, named in cases:
            with self.subTest(label):
                if named and no_private_proc:
                    self.skipTest(no_private_proc)
                # A new output where the file has no name: it never gets one
                # but the output's own. (Replacing, it has a temporary name
                # for the moment between a link and a rename.)
                if named:
                    place_file(output, EXISTING, 0, 0, 0o666)
                elif os.path.exists(output):
                    os.remove(output)
                shown, replaced = self.run_under_swaps(user, source)
                if named:
                    self.assertEqual(len(replaced), 1)
                    self.assertEqual(shown, dialogue(source) + CANNOT_WRITE)
                    self.assertEqual(read_file(output), EXISTING)
                    os.remove(self.path(replaced[0]))
                else:
                    self.assertEqual(replaced, [])
                    self.assertEqual(shown, dialogue(source) + success(output))
                    self.assertEqual(os.path.getsize(output), LONG_RUN_SIZE)
                    self.assertEqual(read_file(output)[:64], transformed(bytes(64), KEY))
                self.assert_folder_holds("long.bin", "long.bin.qvl")

    def test_new_and_replaced_outputs_without_proc(self):
        # Without /proc, nobody's unnamed file could never get its name: the
        # program uses a named temporary file instead.
        reason = why_no_run_without_proc()
        if reason:
            self.skipTest(reason)
        make_folder(self.path("mine"), 0o755, NOBODY)
        source = self.path("mine/in.txt")
        place_file(source, b"data", NOBODY, NOGROUP, 0o644)
        for step in ("new", "replacing"):
            with self.subTest(step):
                result = run_as(WITHOUT_PROC + AS_NOBODY, [source])
                self.assertEqual(result.stdout, dialogue(source) + success(source + ".qvl"))
                self.assertEqual(read_file(source + ".qvl"), transformed(b"data", KEY))
                self.assert_holds(self.path("mine"), "in.txt", "in.txt.qvl")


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
            seen = None
            while seen is None:
                try:
                    seen = stat.S_IMODE(os.stat(wait_for_temporary_output(
                        self, process, self.folder)).st_mode)
                except FileNotFoundError:
                    pass  # renamed meanwhile: look again
            process.stdout.read()
            process.wait(timeout=600)
        self.assertEqual(seen, 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(source + ".qvl").st_mode), 0o644)
        self.assert_folder_holds("long.bin", "long.bin.qvl")


if __name__ == "__main__":
    unittest.main()
