"""The frame of a run: usage screen, opening the input, the dialogue."""

import os
import stat
import subprocess
import termios
import time
import unittest

from harness import (ANNOUNCEMENT, CANNOT_OPEN_INPUT, CANNOT_READ_PASSWORD, USAGE, WINDOWS,
                     FolderTest, command, console_text, dialogue, key_text, posix_only, prompted,
                     read_file, run, success, transformed, write_file)


class UsageAndOpening(FolderTest):

    def test_without_an_argument_shows_the_usage_screen(self):
        result = run([], cwd=self.folder)
        self.assertEqual(result.stdout, USAGE)
        self.assertEqual(result.returncode, 1)
        self.assert_folder_holds()

    def test_an_input_that_cannot_be_opened_is_reported_before_any_password(self):
        cases = {
            "missing file": self.path("missing.txt"),
            "folder": self.folder,
            "empty path": "",
        }
        if not WINDOWS:
            os.mkfifo(self.path("pipe"))
            cases["named pipe"] = self.path("pipe")
        for what, path in cases.items():
            with self.subTest(what):
                result = run([path], password=b"pw\n")
                self.assertEqual(result.stdout, CANNOT_OPEN_INPUT)
                self.assertEqual(result.returncode, 1)
        self.assert_folder_holds(*(["pipe"] if not WINDOWS else []))


class NoPauseWithoutAConsole(FolderTest):
    """Only a person at a terminal or console is asked for a key at the end:
    a script whose pipe stays open after the password is not held, and no
    byte of what it sends later is taken."""

    def test_a_pipe_left_open_after_the_password_does_not_hold_the_run(self):
        cases = {"usage screen": [], "a run on a file": ["plain.txt"]}
        write_file(self.path("plain.txt"), b"plain bytes")
        for what, args in cases.items():
            with self.subTest(what):
                process = subprocess.Popen(command(*[self.path(a) for a in args]),
                                           stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                           stderr=subprocess.DEVNULL)
                with process:
                    if args:
                        process.stdin.write(b"pw\n")
                        process.stdin.flush()
                    try:
                        process.wait(timeout=60)
                    except subprocess.TimeoutExpired:
                        process.kill()
                        self.fail("the run waited for a key on a pipe")
                    finally:
                        process.stdin.close()
                    stdout = process.stdout.read()
                expected = (USAGE if not args else
                            dialogue(self.path("plain.txt")) + success(self.path("plain.txt.qvl")))
                self.assertEqual(console_text(stdout), expected)
                self.assertEqual(process.returncode, 1)


class Dialogue(FolderTest):

    def test_the_dialogue_for_piped_passwords_with_either_line_end(self):
        for line_end in (b"\n", b"\r\n"):
            with self.subTest(line_end=line_end):
                source = self.path("notes.txt")
                write_file(source, b"plain text\n")
                result = run([source], password=b"pass word" + line_end)
                self.assertEqual(result.stdout,
                                 dialogue(source) + success(source + ".qvl"))
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.returncode, 1)
                self.assertEqual(read_file(source + ".qvl"),
                                 transformed(b"plain text\n", b"pass word"))

    def test_the_password_is_the_whole_line_and_nothing_else(self):
        source = self.path("data.bin")
        write_file(source, bytes(range(256)))
        long_password = b"0123456789abcdefghijKLMN"  # past the "(0-20)" of the prompt
        cases = [
            (b"", b""),                         # standard input already at its end
            (b"\n", b""),                       # an empty line
            (b"  spaced\t\n", b"  spaced\t"),   # nothing is trimmed
            (long_password + b"\n", long_password),
            (b"last line without end", b"last line without end"),
            (b"caf\xc3\xa9 \x00 \xff\n", b"caf\xc3\xa9 \x00 \xff"),
            (b"first\nsecond\n", b"first"),
        ]
        for typed, password in cases:
            with self.subTest(typed=typed):
                result = run([source], password=typed)
                self.assertEqual(result.stdout, dialogue(source) + success(source + ".qvl"))
                self.assertEqual(read_file(source + ".qvl"),
                                 transformed(bytes(range(256)), password))
        self.assertNotEqual(key_text(long_password), key_text(long_password[:20]))

    @posix_only
    def test_closed_or_empty_standard_input_gives_the_empty_password(self):
        source = self.path("data.txt")
        write_file(source, b"contents that must not become the password\n")
        for what, setup in {"closed": lambda: os.close(0), "empty": None}.items():
            with self.subTest(what):
                result = subprocess.run(command(source), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, preexec_fn=setup, check=False)
                self.assertEqual(result.stdout, dialogue(source) + success(source + ".qvl"))
                self.assertEqual(read_file(source + ".qvl"),
                                 transformed(read_file(source), b""))

    def test_a_password_of_one_mebibyte(self):
        source = self.path("data.txt")
        write_file(source, b"data")
        password = bytes(range(1, 256)).replace(b"\n", b"") * 4200
        result = run([source], password=password[:1 << 20] + b"\n")
        self.assertEqual(result.stdout, dialogue(source) + success(source + ".qvl"))
        self.assertEqual(read_file(source + ".qvl"), transformed(b"data", password[:1 << 20]))

    def test_a_path_of_4000_bytes(self):
        folder = self.folder
        while len(folder) + 101 <= 3849:  # leaves 150 to 250 bytes for the name
            folder = os.path.join(folder, "d" * 100)
        os.makedirs(folder)
        source = os.path.join(folder, "f" * (4000 - len(folder) - 1))
        self.assertEqual(len(source), 4000)
        write_file(source, b"deep")
        result = run([source], password=b"k\n")
        self.assertEqual(result.stdout, dialogue(source) + success(source + ".qvl"))
        self.assertEqual(read_file(source + ".qvl"), transformed(b"deep", b"k"))

    def test_only_the_first_argument_is_used(self):
        source = self.path("a.txt")
        write_file(source, b"abc")
        result = run([source, self.path("b.txt"), "--help"], password=b"k\n")
        self.assertEqual(result.stdout, dialogue(source) + success(source + ".qvl"))
        self.assert_folder_holds("a.txt", "a.txt.qvl")

    def test_a_read_only_input_is_processed_and_left_unchanged(self):
        source = self.path("locked.txt")
        write_file(source, b"read only")
        os.chmod(source, stat.S_IRUSR | stat.S_IRGRP)
        result = run([source], password=b"k\n")
        self.assertEqual(result.stdout, dialogue(source) + success(source + ".qvl"))
        self.assertEqual(read_file(source), b"read only")
        self.assertEqual(stat.S_IMODE(os.stat(source).st_mode), 0o440)


class UnreadableStandardInput(FolderTest):
    """A password that cannot be read is not the empty password."""

    def test_a_read_error_is_reported_after_the_prompt_and_nothing_is_written(self):
        source = self.path("data.txt")
        write_file(source, b"plain")
        write_file(source + ".qvl", b"earlier output")
        os.mkdir(self.path("folder"))
        sources = {
            "a folder": lambda: os.open(self.path("folder"), os.O_RDONLY),
            "open for writing only": lambda: os.open(self.path("w"), os.O_WRONLY | os.O_CREAT),
            # what nohup gives a program whose standard input was a terminal
            "nohup's input": lambda: os.open(os.devnull, os.O_WRONLY),
        }
        for what, opened in sources.items():
            with self.subTest(what):
                descriptor = opened()
                try:
                    result = subprocess.run(command(source), stdin=descriptor,
                                            stdout=subprocess.PIPE, check=False, timeout=60)
                finally:
                    os.close(descriptor)
                self.assertEqual(console_text(result.stdout),
                                 prompted(source) + CANNOT_READ_PASSWORD)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(read_file(source + ".qvl"), b"earlier output")
        self.assert_folder_holds("data.txt", "data.txt.qvl", "folder", "w")

    def test_a_non_blocking_pipe_is_waited_on(self):
        source = self.path("data.txt")
        write_file(source, b"plain")
        reading, writing = os.pipe()
        os.set_blocking(reading, False)
        with subprocess.Popen(command(source), stdin=reading, stdout=subprocess.PIPE) as process:
            os.close(reading)
            time.sleep(0.5)
            try:
                os.write(writing, b"late\n")
            except BrokenPipeError:
                self.fail("the run did not wait for the password")
            finally:
                os.close(writing)
            stdout = process.stdout.read()
        self.assertEqual(console_text(stdout), dialogue(source) + success(source + ".qvl"))
        self.assertEqual(read_file(source + ".qvl"), transformed(b"plain", b"late"))

    @posix_only
    def test_a_non_blocking_terminal_is_waited_on_at_the_prompt_and_at_the_pause(self):
        source = self.path("data.txt")
        write_file(source, b"plain")
        controller, terminal = os.openpty()
        self.addCleanup(os.close, controller)
        self.addCleanup(os.close, terminal)
        os.set_blocking(terminal, False)

        def wait_for_flags(cleared, process):
            deadline = time.monotonic() + 60
            while termios.tcgetattr(terminal)[3] & cleared:
                self.assertIsNone(process.poll(), "the run did not wait")
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.01)

        with subprocess.Popen(command(source), stdin=terminal, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL) as process:
            try:
                wait_for_flags(termios.ECHO, process)
                time.sleep(0.3)
                os.write(controller, b"late\n")
                wait_for_flags(termios.ICANON, process)
                time.sleep(0.3)
                self.assertIsNone(process.poll(), "the pause did not wait")
                os.write(controller, b"x")
                stdout = process.stdout.read()
            finally:
                process.kill()
        self.assertEqual(stdout, prompted(source) + b"\n" + ANNOUNCEMENT +
                         success(source + ".qvl") + b"Press any key to continue . . . \n")
        self.assertEqual(read_file(source + ".qvl"), transformed(b"plain", b"late"))

if __name__ == "__main__":
    unittest.main()
