#!/usr/bin/env python3
"""Times quorvel against a plain copy and other file tools, whole process.

Makes its inputs in a temporary folder, runs every command on each input in
alternation (one warm-up round first, so the page cache is warm), and prints
one table: median wall and CPU time (user + system), their ratios to
`dd bs=1M conv=fdatasync` on the same input (the same bytes written and
waited for, as quorvel must), and peak resident memory. Below each size's
table, quorvel's ratios to each peer that runs a real cipher.

  bench/compare.py [--quorvel PATH] [--runs N] [--sizes 1K,100M,1G] [--folder DIR]

The peers (dd, cat, openssl, age, GNU time) come with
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


def measure(argv, stdin_bytes, report):
    """Wall seconds, CPU seconds and peak RSS in MiB of one run. GNU time
    reports the peak (a child forked from this large Python process would
    count Python's memory as its own); the times come from wait4, which has a
    finer resolution than GNU time's hundredths."""
    # The peers that do not flush leave their writes for the kernel to do
    # later: done now, so that no run pays for the one before it.
    os.sync()
    started = time.perf_counter()
    process = subprocess.Popen(["/usr/bin/time", "-o", report, "-f", "%M %x", *argv],
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    process.stdin.write(stdin_bytes)
    process.stdin.close()
    _, _, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - started
    with open(report, encoding="ascii") as file:
        peak_kib, status = file.read().split()[-2:]
    if int(status) not in (0, 1):  # quorvel exits with 1 on every path
        raise SystemExit(f"{argv[0]} failed with status {status}")
    return wall, usage.ru_utime + usage.ru_stime, int(peak_kib) / 1024


def commands(quorvel, source, folder):
    out = os.path.join(folder, "out.bin")
    table = {
        "quorvel": ([quorvel, source], b"benchmark password\n"),
        "dd bs=1M": (["dd", f"if={source}", f"of={out}", "bs=1M", "status=none"], b""),
        "dd bs=1M conv=fdatasync": (["dd", f"if={source}", f"of={out}", "bs=1M",
                                     "conv=fdatasync", "status=none"], b""),
        "cat": (["sh", "-c", f'exec cat "$0" > "{out}"', source], b""),
        "openssl aes-128-ctr": (["openssl", "enc", "-aes-128-ctr", "-K", "00" * 16,
                                 "-iv", "00" * 16, "-in", source, "-out", out], b""),
    }
    key = subprocess.run(["age-keygen"], capture_output=True, text=True, check=True)
    recipient = [line.split(": ")[1] for line in key.stderr.splitlines()
                 if line.startswith("Public key")][0]
    table["age -r"] = (["age", "-r", recipient, "-o", out, source], b"")
    return table


DURABLE = "dd bs=1M conv=fdatasync"
CIPHERS = ("age -r", "openssl aes-128-ctr")


def ratio(value, base):
    return f"{value / base:8.2f}" if base > 0 else f"{'-':>8}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--quorvel", default=os.path.join(root, "build/release/src/quorvel"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--sizes", default="1K,100M,1G")
    parser.add_argument("--folder", default=None, help="where the inputs go (not a tmpfs)")
    args = parser.parse_args()

    for tool in ("dd", "cat", "openssl", "age", "age-keygen", "/usr/bin/time"):
        if not shutil.which(tool):
            raise SystemExit(f"{tool} is needed: scripts/install-deps.sh bench installs it")
    folder = tempfile.mkdtemp(prefix="quorvel-bench-", dir=args.folder or root)
    try:
        print(f"{'input':>6} {'command':<24} {'wall s':>9} {'cpu s':>9} "
              f"{'wall/dds':>8} {'cpu/dds':>8} {'peak MiB':>9}")
        for size_text in args.sizes.split(","):
            source = os.path.join(folder, "input.bin")
            make_input(source, parse_size(size_text))
            table = commands(os.path.abspath(args.quorvel), source, folder)
            samples = {name: [] for name in table}
            for round_number in range(args.runs + 1):
                for name, (argv, stdin_bytes) in table.items():
                    result = measure(argv, stdin_bytes, os.path.join(folder, "time.txt"))
                    if round_number > 0:  # the first round only warms the cache
                        samples[name].append(result)
            medians = {name: [statistics.median(column) for column in zip(*runs)]
                       for name, runs in samples.items()}
            dd_wall, dd_cpu, _ = medians[DURABLE]
            for name, (wall, cpu, peak) in medians.items():
                print(f"{size_text:>6} {name:<24} {wall:9.4f} {cpu:9.4f} "
                      f"{ratio(wall, dd_wall)} {ratio(cpu, dd_cpu)} {peak:9.1f}")
            ours_wall, ours_cpu, _ = medians["quorvel"]
            for peer in CIPHERS:
                peer_wall, peer_cpu, _ = medians[peer]
                print(f"{size_text:>6} quorvel / {peer:<24} wall {ratio(ours_wall, peer_wall)}"
                      f"   cpu {ratio(ours_cpu, peer_cpu)}")
            os.remove(source)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
