#!/usr/bin/env python3
"""Times quorvel against the durable limit, a plain copy and other file tools,
whole process.

Makes its inputs in a temporary folder, runs every command on each input in
alternation (one warm-up round first, so the page cache is warm), and prints
one table: median wall and CPU time (user + system), the wall time's ratios
to the reference writer (bench/reference_writer.cpp: the same bytes written
durably by the same protocol, and nothing else: the disk's limit for this
job) and to `dd bs=1M conv=fdatasync`, the share of the run's wall time in
which the folder's disk was idle (io_ticks in /proc/diskstats), and peak
resident memory. Below each size's table, quorvel's ratios to each peer that
runs a real cipher.

  bench/compare.py [--quorvel PATH] [--reference PATH] [--runs N]
                   [--sizes 1K,100M,1G] [--folder DIR] [--cold] [--peers all|limits]

--folder on a tmpfs (/dev/shm) leaves the disk out: compare with `cp`.
--cold drops the input from the page cache before each run
(POSIX_FADV_DONTNEED on the clean file), so every run reads it from the disk.
--peers limits runs only quorvel, the reference writer, dd with
conv=fdatasync and cp.

The peers (dd, cp, cat, openssl, age, GNU time) come with
scripts/install-deps.sh bench.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

UNITS = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}


def parse_size(text):
    return int(text[:-1]) * UNITS[text[-1]] if text[-1] in UNITS else int(text)


def make_input(path, size):
    with open(path, "wb") as file:
        left = size
        while left > 0:
            chunk = os.urandom(min(left, 1 << 24))
            file.write(chunk)
            left -= len(chunk)


def disk_of(folder):
    """The /proc/diskstats name of the block device holding `folder`, or None
    (a tmpfs has none)."""
    device = os.stat(folder).st_dev
    link = f"/sys/dev/block/{os.major(device)}:{os.minor(device)}"
    return os.path.basename(os.path.realpath(link)) if os.path.exists(link) else None


def io_ticks(disk):
    """Milliseconds in which the disk had at least one request in flight."""
    if disk is None:
        return None
    with open("/proc/diskstats", encoding="ascii") as file:
        for line in file:
            fields = line.split()
            if fields[2] == disk:
                return int(fields[12])
    return None


def drop_from_cache(path):
    descriptor = os.open(path, os.O_RDONLY)
    try:
        os.posix_fadvise(descriptor, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(descriptor)


def measure(argv, stdin_bytes, report, disk=None, cold=None):
    """Wall seconds, CPU seconds and peak RSS in MiB of one run. GNU time
    reports the peak (a child forked from this large Python process would
    count Python's memory as its own); the times come from wait4, which has a
    finer resolution than GNU time's hundredths."""
    # The peers that do not flush leave their writes for the kernel to do
    # later: done now, so that no run pays for the one before it.
    os.sync()
    if cold:
        drop_from_cache(cold)
    ticks = io_ticks(disk)
    started = time.perf_counter()
    process = subprocess.Popen(["/usr/bin/time", "-o", report, "-f", "%M %x", *argv],
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    process.stdin.write(stdin_bytes)
    process.stdin.close()
    _, _, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - started
    busy = None if ticks is None else (io_ticks(disk) - ticks) / 1000
    idle = None if busy is None else max(0.0, 1 - busy / wall)
    with open(report, encoding="ascii") as file:
        peak_kib, status = file.read().split()[-2:]
    if int(status) not in (0, 1):  # quorvel exits with 1 on every path
        raise SystemExit(f"{argv[0]} failed with status {status}")
    return wall, usage.ru_utime + usage.ru_stime, idle, int(peak_kib) / 1024


def commands(quorvel, reference, source, folder, peers):
    out = os.path.join(folder, "out.bin")
    size = str(os.path.getsize(source))
    table = {
        "quorvel": ([quorvel, source], b"benchmark password\n"),
        REFERENCE: ([reference, out, size], b""),
        DURABLE: (["dd", f"if={source}", f"of={out}", "bs=1M", "conv=fdatasync",
                   "status=none"], b""),
        "cp": (["cp", source, out], b""),
    }
    if peers == "limits":
        return table
    table.update({
        "dd bs=1M": (["dd", f"if={source}", f"of={out}", "bs=1M", "status=none"], b""),
        "cat": (["sh", "-c", f'exec cat "$0" > "{out}"', source], b""),
        "openssl aes-128-ctr": (["openssl", "enc", "-aes-128-ctr", "-K", "00" * 16,
                                 "-iv", "00" * 16, "-in", source, "-out", out], b""),
    })
    key = subprocess.run(["age-keygen"], capture_output=True, text=True, check=True)
    recipient = [line.split(": ")[1] for line in key.stderr.splitlines()
                 if line.startswith("Public key")][0]
    table["age -r"] = (["age", "-r", recipient, "-o", out, source], b"")
    return table


DURABLE = "dd bs=1M conv=fdatasync"
REFERENCE = "reference writer"
CIPHERS = ("age -r", "openssl aes-128-ctr")


def ratio(value, base):
    return f"{value / base:8.2f}" if base > 0 else f"{'-':>8}"


def percent(share):
    return f"{100 * share:6.1f}" if share is not None else f"{'-':>6}"


def median_of(values):
    present = [value for value in values if value is not None]
    return statistics.median(present) if present else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--quorvel", default=os.path.join(root, "build/release/src/quorvel"))
    parser.add_argument("--reference",
                        default=os.path.join(root, "build/release/bench/quorvel_reference_writer"))
    parser.add_argument("--cold", action="store_true", help="read every input from the disk")
    parser.add_argument("--peers", choices=("all", "limits"), default="all")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--sizes", default="1K,100M,1G")
    parser.add_argument("--folder", default=None, help="where the inputs go (not a tmpfs)")
    args = parser.parse_args()

    tools = ["dd", "cp", "/usr/bin/time", args.reference]
    if args.peers == "all":
        tools += ["cat", "openssl", "age", "age-keygen"]
    for tool in tools:
        if not shutil.which(tool):
            raise SystemExit(f"{tool} is needed: scripts/install-deps.sh bench installs it")
    folder = tempfile.mkdtemp(prefix="quorvel-bench-", dir=args.folder or root)
    disk = disk_of(folder)
    try:
        where = f"disk {disk}" if disk else "no disk (tmpfs)"
        print(f"# {folder}: {where}; {'cold' if args.cold else 'warm'} input; "
              f"medians of {args.runs} runs")
        print(f"{'input':>6} {'command':<24} {'wall s':>9} {'cpu s':>9} "
              f"{'wall/ref':>8} {'wall/dds':>8} {'wall/cp':>8} {'idle %':>6} {'peak MiB':>9}")
        for size_text in args.sizes.split(","):
            source = os.path.join(folder, "input.bin")
            make_input(source, parse_size(size_text))
            table = commands(os.path.abspath(args.quorvel), os.path.abspath(args.reference),
                             source, folder, args.peers)
            samples = {name: [] for name in table}
            for round_number in range(args.runs + 1):
                for name, (argv, stdin_bytes) in table.items():
                    # The reference writer reads nothing: no input to drop.
                    cold = source if args.cold and name != REFERENCE else None
                    result = measure(argv, stdin_bytes, os.path.join(folder, "time.txt"), disk,
                                     cold)
                    if round_number > 0:  # the first round only warms the cache
                        samples[name].append(result)
            medians = {name: [median_of(column) for column in zip(*runs)]
                       for name, runs in samples.items()}
            ref_wall = medians[REFERENCE][0]
            dd_wall = medians[DURABLE][0]
            cp_wall = medians["cp"][0]
            for name, (wall, cpu, idle, peak) in medians.items():
                print(f"{size_text:>6} {name:<24} {wall:9.4f} {cpu:9.4f} "
                      f"{ratio(wall, ref_wall)} {ratio(wall, dd_wall)} {ratio(wall, cp_wall)} "
                      f"{percent(idle)} {peak:9.1f}")
            ours_wall, ours_cpu = medians["quorvel"][:2]
            if os.path.getsize(source) >= 1 << 20:
                per_gib = ours_cpu * (1 << 30) / os.path.getsize(source)
                print(f"{size_text:>6} quorvel cpu s per GiB {per_gib:9.4f}")
            for peer in CIPHERS if args.peers == "all" else ():
                peer_wall, peer_cpu = medians[peer][:2]
                print(f"{size_text:>6} quorvel / {peer:<24} wall {ratio(ours_wall, peer_wall)}"
                      f"   cpu {ratio(ours_cpu, peer_cpu)}")
            os.remove(source)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
