"""Failures while writing or reading: the exact text, nothing left behind, an
existing output and the input untouched."""

import os
import re
import resource
import select
import shutil
import signal
import stat
import subprocess
import tempfile
import termios
import time
import unittest

from harness import (ANNOUNCEMENT, CANNOT_OPEN_OUTPUT, CANNOT_READ, CANNOT_WRITE, EXISTING,
                     LONG_RUN_SIZE, WINDOW, FolderTest, assert_file_transformed, command, dialogue,
                     posix_only, prompted, read_file, run, success, transformed,
                     wait_for_temporary_output, write_file, write_random_file)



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
            wait_for_temporary_output(self, process, self.folder)
            process.send_signal(signal_number)
            process.stdout.read()
            self.assertEqual(process.wait(timeout=60), -signal_number)
        self.assertEqual(read_file(source + ".qvl"), EXISTING)
        return [name for name in os.listdir(self.folder) if name.startswith(".")]

    def test_kill_leaves_an_existing_output_untouched(self):
        leftovers = self.interrupt_while_writing(signal.SIGKILL)
        self.assertLessEqual(len(leftovers), 1)


@posix_only
class InterruptedWrites(FailureTest):
    """Every other write of the run fails with EINTR, as when a signal comes
    before anything was written; strace injects the failures. Each must be
    retried: the texts on standard output and standard error as much as the
    output file's bytes."""

    def setUp(self):
        super().setUp()
        if shutil.which("strace") is None:
            self.skipTest("strace is not installed")
        probe = subprocess.run(["strace", "-qq", "-o", "/dev/null", "true"],
                               capture_output=True, check=False)
        if probe.returncode != 0:
            self.skipTest(f"strace cannot trace here: {probe.stderr.decode(errors='replace')}")
        traces = tempfile.mkdtemp(prefix="quorvel-trace-")
        self.addCleanup(shutil.rmtree, traces, ignore_errors=True)
        self.trace = os.path.join(traces, "trace")

    def traced(self, *args):
        # The leak checker refuses to run under a tracer.
        return (["strace", "-f", "-qq", "-o", self.trace, "-e", "trace=write",
                 "-e", "inject=write:error=EINTR:when=1+2",
                 "-E", f"ASAN_OPTIONS={os.environ.get('ASAN_OPTIONS', '')}:detect_leaks=0"] +
                command(*args))

    def interrupted_descriptors(self):
        with open(self.trace, encoding="utf-8", errors="replace") as trace:
            return {int(found.group(1)) for line in trace if "(INJECTED)" in line
                    for found in [re.search(r"write\((\d+),", line)] if found}

    def test_to_standard_output_and_the_output_file(self):
        source = self.path("in.bin")
        write_random_file(source, 2 * (4 << 20) + 5, seed=11)
        write_file(source + ".qvl", EXISTING)
        result = subprocess.run(self.traced(source), input=b"k\n", stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=600, check=False)
        self.assertEqual(result.stdout, dialogue(source) + success(source + ".qvl"))
        self.assertEqual(result.returncode, 1)
        assert_file_transformed(self, source, source + ".qvl", b"k")
        self.assert_folder_holds("in.bin", "in.bin.qvl")
        interrupted = self.interrupted_descriptors()
        self.assertIn(1, interrupted)
        self.assertTrue(interrupted - {0, 1, 2}, "no write of the output file was interrupted")

    def test_to_standard_error_beside_a_terminal(self):
        # Standard output goes to a file; the person at the terminal sees the
        # prompts on standard error.
        source = self.path("in.txt")
        write_file(source, b"data")
        controller, terminal = os.openpty()
        self.addCleanup(os.close, controller)
        self.addCleanup(os.close, terminal)

        def wait_for(flags_condition):
            deadline = time.monotonic() + 60
            while not flags_condition(termios.tcgetattr(terminal)[3]):
                self.assertIsNone(process.poll(), "ended early")
                self.assertLess(time.monotonic(), deadline, "timed out")
                time.sleep(0.005)

        with subprocess.Popen(self.traced(source), stdin=terminal, stdout=subprocess.PIPE,
                              stderr=terminal) as process:
            try:
                wait_for(lambda flags: not flags & termios.ECHO)
                os.write(controller, b"k\n")
                wait_for(lambda flags: not flags & termios.ICANON)
                os.write(controller, b" ")
                stdout = process.stdout.read()
                self.assertEqual(process.wait(timeout=60), 1)
            finally:
                process.kill()
        screen = b""
        while select.select([controller], [], [], 0)[0]:
            screen += os.read(controller, 4096)
        self.assertEqual(stdout, prompted(source) + b"\n" + ANNOUNCEMENT + success(source + ".qvl") +
                         b"Press any key to continue . . . \n")
        # The terminal turns each line end into CR LF.
        self.assertEqual(screen, b"Enter Password(0-20):\r\nPress any key to continue . . . \r\n")
        self.assertEqual(read_file(source + ".qvl"), transformed(b"data", b"k"))
        self.assertIn(2, self.interrupted_descriptors())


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
