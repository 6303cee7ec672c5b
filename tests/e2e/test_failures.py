"""Failures while writing or reading: the exact text, nothing left behind, an
existing output and the input untouched."""

import os
import resource
import signal
import stat
import subprocess
import time
import unittest

from harness import (ANNOUNCEMENT, CANNOT_OPEN_OUTPUT, CANNOT_READ, CANNOT_WRITE, EXISTING,
                     LONG_RUN_SIZE, WINDOW, FolderTest, command, dialogue, posix_only, read_file,
                     run, success, transformed, write_file, write_random_file)


def file_size_limit(limit):
    """Runs the child under a file-size limit, as `ulimit -f` would."""
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))


class FailureTest(FolderTest):

    def assert_failed_cleanly(self, result, source, text, files):
        """`files` maps every name the folder must hold to its bytes."""
        self.assertEqual(result.stdout, dialogue(source) + text)
        self.assertEqual(result.returncode, 1)
        self.assert_folder_holds(*files)
        for name, data in files.items():
            if data is not None:
                self.assertEqual(read_file(self.path(name)), data, name)


class OutputCannotBeCreated(FailureTest):

    def test_output_name_of_a_folder(self):
        source = self.path("photos.qvl")
        write_file(source, b"data")
        os.mkdir(self.path("photos"))
        result = run([source], password=b"k\n")
        self.assert_failed_cleanly(result, source, CANNOT_OPEN_OUTPUT,
                                   {"photos.qvl": b"data", "photos": None})
        self.assertEqual(os.listdir(self.path("photos")), [])

    def test_empty_output_name(self):
        write_file(self.path(".qvl"), b"data")
        result = run([".qvl"], password=b"k\n", cwd=self.folder)
        self.assert_failed_cleanly(result, ".qvl", CANNOT_OPEN_OUTPUT, {".qvl": b"data"})

    def test_output_that_is_the_input_under_another_name(self):
        for how in ("symbolic link", "hard link"):
            with self.subTest(how):
                source = self.path("same.qvl")
                write_file(source, b"must survive")
                link = os.symlink if how == "symbolic link" else os.link
                link(source, self.path("same"))
                result = run([source], password=b"k\n")
                self.assert_failed_cleanly(result, source, CANNOT_OPEN_OUTPUT,
                                           {"same.qvl": b"must survive",
                                            "same": b"must survive"})
                os.remove(self.path("same"))

    @posix_only
    def test_folder_and_existing_output_the_user_may_not_write(self):
        # CI runs as root, for whom every folder is writable: run as nobody.
        os.chmod(self.folder, 0o755)
        source = self.path("in.txt")
        write_file(source, b"data")
        os.chmod(source, 0o644)
        as_user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
        if os.geteuid() != 0:
            as_user = []
            os.chmod(self.folder, 0o555)
            self.addCleanup(os.chmod, self.folder, 0o755)
        result = subprocess.run(as_user + command(source), input=b"k\n",
                                stdout=subprocess.PIPE, check=False)
        self.assert_failed_cleanly(result, source, CANNOT_OPEN_OUTPUT, {"in.txt": b"data"})

        # A read-only existing output in a writable folder is not replaced.
        os.chmod(self.folder, 0o777)
        write_file(source + ".qvl", EXISTING)
        os.chmod(source + ".qvl", 0o444)
        result = subprocess.run(as_user + command(source), input=b"k\n",
                                stdout=subprocess.PIPE, check=False)
        self.assert_failed_cleanly(result, source, CANNOT_OPEN_OUTPUT,
                                   {"in.txt": b"data", "in.txt.qvl": EXISTING})


@posix_only
class WritingFails(FailureTest):
    """Disk full, simulated with a file-size limit."""

    def test_at_the_first_byte_and_in_the_middle_of_a_buffer(self):
        data = bytes(range(256)) * 4096
        for limit in (0, 4096 * 3 + 100):
            with self.subTest(limit=limit):
                source = self.path("in.bin")
                write_file(source, data)
                write_file(source + ".qvl", EXISTING)
                result = run([source], password=b"k\n", preexec_fn=file_size_limit(limit))
                self.assert_failed_cleanly(result, source, CANNOT_WRITE,
                                           {"in.bin": data, "in.bin.qvl": EXISTING})

    def test_in_a_later_window(self):
        source = self.path("in.bin")
        write_random_file(source, 2 * WINDOW + 1, seed=3)
        write_file(source + ".qvl", EXISTING)
        before = os.stat(source)
        result = run([source], password=b"k\n", preexec_fn=file_size_limit(WINDOW * 3 // 2))
        self.assert_failed_cleanly(result, source, CANNOT_WRITE,
                                   {"in.bin": None, "in.bin.qvl": EXISTING})
        after = os.stat(source)
        self.assertEqual((after.st_size, after.st_mtime_ns), (before.st_size, before.st_mtime_ns))


@posix_only
class ReadingFails(FailureTest):

    def test_an_input_that_shrinks_during_the_run(self):
        for size in (1 << 20, WINDOW + (1 << 20)):
            with self.subTest(size=size):
                source = self.path("shrinks.bin")
                write_random_file(source, size, seed=size)
                write_file(source + ".qvl", EXISTING)
                with subprocess.Popen(command(source), stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE) as process:
                    shown = process.stdout.read(len(dialogue(source)) - len(ANNOUNCEMENT))
                    # The file was measured; now another program cuts it short.
                    os.truncate(source, size - 1000)
                    output, _ = process.communicate(b"k\n")
                result = subprocess.CompletedProcess([], process.returncode, shown + output)
                self.assert_failed_cleanly(result, source, CANNOT_READ,
                                           {"shrinks.bin": None, "shrinks.bin.qvl": EXISTING})


@posix_only
class Interrupted(FailureTest):
    """SIGKILL in the middle of writing leaves the earlier output as it was;
    test_signals.py sends every signal the program can catch."""

    def interrupt_while_writing(self, signal_number):
        source = self.path("long.bin")
        with open(source, "wb") as file:
            file.truncate(LONG_RUN_SIZE)
        write_file(source + ".qvl", EXISTING)
        with subprocess.Popen(command(source), stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE) as process:
            process.stdin.write(b"k\n")
            process.stdin.close()
            deadline = time.monotonic() + 60
            while not any(name.startswith(".long.bin.qvl") for name in os.listdir(self.folder)):
                self.assertIsNone(process.poll(), "finished before its output appeared")
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.001)
            process.send_signal(signal_number)
            process.stdout.read()
            self.assertEqual(process.wait(timeout=60), -signal_number)
        self.assertEqual(read_file(source + ".qvl"), EXISTING)
        return [name for name in os.listdir(self.folder) if name.startswith(".")]

    def test_kill_leaves_an_existing_output_untouched(self):
        leftovers = self.interrupt_while_writing(signal.SIGKILL)
        self.assertLessEqual(len(leftovers), 1)


@posix_only
class OutputAttributes(FolderTest):

    def test_permission_bits_of_new_and_existing_outputs(self):
        source = self.path("in.txt")
        write_file(source, b"data")
        run([source], password=b"k\n", preexec_fn=lambda: os.umask(0o027))
        self.assertEqual(stat.S_IMODE(os.stat(source + ".qvl").st_mode), 0o640)
        os.chmod(source + ".qvl", 0o604)
        run([source], password=b"k\n")
        self.assertEqual(stat.S_IMODE(os.stat(source + ".qvl").st_mode), 0o604)

        # A new output takes the input's permission bits less the umask, and
        # never setuid, setgid or sticky.
        for before, after in ((0o600, 0o600), (0o640, 0o640), (0o755, 0o755), (0o7755, 0o755),
                              (0o666, 0o644)):
            with self.subTest(input_mode=oct(before)):
                os.remove(source + ".qvl")
                os.chmod(source, before)
                run([source], password=b"k\n", preexec_fn=lambda: os.umask(0o022))
                self.assertEqual(stat.S_IMODE(os.stat(source + ".qvl").st_mode), after)

    def test_an_output_name_that_is_a_link_replaces_the_file_it_points_to(self):
        os.mkdir(self.path("real"))
        target = self.path("real/target.bin")
        write_file(target, EXISTING)
        source = self.path("in.txt")
        write_file(source, b"data")
        os.symlink("real/target.bin", source + ".qvl")
        result = run([source], password=b"k\n")
        self.assertEqual(result.stdout, dialogue(source) + success(source + ".qvl"))
        self.assertTrue(os.path.islink(source + ".qvl"))
        self.assertEqual(read_file(target), transformed(b"data", b"k"))
        self.assertEqual(os.listdir(self.path("real")), ["target.bin"])


if __name__ == "__main__":
    unittest.main()
