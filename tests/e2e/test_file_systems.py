"""The program on the file systems users keep files on: tmpfs; ramfs, which
refuses direct I/O, so whole outputs take the buffered path; overlayfs; FAT,
exFAT and NTFS, as on USB sticks and Windows disks; a FUSE pass-through
(bindfs); and ext2, XFS and Btrfs. On each: sizes around a block and around
the 4 MiB window, new outputs and replaced ones, a full file system, and
owners and modes where the file system keeps them.

Mounting needs root, the disk images loop devices or /dev/fuse: where the
machine lacks one, that file system is skipped with the reason. Each mount
point is in a temporary folder of its own, and every mount and loop device
is taken down again, also when a test fails. At the end the module prints
which file systems took direct I/O."""

import errno
import fcntl
import hashlib
import mmap
import os
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

from harness import (CANNOT_WRITE, EXECUTABLE, WINDOWS, assert_file_transformed, dialogue,
                     read_file, run, success, write_file, write_random_file)

WINDOW = 4 << 20
SIZES = [0, 1, 4095, 4096, 4097, WINDOW - 1, WINDOW, WINDOW + 1,
         5 * WINDOW + 1]  # long enough for the buffered path's write-behind to start and wait
PASSWORD = b"fs\n"
KEY = b"fs"
EARLIER = b"the only copy of an earlier output"
NOBODY = 65534
USERS = 100
# The full file system's case: an input of three windows, with room for
# less than half its output.
FULL_INPUT = 3 * WINDOW + 1
FULL_ROOM = 5 << 20
MEMORY_LIMIT = "96m"  # for tmpfs under the other file systems: room for every case

# What each mounted file system did with O_DIRECT, for the summary.
DIRECT_IO = {}


class CannotMount(Exception):
    pass


def system(*args):
    """Runs a set-up command and returns its output; its error text becomes
    the reason when it fails."""
    try:
        done = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
                              check=False)
    except FileNotFoundError as error:
        raise CannotMount(f"{args[0]} is not installed") from error
    if done.returncode != 0:
        raise CannotMount(f"{shlex.join(args)}: {done.stderr.decode(errors='replace').strip()}")
    return done.stdout.decode(errors="replace")


def unmount(path):
    # A lazy unmount as a last resort, so that nothing stays mounted below the
    # folder that is removed next.
    if subprocess.run(["umount", path], capture_output=True, check=False).returncode != 0:
        subprocess.run(["umount", "-l", path], capture_output=True, check=False)


def direct_io(folder):
    """Whether the file system takes O_DIRECT as the program asks for it: set
    on an open file, then a page-aligned write of one page."""
    path = os.path.join(folder, ".direct-probe")
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    try:
        flags = fcntl.fcntl(descriptor, fcntl.F_GETFL)
        try:
            fcntl.fcntl(descriptor, fcntl.F_SETFL, flags | os.O_DIRECT)
        except OSError as error:
            return f"refused ({errno.errorcode[error.errno]} when set)"
        try:
            os.write(descriptor, mmap.mmap(-1, 4096))
        except OSError as error:
            return f"refused ({errno.errorcode[error.errno]} on write)"
        return "taken"
    finally:
        os.close(descriptor)
        os.unlink(path)


def digest(path):
    with open(path, "rb") as file:
        return hashlib.file_digest(file, "sha256").hexdigest()


def fill_leaving(folder, room):
    """Writes a file in `folder` until about `room` bytes are left free."""
    status = os.statvfs(folder)
    left = status.f_bavail * status.f_frsize - room
    block = b"\xa5" * (1 << 20)  # not zeros, which some file systems leave unwritten
    descriptor = os.open(os.path.join(folder, "filler"), os.O_WRONLY | os.O_CREAT, 0o600)
    try:
        while left > 0:
            left -= os.write(descriptor, block[:min(left, len(block))])
    except OSError as error:
        if error.errno != errno.ENOSPC:
            raise
    finally:
        os.close(descriptor)


def tearDownModule():
    if DIRECT_IO:
        print("\nO_DIRECT by file system:", file=sys.stderr)
        for name, answer in DIRECT_IO.items():
            print(f"  {name:<24} {answer}", file=sys.stderr)


class FileSystemTest:
    """The cases for one file system, mixed into a test case per file
    system: one mount for the class, and a fresh folder on it for each test."""

    name = ""
    keeps_owners_and_modes = True
    full = True  # or why a full file system cannot be had
    needs_fuse = False

    @classmethod
    def mount(cls):
        """Mounts the file system under cls.base and returns the folder to
        work in."""
        raise NotImplementedError

    @classmethod
    def setUpClass(cls):
        if WINDOWS or not EXECUTABLE:
            raise unittest.SkipTest("Linux file systems, with the native executable")
        if os.geteuid() != 0:
            raise unittest.SkipTest("mounting needs root")
        if cls.needs_fuse and not os.path.exists("/dev/fuse"):
            raise unittest.SkipTest("no /dev/fuse")
        cls.base = tempfile.mkdtemp(prefix=f"quorvel-fs-{cls.__name__.lower()}-")
        cls.addClassCleanup(shutil.rmtree, cls.base, ignore_errors=True)
        try:
            cls.root = cls.mount()
        except CannotMount as error:
            raise unittest.SkipTest(str(error)) from error
        DIRECT_IO[cls.name] = direct_io(cls.root)

    @classmethod
    def mount_point(cls, name):
        path = os.path.join(cls.base, name)
        os.mkdir(path)
        return path

    @classmethod
    def mount_at(cls, path, *args):
        system(*args)
        cls.addClassCleanup(unmount, path)
        return path

    @classmethod
    def memory(cls, name, size=MEMORY_LIMIT):
        """A size-limited tmpfs, mounted at a new folder `name`."""
        path = cls.mount_point(name)
        return cls.mount_at(path, "mount", "-t", "tmpfs", "-o", f"size={size},mode=0755",
                            "quorvel-test", path)

    @classmethod
    def image(cls, size_mib, *make):
        """A sparse disk image, made into a file system by `make` + [image]."""
        path = os.path.join(cls.base, "image")
        with open(path, "wb") as file:
            file.truncate(size_mib << 20)
        system(*make, path)
        return path

    @classmethod
    def loop_device(cls, image):
        device = system("losetup", "--find", "--show", image).strip()
        cls.addClassCleanup(subprocess.run, ["losetup", "--detach", device], check=False)
        return device

    @classmethod
    def loop_mount(cls, image, kind):
        device = cls.loop_device(image)
        path = cls.mount_point("mnt")
        return cls.mount_at(path, "mount", "-t", kind, device, path)

    def setUp(self):
        self.folder = tempfile.mkdtemp(dir=self.root)
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.folder, name)

    def assert_folder_holds(self, *names):
        """Exactly these files and no leftover temporary file."""
        self.assertEqual(sorted(os.listdir(self.folder)), sorted(names))

    def test_sizes_new_and_replacing(self):
        for size in SIZES:
            for replacing in (False, True):
                with self.subTest(size=size, replacing=replacing):
                    source = self.path("data.bin")
                    output = source + ".qvl"
                    write_random_file(source, size, seed=size)
                    if replacing:
                        # Longer than the new output, so a stale tail shows.
                        write_random_file(output, size + 5000, seed=-1)
                    try:
                        result = run([source], password=PASSWORD)
                        self.assertEqual(result.stdout, dialogue(source) + success(output))
                        self.assertEqual(result.returncode, 1)
                        assert_file_transformed(self, source, output, KEY)
                        self.assert_folder_holds("data.bin", "data.bin.qvl")
                    finally:
                        for name in os.listdir(self.folder):
                            os.remove(self.path(name))

    def test_a_long_name_whose_temporary_name_is_cut_next_to_a_character(self):
        # The temporary name keeps the first 200 bytes of the output's name;
        # file systems that store names in UTF-16 refuse half a character.
        for name in ("a" * 199 + "\u00e9.txt", "\u65e5" * 67 + ".txt"):
            for replacing in (False, True):
                with self.subTest(name=name[-6:], replacing=replacing):
                    source = self.path(name)
                    output = source + ".qvl"
                    try:
                        write_random_file(source, 5000, seed=7)
                    except OSError as error:
                        self.skipTest(f"{self.name} keeps no such name: {error.strerror}")
                    if replacing:
                        write_random_file(output, 100, seed=-1)
                    try:
                        result = run([source], password=PASSWORD)
                        self.assertEqual(result.stdout, dialogue(source) + success(output))
                        assert_file_transformed(self, source, output, KEY)
                        self.assert_folder_holds(name, name + ".qvl")
                    finally:
                        for left in os.listdir(self.folder):
                            os.remove(self.path(left))

    def test_a_full_file_system(self):
        if self.full is not True:
            self.skipTest(self.full)
        source = self.path("large.bin")
        write_random_file(source, FULL_INPUT, seed=5)
        write_file(source + ".qvl", EARLIER)
        before = digest(source)
        elsewhere = tempfile.mkdtemp(dir=self.root)
        # Btrfs gives the filler's space back only when its transaction is
        # written, and later tests need it.
        self.addCleanup(subprocess.run, ["sync", "--file-system", self.root], check=False)
        self.addCleanup(shutil.rmtree, elsewhere, ignore_errors=True)
        fill_leaving(elsewhere, FULL_ROOM)
        status = os.statvfs(self.folder)
        self.assertLess(status.f_bavail * status.f_frsize, FULL_INPUT, "could not fill it")

        result = run([source], password=PASSWORD)
        self.assertEqual(result.stdout, dialogue(source) + CANNOT_WRITE)
        self.assertEqual(result.returncode, 1)
        self.assert_folder_holds("large.bin", "large.bin.qvl")
        self.assertEqual(digest(source), before)
        self.assertEqual(read_file(source + ".qvl"), EARLIER)

    def test_owner_and_mode(self):
        if not self.keeps_owners_and_modes:
            self.skipTest(f"{self.name} keeps no owners or modes")
        source = self.path("in.txt")
        output = source + ".qvl"
        write_file(source, b"data")
        cases = [  # the input's mode, the umask, the existing output's owner, group and mode,
                   # the output's owner, group and mode
            (0o640, 0o022, None, (0, 0, 0o640)),
            (0o4757, 0o027, None, (0, 0, 0o750)),
            (0o644, 0o022, (NOBODY, USERS, 0o4604), (NOBODY, USERS, 0o604)),
        ]
        for mode, umask, existing, expected in cases:
            with self.subTest(mode=oct(mode), existing=existing):
                os.chmod(source, mode)
                if existing is not None:
                    write_file(output, b"earlier")
                    os.chown(output, existing[0], existing[1])
                    os.chmod(output, existing[2])
                result = run([source], password=PASSWORD,
                             preexec_fn=lambda umask=umask: os.umask(umask))
                self.assertEqual(result.stdout, dialogue(source) + success(output))
                status = os.stat(output)
                self.assertEqual((status.st_uid, status.st_gid, stat.S_IMODE(status.st_mode)),
                                 expected)
                self.assert_folder_holds("in.txt", "in.txt.qvl")
                os.remove(output)


class Tmpfs(FileSystemTest, unittest.TestCase):
    name = "tmpfs"

    @classmethod
    def mount(cls):
        return cls.memory("mnt")


class Ramfs(FileSystemTest, unittest.TestCase):
    name = "ramfs"
    full = "ramfs has no size limit: filling it would fill the memory"

    @classmethod
    def mount(cls):
        path = cls.mount_point("mnt")
        return cls.mount_at(path, "mount", "-t", "ramfs", "quorvel-test", path)

    def test_refuses_direct_io(self):
        # Else no test would run the buffered path on whole files.
        self.assertTrue(DIRECT_IO[self.name].startswith("refused"), DIRECT_IO[self.name])


class Overlayfs(FileSystemTest, unittest.TestCase):
    name = "overlayfs"

    @classmethod
    def mount(cls):
        layers = cls.memory("layers")
        for layer in ("lower", "upper", "work"):
            os.mkdir(os.path.join(layers, layer))
        # An input and an earlier output that only the read-only layer holds.
        cls.below = os.path.join(layers, "lower", "below")
        os.mkdir(cls.below)
        write_random_file(os.path.join(cls.below, "data.bin"), WINDOW + 1, seed=9)
        earlier = os.path.join(cls.below, "data.bin.qvl")
        write_file(earlier, EARLIER)
        os.chown(earlier, NOBODY, USERS)
        os.chmod(earlier, 0o604)
        path = cls.mount_point("mnt")
        return cls.mount_at(path, "mount", "-t", "overlay", "quorvel-test", "-o",
                            f"lowerdir={layers}/lower,upperdir={layers}/upper,"
                            f"workdir={layers}/work", path)


    def test_replacing_a_file_of_the_lower_layer(self):
        folder = os.path.join(self.root, "below")
        source = os.path.join(folder, "data.bin")
        output = source + ".qvl"
        result = run([source], password=PASSWORD)
        self.assertEqual(result.stdout, dialogue(source) + success(output))
        assert_file_transformed(self, source, output, KEY)
        status = os.stat(output)
        self.assertEqual((status.st_uid, status.st_gid, stat.S_IMODE(status.st_mode)),
                         (NOBODY, USERS, 0o604))
        self.assertEqual(sorted(os.listdir(folder)), ["data.bin", "data.bin.qvl"])
        # The replacement went to the upper layer.
        self.assertEqual(read_file(os.path.join(self.below, "data.bin.qvl")), EARLIER)


class Bindfs(FileSystemTest, unittest.TestCase):
    name = "bindfs (FUSE)"
    needs_fuse = True

    @classmethod
    def mount(cls):
        under = cls.memory("under")
        path = cls.mount_point("mnt")
        return cls.mount_at(path, "bindfs", under, path)


class VfatKernel(FileSystemTest, unittest.TestCase):
    name = "vfat (kernel)"
    keeps_owners_and_modes = False

    @classmethod
    def mount(cls):
        return cls.loop_mount(cls.image(128, "mkfs.vfat"), "vfat")


class VfatFuse(FileSystemTest, unittest.TestCase):
    name = "vfat (fusefat)"
    keeps_owners_and_modes = False
    needs_fuse = True

    @classmethod
    def mount(cls):
        image = cls.image(128, "mkfs.vfat")
        path = cls.mount_point("mnt")
        return cls.mount_at(path, "fusefat", "-o", "rw+", image, path)


class ExfatKernel(FileSystemTest, unittest.TestCase):
    name = "exfat (kernel)"
    keeps_owners_and_modes = False

    @classmethod
    def mount(cls):
        return cls.loop_mount(cls.image(128, "mkfs.exfat"), "exfat")


class ExfatFuse(FileSystemTest, unittest.TestCase):
    name = "exfat (exfat-fuse)"
    keeps_owners_and_modes = False
    needs_fuse = True

    @classmethod
    def mount(cls):
        device = cls.loop_device(cls.image(128, "mkfs.exfat"))
        path = cls.mount_point("mnt")
        return cls.mount_at(path, "mount.exfat-fuse", device, path)


class Ntfs3g(FileSystemTest, unittest.TestCase):
    name = "ntfs (ntfs-3g)"
    keeps_owners_and_modes = False
    needs_fuse = True

    @classmethod
    def mount(cls):
        image = cls.image(128, "mkntfs", "--quiet", "--fast", "--force")
        path = cls.mount_point("mnt")
        return cls.mount_at(path, "ntfs-3g", image, path)


class Ext2(FileSystemTest, unittest.TestCase):
    name = "ext2"

    @classmethod
    def mount(cls):
        return cls.loop_mount(cls.image(128, "mkfs.ext2", "-q", "-F"), "ext2")


class Xfs(FileSystemTest, unittest.TestCase):
    name = "xfs"

    @classmethod
    def mount(cls):
        return cls.loop_mount(cls.image(300, "mkfs.xfs", "-q"), "xfs")


class Btrfs(FileSystemTest, unittest.TestCase):
    name = "btrfs"

    @classmethod
    def mount(cls):
        # Below about 256 MiB, metadata kept twice leaves too little room for data.
        return cls.loop_mount(cls.image(256, "mkfs.btrfs", "-q"), "btrfs")


if __name__ == "__main__":
    unittest.main()
