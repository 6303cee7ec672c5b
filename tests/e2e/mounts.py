"""Temporary mounts for the end-to-end tests: a small tmpfs, and a second
view of a folder through bindfs (a FUSE mirror). Each is unmounted by the
test's clean-up; tests skip where the machine cannot mount them."""

import os
import shutil
import subprocess


def can_mount():
    return os.geteuid() == 0


def mount_tmpfs(test, folder, size="8m"):
    """Mounts a tmpfs of `size` on the new folder `folder`."""
    if not can_mount():
        test.skipTest("needs root, to mount a tmpfs")
    os.mkdir(folder)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755",
                       "quorvel-users-tmpfs", folder], check=False).returncode != 0:
        test.skipTest("tmpfs cannot be mounted here")
    test.addCleanup(subprocess.run, ["umount", folder], check=False)


def mount_bindfs(test, source, view):
    """Shows the folder `source` again at the new folder `view` through bindfs."""
    if not can_mount() or shutil.which("bindfs") is None or not os.path.exists("/dev/fuse"):
        test.skipTest("needs root, bindfs and /dev/fuse")
    os.mkdir(view)
    if subprocess.run(["bindfs", "-o", "allow_other", source, view],
                      check=False).returncode != 0:
        test.skipTest("bindfs cannot mount here")
    test.addCleanup(subprocess.run, ["fusermount", "-u", "-z", view], check=False)
