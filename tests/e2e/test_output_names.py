"""Names the output and its temporary file take: long paths, names whose
temporary name must be cut, and the temporary file's attributes on Windows."""

import os
import subprocess
import time

from harness import (WINDOWS, FolderTest, assert_file_transformed, command, console_text,
                     dialogue, run, success, write_file, write_random_file)

PASSWORD = b"names"


def dos_attributes(path):
    """The attributes wine keeps for a file, as the number it stores; 0 when
    it stores none."""
    try:
        value = os.getxattr(path, "user.DOSATTRIB")
    except OSError:
        return 0
    return int(value.split(b"\0")[0], 16)


FILE_ATTRIBUTE_HIDDEN = 0x2
FILE_ATTRIBUTE_NOT_CONTENT_INDEXED = 0x2000


class OutputNames(FolderTest):

    def assert_transformed_to(self, source, output):
        result = run([source], password=PASSWORD + b"\n")
        self.assertEqual(result.stdout, dialogue(source) + success(output))
        assert_file_transformed(self, source, output, PASSWORD)

    def test_names_whose_temporary_name_is_cut(self):
        # The temporary name keeps 200 UTF-16 units of the output's name; a
        # character of two units at the cut is kept whole or left out whole.
        cases = {
            "a surrogate pair across the cut": "a" * 199 + "\U0001F600",
            "a surrogate pair just before the cut": "a" * 198 + "\U0001F600" + "b",
            "a surrogate pair just after the cut": "a" * 200 + "\U0001F600",
        }
        for what, name in cases.items():
            with self.subTest(what):
                source = self.path(name)
                write_file(source, b"cut at a character, not inside one")
                self.assert_transformed_to(source, source + ".qvl")
                self.assert_folder_holds(name, name + ".qvl")
                os.remove(source)
                os.remove(source + ".qvl")

    def test_paths_longer_than_260_characters(self):
        # Without the system's long-path setting, only the \\?\ form of a
        # path reaches that far on Windows.
        folder = self.folder
        for _ in range(5):
            folder = os.path.join(folder, "f" * 60)
        os.makedirs(folder)
        cases = {"new output": False, "replaced output": True}
        for what, replacing in cases.items():
            with self.subTest(what):
                source = os.path.join(folder, "report.txt")
                write_file(source, b"deep in the tree")
                if replacing:
                    write_file(source + ".qvl", b"old output")
                self.assertGreater(len(as_windows(source)), 260)
                self.assert_transformed_to(source, source + ".qvl")
                self.assertEqual(sorted(os.listdir(folder)), ["report.txt", "report.txt.qvl"])

    def test_the_temporary_file_is_hidden_and_not_indexed_until_it_is_in_place(self):
        if not WINDOWS:
            self.skipTest("file attributes are Windows'")
        source = self.path("large.bin")
        write_random_file(source, 512 << 20, seed=7)
        write_file(source + ".qvl", b"old output")
        process = subprocess.Popen(command(source), stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        with process:
            process.stdin.write(PASSWORD + b"\n")
            process.stdin.close()
            # Every look at it while it is written, until it is in place;
            # its attributes are cleared only just before that.
            seen = None
            deadline = time.monotonic() + 120
            while process.poll() is None and time.monotonic() < deadline:
                for name in os.listdir(self.folder):
                    if ".part-" in name:
                        seen = (seen or 0) | dos_attributes(self.path(name))
            stdout = process.stdout.read()
        self.assertIsNotNone(seen, "the temporary file was never seen")
        # Wine keeps the hidden attribute but not the one that keeps a file
        # out of the search index, so only the first shows here.
        self.assertTrue(seen & FILE_ATTRIBUTE_HIDDEN, "the temporary file is not hidden")
        self.assertEqual(console_text(stdout), dialogue(source) + success(source + ".qvl"))
        self.assertEqual(dos_attributes(source + ".qvl") &
                         (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED), 0)
        self.assert_folder_holds("large.bin", "large.bin.qvl")


def as_windows(path):
    return ("Z:" + path.replace("/", "\\")) if WINDOWS else path
