"""Two paths to the same file system: a second view of the input's folder
through a FUSE mirror (bindfs), which shows every file under another device
number, and the named temporary file used where a file system allows no
unnamed one (FUSE does not)."""

import os
import subprocess
import time
import unittest

from harness import (CANNOT_OPEN_OUTPUT, CANNOT_WRITE, LONG_RUN_SIZE, FolderTest, command,
                     dialogue, posix_only, read_file, run, success, transformed, write_file)
from mounts import mount_bindfs

PASSWORD = b"views\n"
KEY = PASSWORD[:-1]
EXISTING = b"the file that was there before"


@posix_only
class SecondViews(FolderTest):

    def setUp(self):
        super().setUp()
        self.real = self.path("real")
        os.mkdir(self.real)
        self.view = self.path("view")
        mount_bindfs(self, self.real, self.view)

    def test_an_output_name_that_leads_to_the_input_through_another_view_is_refused(self):
        cases = [  # folder the program is given, folder the link's target is in
            ("the real folder, a link into the view", "real", "view"),
            ("the view, a link into the real folder", "view", "real"),
            ("the view, a link to the same view", "view", "view"),
        ]
        names = []
        for number, (label, given, linked) in enumerate(cases):
            with self.subTest(label):
                # Names of their own: the view may show a rewritten file's
                # old size for a moment.
                encrypted = transformed(b"the input's own bytes", KEY)
                source_real = os.path.join(self.real, f"data{number}.qvl")
                write_file(source_real, encrypted)
                output_real = os.path.join(self.real, f"data{number}")
                os.symlink(os.path.join(self.path(linked), f"data{number}.qvl"), output_real)
                names += [f"data{number}", f"data{number}.qvl"]
                source = os.path.join(self.path(given), f"data{number}.qvl")
                result = run([source], password=PASSWORD)
                self.assertEqual(result.stdout, dialogue(source) + CANNOT_OPEN_OUTPUT)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(read_file(source_real), encrypted)
                self.assertEqual(sorted(os.listdir(self.real)), sorted(names))

    def test_a_named_temporary_file_replaced_while_written_is_not_put_in_place(self):
        # No unnamed files through FUSE: the temporary file has a name, which
        # anyone may replace in a shared folder that is not sticky.
        os.chmod(self.real, 0o777)
        source = os.path.join(self.view, "long.bin")
        with open(source, "wb") as file:
            file.truncate(LONG_RUN_SIZE)
        output = source + ".qvl"
        write_file(output, EXISTING)
        # The other user works through the same view: beneath it, a change
        # may stay unseen by the view for its cache time.
        planted = os.path.join(self.view, "planted")
        replaced = []
        with subprocess.Popen(command(source), stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE) as process:
            process.stdin.write(PASSWORD)
            process.stdin.close()
            deadline = time.monotonic() + 120
            while process.poll() is None and time.monotonic() < deadline:
                for name in os.listdir(self.view):
                    if ".part-" in name and name not in replaced:
                        write_file(planted, b"someone else's")
                        os.rename(planted, os.path.join(self.view, name))
                        replaced.append(name)
                time.sleep(0.001)
            shown = process.stdout.read()
        self.assertEqual(len(replaced), 1)
        self.assertEqual(shown, dialogue(source) + CANNOT_WRITE)
        self.assertEqual(read_file(output), EXISTING)
        self.assertEqual(sorted(os.listdir(self.real)),
                         sorted(["long.bin", "long.bin.qvl", replaced[0]]))

    def test_new_and_replaced_outputs_through_the_view(self):
        source = os.path.join(self.view, "in.txt")
        write_file(source, b"through the view")
        for step in ("new", "replacing"):
            with self.subTest(step):
                result = run([source], password=PASSWORD)
                self.assertEqual(result.stdout, dialogue(source) + success(source + ".qvl"))
                self.assertEqual(read_file(source + ".qvl"), transformed(b"through the view", KEY))
                self.assertEqual(sorted(os.listdir(self.real)), ["in.txt", "in.txt.qvl"])


if __name__ == "__main__":
    unittest.main()
