"""Every system call of a run, failed in turn.

A clean run is traced with strace; from the open of the input on, every call
the run makes on its files, its console and its folder is a place where
something can go wrong, and each occurrence of each such call becomes cases:
the call fails (EIO; ENOSPC, EDQUOT and EINTR for writes; EINTR for reads and
waits), the process is killed there (SIGKILL, SIGTERM), and, from a second
record of the reads and writes made through the C library, a read or write
moves fewer bytes than it asked for, or (on a thread other than the first,
which blocks SIGTERM) the process is sent SIGTERM just before it. The list comes from the trace, so a call
that the program starts to make is covered without anyone listing it.

Every case is judged by the same rules:
- the input keeps every byte;
- the output's name holds the old output (or nothing) or the complete new
  one, and nothing else is left in the folder (but after SIGKILL, which no
  program can clean up after);
- the success text appears only with the complete new output, and without
  it a failure text does, unless the process was killed or the console
  itself failed;
- the exit status is 1, or the signal's.

Calls are counted per thread, as strace counts them; threads are numbered in
the order they first appear in the trace. strace fails the Nth call in every
thread that makes N such calls, so where two threads make the same calls a
case fails both.
"""

import collections
import concurrent.futures
import hashlib
import os
import re
import shutil
import signal
import subprocess
import unittest

from harness import (CANNOT_OPEN_INPUT, CANNOT_OPEN_OUTPUT, CANNOT_READ, CANNOT_READ_PASSWORD,
                     CANNOT_WRITE, WINDOWS, FolderTest, command, read_file, success,
                     transformed, write_random_file)

PASSWORD = b"fault matrix\n"
# Three windows and a tail, so that every step of the streaming loop, and
# the unaligned end, happens more than once.
WINDOW = 4 << 20
INPUT_SIZE = 3 * WINDOW + 123
FAILURE_TEXTS = (CANNOT_OPEN_INPUT, CANNOT_OPEN_OUTPUT, CANNOT_READ, CANNOT_READ_PASSWORD,
                 CANNOT_WRITE)

WRITES = {"write", "pwrite64", "writev", "pwritev", "pwritev2"}
READS_AND_WAITS = {"read", "pread64", "readv", "preadv", "preadv2", "poll", "ppoll", "select",
                   "pselect6", "wait4", "waitid", "nanosleep", "clock_nanosleep", "futex"}
# Calls that name a file by its path rather than by a descriptor.
PATH_CALLS = {"open", "creat", "stat", "lstat", "access", "rename", "unlink", "link", "symlink",
              "readlink", "chmod", "chown", "lchown", "truncate", "mkdir", "rmdir", "statfs"}
# The process's own end, which has no failure to give.
ENDINGS = {"exit", "exit_group"}
DESCRIPTOR_RESULT = {"open", "openat", "openat2", "creat", "dup", "dup2", "dup3", "fcntl"}

TRACE_LINE = re.compile(r"^(\d+)\s+(\w+)\((.*)")
RESULT = re.compile(r"\)\s+=\s+(-?\d+)")

Case = collections.namedtuple("Case", "kind thread call number fd detail")


def strace():
    return shutil.which("strace")


def calls_in_trace(trace, input_path):
    """The run's calls on its files, console and folder from the input's open
    on, as (thread, call, number, first argument) with `number` counted per
    thread and call from the thread's start, as strace counts."""
    threads = {}
    counts = collections.Counter()
    descriptors = {"0", "1", "2"}
    opened_input = False
    found = []
    marker = f'"{input_path}"'
    for line in trace.splitlines():
        match = TRACE_LINE.match(line)
        if match is None:  # resumed calls, signals, exits
            continue
        pid, name, rest = match.groups()
        thread = threads.setdefault(pid, len(threads))
        counts[thread, name] += 1
        first = re.match(r"[^,)]*", rest).group(0).strip()
        if not opened_input and name in ("open", "openat") and marker in rest:
            opened_input = True
        result = RESULT.search(rest)
        if name in DESCRIPTOR_RESULT and result and int(result.group(1)) >= 0:
            descriptors.add(result.group(1))
        on_our_files = first in descriptors or first == "AT_FDCWD" or name in PATH_CALLS
        if (opened_input or thread > 0) and on_our_files and name not in ENDINGS:
            found.append((thread, name, counts[thread, name], first))
    return found


def errors_for(call):
    errors = ["EIO"]
    if call in WRITES:
        errors += ["ENOSPC", "EDQUOT", "EINTR"]
    elif call in READS_AND_WAITS:
        errors.append("EINTR")
    return errors


@unittest.skipIf(WINDOWS, "strace and signals are POSIX")
@unittest.skipUnless(strace(), "strace is not installed")
@unittest.skipUnless(os.environ.get("QUORVEL_SHORT_IO"), "QUORVEL_SHORT_IO is not set")
class FaultMatrix(FolderTest):

    def setUp(self):
        super().setUp()
        self.source = os.path.join(self.folder, "source")
        write_random_file(self.source, INPUT_SIZE, seed=20)
        self.source_digest = hashlib.sha256(read_file(self.source)).digest()
        self.expected = hashlib.sha256(transformed(read_file(self.source), PASSWORD[:-1]))
        self.expected = self.expected.digest()
        self.runs = 0

    def prepare(self, folder, replacing):
        """A folder with the input, and for a replacing run an old output."""
        os.makedirs(folder)
        input_path = os.path.join(folder, "data.bin")
        shutil.copyfile(self.source, input_path)
        if replacing:
            with open(input_path + ".qvl", "wb") as old:
                old.write(b"the old output")
        return input_path

    def start(self, folder, prefix, env=None):
        input_path = os.path.join(folder, "data.bin")
        self.runs += 1
        return subprocess.run(prefix + command(input_path), input=PASSWORD,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                              check=False, env=env)

    def cases(self, replacing):
        folder = os.path.join(self.folder, f"trace-{replacing}")
        input_path = self.prepare(folder, replacing)
        trace_path = os.path.join(self.folder, f"trace-{replacing}.txt")
        clean = self.start(folder, [strace(), "-f", "-qq", "-o", trace_path])
        self.assertEqual(clean.stdout.count(b"Successed."), 1, clean.stdout)
        found = calls_in_trace(read_file(trace_path).decode("utf-8", "replace"), input_path)
        self.assertTrue(found, "the trace shows no call after the input's open")
        cases = []
        for thread, call, number, fd in found:
            for error in errors_for(call):
                cases.append(Case("error", thread, call, number, fd, error))
            # strace sends its signal to the thread that makes the call; a
            # thread other than the first blocks SIGTERM, which would then
            # never arrive. SIGTERM for those calls goes to the whole process
            # instead, from the preload library below.
            for kill in ("SIGKILL", "SIGTERM") if thread == 0 else ("SIGKILL",):
                cases.append(Case("kill", thread, call, number, fd, kill))

        shutil.rmtree(folder)
        self.prepare(folder, replacing)
        log_path = os.path.join(self.folder, f"io-{replacing}.txt")
        env = dict(os.environ, LD_PRELOAD=os.environ["QUORVEL_SHORT_IO"], QUORVEL_IO_LOG=log_path)
        recorded = self.start(folder, [], env)
        self.assertEqual(recorded.stdout.count(b"Successed."), 1, recorded.stdout)
        counts = collections.Counter()
        for line in read_file(log_path).decode().splitlines():
            thread, call, fd, length = line.split()
            counts[thread, call] += 1
            if int(length) > 1:
                cases.append(Case("short", int(thread), call, counts[thread, call], fd, length))
            if thread != "0":
                cases.append(Case("terminate", int(thread), call, counts[thread, call], fd,
                                  "SIGTERM"))
        return cases

    def run_case(self, case, replacing, index):
        folder = os.path.join(self.folder, f"case-{replacing}-{index}")
        input_path = self.prepare(folder, replacing)
        env = None
        prefix = []
        if case.kind in ("short", "terminate"):
            variable = "QUORVEL_IO_SHORT" if case.kind == "short" else "QUORVEL_IO_TERMINATE"
            env = dict(os.environ, LD_PRELOAD=os.environ["QUORVEL_SHORT_IO"],
                       **{variable: f"{case.call} {case.thread} {case.number}"})
        else:
            action = f"error={case.detail}" if case.kind == "error" else f"signal={case.detail}"
            prefix = [strace(), "-f", "-qq", "-o", "/dev/null", "-e", f"trace={case.call}",
                      "-e", f"inject={case.call}:{action}:when={case.number}"]
        result = self.start(folder, prefix, env)
        verdict = self.judge(case, result, folder, input_path, replacing)
        shutil.rmtree(folder, ignore_errors=True)
        return verdict

    def judge(self, case, result, folder, input_path, replacing):
        """What is wrong with the case's outcome, or None."""
        output_path = input_path + ".qvl"
        killed = case.kind in ("kill", "terminate")
        problems = []
        if hashlib.sha256(read_file(input_path)).digest() != self.source_digest:
            problems.append("the input changed")
        complete = False
        if os.path.exists(output_path):
            held = read_file(output_path)
            complete = hashlib.sha256(held).digest() == self.expected
            if not complete and not (replacing and held == b"the old output"):
                problems.append(f"the output holds {len(held)} bytes of neither version")
        elif replacing:
            problems.append("the old output is gone and no new one is there")
        left = sorted(set(os.listdir(folder)) - {"data.bin", "data.bin.qvl"})
        if left and not (killed and case.detail == "SIGKILL"):
            problems.append(f"left behind: {left}")
        said_success = b"Successed." in result.stdout
        if said_success and not complete:
            problems.append("the success text without the complete new output")
        console_failed = (case.kind == "error" and case.call in WRITES and
                          case.fd in ("1", "2") and case.detail != "EINTR")
        if not killed and not console_failed:
            if said_success and success(output_path) not in result.stdout:
                problems.append("a part of the success text is missing")
            if complete and not said_success:
                problems.append("the new output is in place and nothing said so")
            if not said_success and not any(text in result.stdout for text in FAILURE_TEXTS):
                problems.append("no success and no failure text")
        if killed and case.detail == "SIGTERM" and complete and not said_success:
            problems.append("ended by SIGTERM after the new output took its name, unannounced")
        statuses = {1}
        if killed:
            statuses.add(-getattr(signal, case.detail))
        if result.returncode not in statuses:
            problems.append(f"exit status {result.returncode}")
        if not problems:
            return None
        return f"{case}: {'; '.join(problems)}\n  stdout: {result.stdout[-300:]!r}"

    def check_all(self, replacing):
        cases = self.cases(replacing)
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            verdicts = list(pool.map(lambda item: self.run_case(item[1], replacing, item[0]),
                                     enumerate(cases)))
        faults = [verdict for verdict in verdicts if verdict is not None]
        kinds = collections.Counter(case.kind for case in cases)
        print(f"\n{'replacing' if replacing else 'new output'}: {len(cases)} cases "
              f"({dict(kinds)}), {len({(c.thread, c.call) for c in cases})} calls")
        self.assertEqual(faults, [], "\n".join(faults))

    def test_a_new_output(self):
        self.check_all(replacing=False)

    def test_replacing_an_output(self):
        self.check_all(replacing=True)


if __name__ == "__main__":
    unittest.main()
