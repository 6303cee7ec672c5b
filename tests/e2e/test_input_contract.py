"""The input must stay as it was measured when it was opened, and nothing
the program holds grows with the input or the password."""

import os
import resource
import signal
import subprocess
import tempfile
import time
import unittest

from harness import (CANNOT_READ, CANNOT_WRITE, EXISTING, LONG_RUN_SIZE, PROMPT, WINDOW, WRAPPER,
                     FolderTest, command, console_text, dialogue, posix_only, read_file,
                     transformed, wait_for_temporary_output, write_file, write_random_file)

# Peak memory is asserted only where it means something: the optimised
# build run directly (sanitizers, valgrind and wine change what is used).
CHECK_MEMORY = os.environ.get("QUORVEL_CHECK_MEMORY") == "1" and not WRAPPER
MEMORY_LIMIT_KIB = 16 * 1024


def started(source, **kwargs):
    return subprocess.Popen(command(source), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            **kwargs)


def prompt_shown(process):
    """Reads the dialogue up to the prompt: the file has been measured."""
    shown = b""
    while not shown.endswith(PROMPT):
        byte = process.stdout.read(1)
        if not byte:
            raise AssertionError(f"no prompt in {shown!r}")
        shown += byte
    return shown


class ChangedInput(FolderTest):
    """Each change leaves the earlier output as it was and says why."""

    def run_changing(self, source, change_at_prompt=None, change_while_writing=None):
        write_file(source + ".qvl", EXISTING)
        with started(source) as process:
            shown = prompt_shown(process)
            if change_at_prompt:
                change_at_prompt()
            process.stdin.write(b"k\n")
            process.stdin.flush()
            if change_while_writing:
                self.wait_for_temporary_file(process)
                change_while_writing()
            process.stdin.close()
            shown += process.stdout.read()
        self.assertEqual(process.returncode, 1)
        self.assertEqual(console_text(shown), dialogue(source) + CANNOT_READ)
        self.assertEqual(read_file(source + ".qvl"), EXISTING)
        self.assertEqual(sorted(os.listdir(self.folder)),
                         sorted([os.path.basename(source), os.path.basename(source) + ".qvl"]))

    def wait_for_temporary_file(self, process):
        wait_for_temporary_output(self, process, self.folder)

    def append(self, path, data):
        with open(path, "ab") as file:
            file.write(data)

    def test_a_log_that_grows_while_the_password_is_typed(self):
        source = self.path("growing.log")
        write_file(source, b"first line\n")
        self.run_changing(source, change_at_prompt=lambda: self.append(source, b"second\n"))

    def test_a_file_that_grows_while_it_is_read(self):
        source = self.path("large.bin")
        with open(source, "wb") as file:
            file.truncate(LONG_RUN_SIZE)
        self.run_changing(source, change_while_writing=lambda: self.append(source, b"more"))

    def test_a_rewrite_to_the_same_size_with_a_new_modification_time(self):
        source = self.path("notes.txt")
        write_file(source, b"version one")

        def rewrite():
            before = os.stat(source)
            write_file(source, b"version two")
            os.utime(source, ns=(before.st_atime_ns, before.st_mtime_ns + 5_000_000_000))

        self.run_changing(source, change_at_prompt=rewrite)

    @posix_only
    @unittest.skipUnless(os.path.exists("/proc/self/status"), "needs /proc")
    def test_a_link_to_a_file_that_reports_no_size_but_yields_bytes(self):
        source = self.path("status.txt")
        os.symlink("/proc/self/status", source)
        self.run_changing(source)


@posix_only
class NothingGrowsWithTheInput(FolderTest):

    def peak_kib_of(self, args, stdin_data):
        report = self.path("peak.txt")
        result = subprocess.run(["/usr/bin/time", "-o", report, "-f", "%M", *command(*args)],
                                input=stdin_data, stdout=subprocess.PIPE, check=False)
        peak = int(read_file(report).split()[-1])
        os.remove(report)
        return result, peak

    @unittest.skipUnless(CHECK_MEMORY, "memory is measured in the optimised build only")
    def test_peak_memory_of_a_large_file_and_a_long_password(self):
        source = self.path("large.bin")
        write_random_file(source, 16 * WINDOW + 1, seed=5)
        long_password = b"p" * (300 << 20)
        for what, password in {"large file": b"short", "300 MiB password": long_password}.items():
            with self.subTest(what):
                result, peak = self.peak_kib_of([source], password + b"\n")
                self.assertIn(b"Successed.", result.stdout)
                self.assertLess(peak, MEMORY_LIMIT_KIB, f"peak {peak} KiB")
        with open(source, "rb") as plain, open(source + ".qvl", "rb") as output:
            head = plain.read(1 << 20)
            self.assertEqual(output.read(1 << 20), transformed(head, long_password))

    def test_a_password_line_that_never_ends(self):
        source = self.path("data.txt")
        write_file(source, b"data")
        with open("/dev/zero", "rb") as zeros:
            process = subprocess.Popen(command(source), stdin=zeros, stdout=subprocess.PIPE)
        with process:
            samples = []
            for _ in range(3):
                time.sleep(1)
                samples.append(resident_kib(process.pid))
            self.assertLess(samples[-1] - samples[0], 1024, f"resident KiB over time {samples}")
            process.send_signal(signal.SIGINT)
            process.communicate(timeout=30)
            self.assertEqual(process.wait(timeout=30), -signal.SIGINT)
        self.assert_folder_holds("data.txt")


def resident_kib(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


def tmpfs_folder(test):
    """A folder on a tmpfs, which takes files of up to 2^63-1 bytes."""
    if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK):
        folder = tempfile.mkdtemp(prefix="quorvel-e2e-", dir="/dev/shm")
        test.addCleanup(subprocess.run, ["rm", "-rf", folder], check=False)
        return folder
    test.skipTest("no writable /dev/shm")
    return None


@posix_only
class SizesPastAnyDisk(FolderTest):

    def test_sparse_inputs_up_to_the_largest_file_size(self):
        folder = tmpfs_folder(self)
        limit = 4 << 20
        for size in (1 << 62, (1 << 63) - 1):
            with self.subTest(size=size):
                source = os.path.join(folder, "sparse.bin")
                with open(source, "wb") as file:
                    file.truncate(size)
                write_file(source + ".qvl", EXISTING)
                result = subprocess.run(
                    command(source), input=b"k\n", stdout=subprocess.PIPE, check=False,
                    preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit)))
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, dialogue(source) + CANNOT_WRITE)
                self.assertEqual(sorted(os.listdir(folder)), ["sparse.bin", "sparse.bin.qvl"])
                self.assertEqual(read_file(source + ".qvl"), EXISTING)
                os.remove(source)


if __name__ == "__main__":
    unittest.main()
