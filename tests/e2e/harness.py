"""Shared helpers for the end-to-end tests of the quorvel executable.

The tests run the real program as a user would: a file in a temporary
folder, the password on standard input, the console output compared with the
exact texts, and the output file compared with an independent computation of
the format (Python's own MD5 and exclusive-or).

Environment:
  QUORVEL          path of the executable under test (required)
  QUORVEL_WRAPPER  a command to run it through, e.g. "wine" (optional)

A Windows executable (name ending in .exe, run through wine) is given its
paths in Windows form, and its console output is checked for CR LF line ends
before it is compared with the same texts as on Linux. With the password
from a pipe it must not pause: the command interpreter's pause text never
shows.
"""

import hashlib
import os
import re
import shlex
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

EXECUTABLE = os.environ.get("QUORVEL", "")
WRAPPER = shlex.split(os.environ.get("QUORVEL_WRAPPER", ""))

WINDOWS = EXECUTABLE.lower().endswith(".exe")
# The command interpreter's PAUSE, as cmd.exe and wine's cmd show it.
PAUSE_TEXT = re.compile(rb"Press any key to continue")

# The window that every file streams through (src/transform/data_window.h).
WINDOW = 4 << 20
# The sizes where the format's tests look for faults: none and one byte, a
# disk block and either side of it (where direct writes end), and the
# window and either side of it.
BOUNDARY_SIZES = (0, 1, 4095, 4096, 4097, WINDOW - 1, WINDOW, WINDOW + 1)
# A sparse input (cheap to make) whose output takes long enough to write,
# a second or more, that a test can act on the program while it writes.
LONG_RUN_SIZE = 800 << 20
CHUNK = 1 << 20  # a multiple of the key length, so chunks start at key index 0

# The program's texts, written out here on their own so that a change to the
# program's copy shows up as a failure.
BANNER = b"\t\t\t\tQuorvel\n"
USAGE = (BANNER + b"\nDrag the file in to this app(.exe) to encrypt or decrypt."
         b"\nClose this program and try again.\n"
         b"\t\t\tor\n"
         b"Run like this \"quorvel.exe filename\" in cmd Prompt.\n")
CANNOT_OPEN_INPUT = b"Unable to open a file."
CANNOT_OPEN_OUTPUT = b"Unable to open a file to Write"
CANNOT_WRITE = b"Unable to write a file."
CANNOT_READ = b"Unable to read a file."
CANNOT_READ_PASSWORD = b"Unable to read the password."
ANNOUNCEMENT = b"\nEncrypting or Decrypting......\n"
PROMPT = b"Enter Password(0-20):"
# The program's own pause, where no command interpreter shows one.
PAUSE = b"Press any key to continue . . . "
# What an existing output holds before a run that must leave it as it is.
EXISTING = b"the only copy of an earlier output"


def signals_at_their_defaults():
    """A parent may leave signals ignored, and the program keeps them so (a
    background job ignores SIGINT and SIGQUIT, nohup SIGHUP). The tests send
    signals and expect their default, so they put every one back, however
    the suite was started; Python itself ignores SIGPIPE and SIGXFSZ, which
    subprocess gives every child at their defaults."""
    for number in signal.valid_signals():
        if number in (signal.SIGKILL, signal.SIGSTOP, signal.SIGPIPE, signal.SIGXFSZ):
            continue
        try:
            if signal.getsignal(number) == signal.SIG_IGN:
                signal.signal(number, signal.SIG_DFL)
        except (OSError, ValueError):
            pass  # not one this system lets be set


signals_at_their_defaults()


def as_argument(path):
    """A path as the program is given it: under wine an absolute path names
    the Linux root through drive Z:."""
    path = os.fsdecode(path)
    if WINDOWS and path.startswith("/"):
        return "Z:" + path.replace("/", "\\")
    return path


def prompted(input_path):
    """What the program shows up to and including the password prompt."""
    return (BANNER + b"\nFile to Crypt:" + os.fsencode(as_argument(input_path)) + b"\n\n" +
            PROMPT)


def dialogue(input_path):
    """What the program shows up to and including the announcement."""
    return prompted(input_path) + ANNOUNCEMENT


def success(output_path):
    return (b"\nSuccessed.\n\nEncrpted or Decrypted to:" + os.fsencode(as_argument(output_path)) +
            b"\n\n\nNote:During decryption,If password is wrong file will be croupted.\n")


def key_text(password):
    return hashlib.md5(password).hexdigest().encode("ascii")


def transformed(data, password, start=0):
    """The format's rule: byte k XOR key character k mod 32, `start` being
    the offset of data[0] in the file."""
    key = key_text(password)
    shift = start % 32
    key = key[shift:] + key[:shift]
    stream = (key * (len(data) // 32 + 1))[:len(data)]
    return (int.from_bytes(data, "little") ^
            int.from_bytes(stream, "little")).to_bytes(len(data), "little")


def command(*args):
    return WRAPPER + [EXECUTABLE, *[as_argument(arg) for arg in args]]


def console_text(stdout):
    """The program's standard output in Linux form: on Windows every line
    must end with CR LF, and no pause may follow when standard input is not
    a console."""
    if not WINDOWS:
        return stdout
    if PAUSE_TEXT.search(stdout):
        raise AssertionError(f"a pause without a console in {stdout!r}")
    if re.search(rb"(?<!\r)\n", stdout):
        raise AssertionError(f"a line end without CR in {stdout!r}")
    return stdout.replace(b"\r\n", b"\n")


def run(args, password=b"", cwd=None, **kwargs):
    """Runs the program with `password` on standard input."""
    result = subprocess.run(command(*args), input=password, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, cwd=cwd, timeout=600, check=False,
                            **kwargs)
    result.stdout = console_text(result.stdout)
    return result


def posix_only(test):
    """For behaviour that only POSIX systems can show: signals, file-size
    limits, permission bits, users, named pipes."""
    return unittest.skipIf(WINDOWS, "shows POSIX behaviour")(test)


def write_file(path, data):
    with open(path, "wb") as file:
        file.write(data)


def read_file(path):
    with open(path, "rb") as file:
        return file.read()


def write_random_file(path, size, seed):
    """A file of `size` pseudo-random bytes, written a chunk at a time."""
    state = hashlib.sha256(str(seed).encode()).digest()
    block = hashlib.shake_256(state).digest(CHUNK)
    with open(path, "wb") as file:
        left, index = size, 0
        while left > 0:
            piece = block[:min(left, CHUNK)]
            # Each chunk differs from the last, so misplaced chunks show.
            file.write(index.to_bytes(8, "little") + piece[8:] if len(piece) >= 8 else piece)
            left -= len(piece)
            index += 1


def assert_file_transformed(test, source_path, output_path, password):
    """Checks output = the format applied to source, a chunk at a time."""
    test.assertEqual(os.path.getsize(output_path), os.path.getsize(source_path))
    with open(source_path, "rb") as source, open(output_path, "rb") as output:
        offset = 0
        while True:
            plain = source.read(CHUNK)
            if not plain:
                break
            if output.read(len(plain)) != transformed(plain, password, offset):
                test.fail(f"output differs from the format within bytes {offset} to "
                          f"{offset + len(plain) - 1}")
            offset += len(plain)


def temporary_output(pid, folder):
    """The descriptor path (/proc/PID/fd/N) of the temporary output that the
    process `pid` has open in `folder`, or None: an unnamed file, which /proc
    shows as "(deleted)", or a named `.NAME.part-` one where the file system
    allows no unnamed files."""
    descriptors = f"/proc/{pid}/fd"
    try:
        entries = os.listdir(descriptors)
    except FileNotFoundError:
        return None
    prefix = os.path.realpath(folder) + "/"
    for entry in entries:
        try:
            target = os.readlink(os.path.join(descriptors, entry))
        except OSError:
            continue
        if not target.startswith(prefix) or "/" in target[len(prefix):]:
            continue
        if target.endswith(" (deleted)") or ".part-" in target[len(prefix):]:
            return os.path.join(descriptors, entry)
    return None


def wait_for_temporary_output(test, process, folder, seconds=60):
    """Waits until `process` writes its temporary output in `folder`, and
    returns its descriptor path (see temporary_output)."""
    deadline = time.monotonic() + seconds
    while True:
        test.assertIsNone(process.poll(), "finished before its output appeared")
        test.assertLess(time.monotonic(), deadline)
        found = temporary_output(process.pid, folder)
        if found is not None:
            return found
        # Under wine the descriptors are the wine server's to show.
        named = [name for name in os.listdir(folder) if ".part-" in name]
        if named:
            return os.path.join(folder, named[0])
        time.sleep(0.001)


class FolderTest(unittest.TestCase):
    """Each test gets a fresh folder, removed afterwards."""

    def setUp(self):
        if not EXECUTABLE:
            self.skipTest("QUORVEL is not set")
        self.folder = tempfile.mkdtemp(prefix="quorvel-e2e-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.folder, name)

    def assert_folder_holds(self, *names):
        """Exactly these files and no leftover temporary file."""
        self.assertEqual(sorted(os.listdir(self.folder)), sorted(names))
