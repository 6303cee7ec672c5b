"""The processed-file format and the naming rule, end to end."""

import os
import shutil
import unittest

from harness import (BOUNDARY_SIZES, WINDOW, WINDOWS, FolderTest, assert_file_transformed,
                     dialogue, key_text, read_file, run, success, transformed, write_file,
                     write_random_file)


class SmallFiles(FolderTest):

    def test_output_bytes_follow_the_format(self):
        cases = {
            "empty": b"",
            "one byte": b"\x00",
            "31 bytes": bytes(31),
            "32 bytes": bytes(32),
            "33 bytes": bytes(33),
            "64 zero bytes": bytes(64),
            "every byte value": bytes(range(256)) * 3,
            "line ends untranslated": b"a\r\nb\nc\rd\x1a\x00",
        }
        for what, data in cases.items():
            with self.subTest(what):
                source = self.path("input.bin")
                write_file(source, data)
                result = run([source], password=b"secret\n")
                self.assertEqual(result.stdout, dialogue(source) + success(source + ".qvl"))
                self.assertEqual(read_file(source + ".qvl"), transformed(data, b"secret"))
                self.assertEqual(read_file(source), data)
        # Zero bytes come out as the key text itself.
        write_file(source, bytes(64))
        run([source], password=b"secret\n")
        self.assertEqual(read_file(source + ".qvl"), key_text(b"secret") * 2)

    def test_a_round_trip_restores_the_file_under_its_first_name(self):
        source = self.path("report.txt")
        write_random_file(source, 1 << 20, seed=1)
        original = read_file(source)
        run([source], password=b"pw\n")
        os.remove(source)
        result = run([source + ".qvl"], password=b"pw\n")
        self.assertEqual(result.stdout, dialogue(source + ".qvl") + success(source))
        self.assertEqual(read_file(source), original)
        self.assert_folder_holds("report.txt", "report.txt.qvl")

    def test_a_wrong_password_changes_exactly_the_bytes_where_the_keys_differ(self):
        source = self.path("doc.txt")
        data = bytes(range(256)) * 8
        write_file(source, data)
        run([source], password=b"right\n")
        os.remove(source)
        result = run([source + ".qvl"], password=b"wrong\n")
        self.assertEqual(result.stdout, dialogue(source + ".qvl") + success(source))
        garbled = read_file(source)
        self.assertEqual(len(garbled), len(data))
        right, wrong = key_text(b"right"), key_text(b"wrong")
        for offset, (got, was) in enumerate(zip(garbled, data)):
            self.assertEqual(got != was, right[offset % 32] != wrong[offset % 32], offset)

    def test_the_name_decides_the_direction(self):
        cases = [
            ("plain.txt", "plain.txt.qvl"),
            ("a.qvl.qvl", "a.qvl"),
            ("x.qvlx", "x"),
            ("X.QVL", "X.QVL.qvl"),
            ("name with spaces 'and' quotes", "name with spaces 'and' quotes.qvl"),
            ("-leading-dash", "-leading-dash.qvl"),
        ]
        if not WINDOWS:  # none is a valid Windows file name
            cases.append(("not\xffutf8\n.qvl", "not\xffutf8\n"))
            cases.append(('double "quotes"', 'double "quotes".qvl'))
        for name, output_name in cases:
            with self.subTest(name):
                source = os.path.join(os.fsencode(self.folder), name.encode("latin-1"))
                write_file(source, b"data")
                result = run([source], password=b"k\n")
                output = os.path.join(os.fsencode(self.folder), output_name.encode("latin-1"))
                self.assertEqual(result.stdout, dialogue(os.fsdecode(source)) +
                                 success(os.fsdecode(output)))
                self.assertEqual(read_file(output), transformed(b"data", b"k"))
                os.remove(source)
                os.remove(output)

    def test_a_name_outside_any_ansi_code_page(self):
        source = self.path("r\u00e9sum\u00e9 \u5c65\u6b74.txt")
        write_file(source, b"curriculum vitae")
        result = run([source], password=b"k\n")
        self.assertEqual(result.stdout, dialogue(source) + success(source + ".qvl"))
        self.assertEqual(read_file(source + ".qvl"), transformed(b"curriculum vitae", b"k"))

    def test_a_cut_in_a_folder_name_writes_beside_that_folder(self):
        os.mkdir(self.path("old.qvl"))
        source = self.path("old.qvl/notes.txt")
        write_file(source, b"inside")
        result = run([source], password=b"k\n")
        self.assertEqual(result.stdout, dialogue(source) + success(self.path("old")))
        self.assertEqual(read_file(self.path("old")), transformed(b"inside", b"k"))

    def test_an_existing_output_is_replaced_not_extended(self):
        source = self.path("short.txt")
        write_file(source, b"new")
        write_file(source + ".qvl", b"a much longer file that was there before")
        run([source], password=b"k\n")
        self.assertEqual(read_file(source + ".qvl"), transformed(b"new", b"k"))


class LargeFiles(FolderTest):
    """Around the sizes of a disk block and of the window, and past it."""

    def test_sizes_at_the_block_and_window_boundaries_follow_the_format_and_round_trip(self):
        for size in (*BOUNDARY_SIZES, 2 * WINDOW + 1):
            with self.subTest(size=size):
                source = self.path("big.bin")
                write_random_file(source, size, seed=size)
                # An existing, longer output is replaced, not extended.
                with open(source + ".qvl", "wb") as stale:
                    stale.truncate(size + 4096)
                result = run([source], password=b"large\n")
                self.assertEqual(result.stdout, dialogue(source) + success(source + ".qvl"))
                assert_file_transformed(self, source, source + ".qvl", b"large")

                restored = self.path("big.bin")
                shutil.move(source, self.path("original.bin"))
                run([source + ".qvl"], password=b"large\n")
                with open(restored, "rb") as got, open(self.path("original.bin"), "rb") as was:
                    while True:
                        chunk = was.read(1 << 24)
                        self.assertEqual(got.read(1 << 24), chunk)
                        if not chunk:
                            break
                for name in os.listdir(self.folder):
                    os.remove(self.path(name))

    def test_an_input_past_4_gib_keeps_64_bit_offsets(self):
        size = (1 << 32) + WINDOW // 2 + 7
        free = shutil.disk_usage(self.folder).free
        if free < size + (1 << 30):
            self.skipTest(f"needs {size + (1 << 30)} free bytes for the output, has {free}")
        source = self.path("huge.bin")
        marks = {0: b"start", (1 << 32) - 3: b"around 4 GiB", size - 10: b"last bytes"}
        with open(source, "wb") as file:
            file.truncate(size)  # sparse: only the marks take disk space
            for offset, mark in marks.items():
                file.seek(offset)
                file.write(mark)
        result = run([source], password=b"huge\n")
        self.assertEqual(result.stdout, dialogue(source) + success(source + ".qvl"))
        self.assertEqual(os.path.getsize(source + ".qvl"), size)
        with open(source, "rb") as plain, open(source + ".qvl", "rb") as output:
            for offset in [*marks, (1 << 32) - 64, 1000 * WINDOW + 5, size - 100]:
                plain.seek(offset)
                output.seek(offset)
                expected = transformed(plain.read(100), b"huge", offset)
                self.assertEqual(output.read(100), expected, offset)


if __name__ == "__main__":
    unittest.main()
