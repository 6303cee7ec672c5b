"""Every signal that ends the program: sent while a large output is written,
at the password prompt and at the pause, each must remove the temporary
file, leave an existing output as it was, give the terminal its mode back,
and then end the process by that same signal."""

import ctypes
import os
import platform
import resource
import shutil
import signal
import subprocess
import termios
import time
import unittest

from harness import (ANNOUNCEMENT, EXISTING, LONG_RUN_SIZE, PAUSE, FolderTest, command, dialogue,
                     posix_only, prompted, read_file, success, temporary_output, transformed,
                     write_file)


# Signals whose default does not end a process (it ignores, stops or
# continues), SIGKILL, which cannot be caught, and SIGXFSZ, which the program
# ignores so that a file-size limit shows as a write failure.
NOT_ENDING = {signal.SIGCHLD, signal.SIGURG, signal.SIGWINCH, signal.SIGCONT, signal.SIGSTOP,
              signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU, signal.SIGKILL, signal.SIGXFSZ}
# Signals of a fault in the program; the sanitizer builds leave them to the
# sanitizers.
CRASHES = [signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGABRT]
# Every other standard signal, taken from the system's own list so that none
# is missed, and real-time signals at both ends and between. The C library keeps 32 and 33 to itself and lists neither.
ENDING = ([number for number in sorted(signal.valid_signals())
           if number < signal.SIGRTMIN and number not in NOT_ENDING and number not in CRASHES] +
          [signal.SIGRTMIN, signal.SIGRTMIN + 7, signal.SIGRTMAX])
SANITIZED = os.environ.get("QUORVEL_SANITIZED") == "1"


def name_of(number):
    try:
        return signal.Signals(number).name
    except ValueError:
        return f"SIGRTMIN+{number - signal.SIGRTMIN}"


def signals():
    return ENDING + ([] if SANITIZED else CRASHES)


def no_core_files():
    """A signal whose default dumps core must not leave a core file behind."""
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


# tgkill(2), which sends a signal to one thread of a process.
TGKILL = {"x86_64": 234, "aarch64": 131}.get(platform.machine())


def send_to_thread(pid, tid, number):
    if ctypes.CDLL(None, use_errno=True).syscall(TGKILL, pid, tid, number) != 0:
        raise OSError(ctypes.get_errno(), "tgkill")


def other_threads(pid):
    try:
        return [int(tid) for tid in os.listdir(f"/proc/{pid}/task") if int(tid) != pid]
    except FileNotFoundError:
        return []


def wait_until(condition, what):
    deadline = time.monotonic() + 60
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.002)


@posix_only
class FatalSignals(FolderTest):

    def large_source(self):
        """A sparse input whose output takes a while to write, beside an
        earlier output of the same name."""
        source = self.path("long.bin")
        with open(source, "wb") as file:
            file.truncate(LONG_RUN_SIZE)
        write_file(source + ".qvl", EXISTING)
        return source

    def temporary_files(self):
        return [name for name in os.listdir(self.folder) if name.startswith(".")]

    def writing(self, process):
        """Whether the process has its temporary output open (named or not)."""
        return temporary_output(process.pid, self.folder) is not None or self.temporary_files()

    def assert_signal_ends_the_write(self, source, number, ready, send, waited_for):
        """Runs the program on `source` until `ready(process)`, then
        `send(process)`: it must end by signal `number`, leave no temporary
        file and leave the earlier output as it was."""
        with subprocess.Popen(command(source), stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                              preexec_fn=no_core_files, cwd=self.folder) as process:
            try:
                process.stdin.write(b"k\n")
                process.stdin.close()
                wait_until(lambda: ready(process) or process.poll() is not None, waited_for)
                self.assertIsNone(process.poll(), "finished before it was signalled")
                send(process)
                self.assertEqual(process.wait(timeout=60), -number)
            finally:
                process.kill()
        self.assertEqual(self.temporary_files(), [])
        self.assertEqual(read_file(source + ".qvl"), EXISTING)

    def test_while_the_output_is_written(self):
        source = self.large_source()
        for number in signals():
            with self.subTest(signal=name_of(number)):
                self.assert_signal_ends_the_write(
                    source, number, self.writing,
                    lambda process, number=number: process.send_signal(number),
                    "the temporary file")

    @unittest.skipIf(SANITIZED or TGKILL is None, "crashes are the sanitizers'; tgkill on Linux")
    def test_a_crash_on_the_writing_thread(self):
        """The output is written by a thread of its own: a fault there runs the
        handler on that thread, which must clean up just the same."""
        source = self.large_source()
        for number in CRASHES:
            with self.subTest(signal=name_of(number)):
                self.assert_signal_ends_the_write(
                    source, number,
                    lambda process: self.writing(process) and other_threads(process.pid),
                    lambda process, number=number: send_to_thread(
                        process.pid, other_threads(process.pid)[0], number),
                    "the writing thread")

    def test_a_signal_the_parent_ignores_stays_ignored(self):
        source = self.path("data.bin")
        with open(source, "wb") as file:
            file.truncate(LONG_RUN_SIZE)

        def ignore_usr1():
            signal.signal(signal.SIGUSR1, signal.SIG_IGN)

        with subprocess.Popen(command(source), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              preexec_fn=ignore_usr1) as process:
            process.stdin.write(b"k\n")
            process.stdin.close()
            wait_until(lambda: self.writing(process) or process.poll() is not None,
                       "the temporary file")
            process.send_signal(signal.SIGUSR1)
            stdout = process.stdout.read()
            self.assertEqual(process.wait(timeout=600), 1)
        self.assertEqual(stdout, dialogue(source) + success(source + ".qvl"))
        self.assert_folder_holds("data.bin", "data.bin.qvl")


def traced_child(tracer):
    """The process that strace, as `tracer`, started; None until it runs."""
    try:
        with open(f"/proc/{tracer.pid}/task/{tracer.pid}/children") as file:
            children = file.read().split()
    except FileNotFoundError:
        return None
    return int(children[0]) if children else None


@posix_only
class SignalsAfterTheCommit(FolderTest):
    """A signal that arrives once the output has replaced the old one, before
    the success text is out, still lets the user know: the handler writes the
    success text before the signal ends the run. strace holds the run just
    after the call that put the output in place, or in the folder's flush."""

    def setUp(self):
        super().setUp()
        if shutil.which("strace") is None:
            self.skipTest("needs strace")

    def test_the_success_text_is_written_when_a_signal_follows_the_commit(self):
        cases = [  # the output existed before, the call strace holds, when
            ("new output: its link", False, "linkat", "delay_exit"),
            ("replaced output: the rename", True, "renameat", "delay_exit"),
            ("the folder's flush", True, "fsync", "delay_enter"),
        ]
        source = self.path("data.bin")
        write_file(source, b"the new bytes")
        output = source + ".qvl"
        expected = transformed(b"the new bytes", b"k")
        for label, existed, call, when in cases:
            with self.subTest(label):
                if existed:
                    write_file(output, EXISTING)
                elif os.path.exists(output):
                    os.remove(output)
                held = ["strace", "-f", "-o", "/dev/null", "-e", f"trace={call}",
                        "-e", f"inject={call}:{when}=2000000"]
                with subprocess.Popen(held + command(source), stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE) as tracer:
                    tracer.stdin.write(b"k\n")
                    tracer.stdin.close()
                    wait_until(lambda: (os.path.exists(output) and read_file(output) == expected)
                               or tracer.poll() is not None, "the output in place")
                    child = traced_child(tracer)
                    self.assertIsNotNone(child, "finished before it was signalled")
                    os.kill(child, signal.SIGTERM)
                    shown = tracer.stdout.read()
                    self.assertEqual(tracer.wait(timeout=60), -signal.SIGTERM)
                self.assertEqual(shown, dialogue(source) + success(output))
                self.assertEqual(read_file(output), expected)
                self.assertEqual(self.leftovers(), [])

    def leftovers(self):
        return [name for name in os.listdir(self.folder) if name.startswith(".")]


@posix_only
class FatalSignalsAtTheTerminal(FolderTest):
    """Standard input is a fresh pseudo-terminal for each run, so its mode
    can be read before the run and after it, and no shell restores it."""

    def setUp(self):
        super().setUp()
        self.source = self.path("data.txt")
        write_file(self.source, b"data")

    def signalled_at(self, number, ready):
        """Starts a run reading from a terminal, waits until `ready(flags,
        controller)` holds for the terminal's local flags, sends the signal,
        checks how the run ended and returns its output."""
        controller, terminal = os.openpty()
        self.addCleanup(os.close, controller)
        self.addCleanup(os.close, terminal)
        before = termios.tcgetattr(terminal)
        with subprocess.Popen(command(self.source), stdin=terminal, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, preexec_fn=no_core_files,
                              cwd=self.folder) as process:
            try:
                wait_until(lambda: (ready(termios.tcgetattr(terminal)[3], controller) or
                                    process.poll() is not None), "the terminal's quiet mode")
                self.assertIsNone(process.poll(), "ended before it was signalled")
                process.send_signal(number)
                stdout = process.stdout.read()
                self.assertEqual(process.wait(timeout=60), -number)
            finally:
                process.kill()
        self.assertEqual(termios.tcgetattr(terminal), before, "the terminal's mode")
        return stdout

    def test_at_the_prompt(self):
        write_file(self.source + ".qvl", EXISTING)
        for number in signals():
            with self.subTest(signal=name_of(number)):
                stdout = self.signalled_at(number, lambda flags, _: not flags & termios.ECHO)
                self.assertEqual(stdout, prompted(self.source))
                self.assertEqual(read_file(self.source + ".qvl"), EXISTING)
                self.assert_folder_holds("data.txt", "data.txt.qvl")

    def test_at_the_pause(self):
        for number in signals():
            with self.subTest(signal=name_of(number)):
                typed = []

                def at_the_pause(flags, controller):
                    if not typed and not flags & termios.ECHO and flags & termios.ICANON:
                        os.write(controller, b"k\n")  # the password, once it is asked
                        typed.append(True)
                    return typed and not flags & termios.ICANON

                stdout = self.signalled_at(number, at_the_pause)
                # Enter, not echoed, is shown by a line end of the program's.
                self.assertEqual(stdout, prompted(self.source) + b"\n" + ANNOUNCEMENT +
                                 success(self.source + ".qvl") + PAUSE)


if __name__ == "__main__":
    unittest.main()
