"""The Linux desktop integration, as installed: the launcher and the file
type it opens, the file managers' actions, the AppStream data and the icons.
Each file is read the way its consumer reads it, and the desktop's own tools
(update-mime-database, update-desktop-database, gio, appstreamcli,
desktop-file-validate) have the last word.

  python3 desktop_test.py      with QUORVEL_BUILD naming the build folder
"""

import configparser
import os
import re
import shlex
import shutil
import struct
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

BUILD = os.environ.get("QUORVEL_BUILD", "")
SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TYPE = "application/x-quorvel"
# The same words as the Windows context-menu verb, which the test reads from
# the installer's source.
LABEL = "Encrypt or decrypt with quorvel"
# A path that needs quoting, to see what the program is really given.
AWKWARD_PATH = "/tmp/my files/it's \"report\".txt"


def key_file(path):
    """A desktop-entry style key file, strictly: no key outside a group, no
    group or key twice, case kept."""
    parser = configparser.ConfigParser(delimiters=("=",), comment_prefixes=("#",),
                                       interpolation=None, strict=True,
                                       empty_lines_in_values=False, default_section="\0")
    parser.optionxform = str
    with open(path, encoding="utf-8") as file:
        parser.read_file(file)
    return parser


def items(value):
    """A list value: items separated and ended by semicolons."""
    assert value.endswith(";"), f"list not ended by a semicolon: {value!r}"
    return value[:-1].split(";")


def command(exec_line, code, path):
    """The argument vector of an Exec line with the field code given the path."""
    arguments = shlex.split(exec_line)
    assert arguments.count(code) == 1, f"{exec_line!r} does not pass {code} once"
    return [path if argument == code else argument for argument in arguments]


def run(arguments, **kwargs):
    """Runs a tool, which must succeed; its output is shown when it fails."""
    result = subprocess.run(arguments, capture_output=True, text=True, check=False, **kwargs)
    assert result.returncode == 0, (f"{' '.join(arguments)}: status {result.returncode}\n"
                                    f"{result.stdout}{result.stderr}")
    return result


class Installed(unittest.TestCase):
    """An install into a temporary prefix, shared by the tests."""

    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="quorvel-desktop-")
        cls.addClassCleanup(shutil.rmtree, cls.prefix)
        run(["cmake", "--install", BUILD, "--prefix", cls.prefix])
        cls.share = os.path.join(cls.prefix, "share")

    def installed(self, *parts):
        path = os.path.join(self.share, *parts)
        self.assertTrue(os.path.isfile(path), f"not installed: {path}")
        return path


class FileType(Installed):
    """*.qvl is quorvel's own type, and the launcher opens that type only."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # The caches as the packages' triggers build them: the type database
        # from the installed XML, the launchers' index of types.
        run(["update-mime-database", os.path.join(cls.share, "mime")])
        run(["update-desktop-database", os.path.join(cls.share, "applications")])
        cls.home = tempfile.mkdtemp(prefix="quorvel-desktop-home-")
        cls.addClassCleanup(shutil.rmtree, cls.home)
        # GIO sees only this install: an empty home, the prefix as the one
        # system data folder, and the program on the PATH (GIO ignores
        # launchers whose program it cannot find).
        cls.environment = dict(os.environ, XDG_DATA_HOME=os.path.join(cls.home, "data"),
                               XDG_CONFIG_HOME=os.path.join(cls.home, "config"),
                               XDG_DATA_DIRS=cls.share, XDG_CONFIG_DIRS=cls.home,
                               HOME=cls.home, GIO_USE_VFS="local",
                               PATH=os.path.join(cls.prefix, "bin") + os.pathsep + os.environ["PATH"])

    def test_the_database_has_the_case_sensitive_glob(self):
        # (It also writes the glob without the flag, for readers that predate
        # flags; GIO's lookups below show which one counts.)
        with open(self.installed("mime", "globs2"), encoding="utf-8") as file:
            globs = [line.strip() for line in file]
        self.assertIn(f"50:{TYPE}:*.qvl:cs", globs)

    def test_the_type_has_a_name_and_the_program_icon(self):
        root = ElementTree.parse(self.installed("mime", "application", "x-quorvel.xml")).getroot()
        namespace = "{http://www.freedesktop.org/standards/shared-mime-info}"
        self.assertEqual(root.findtext(f"{namespace}comment"), "quorvel file")
        self.assertEqual(root.find(f"{namespace}icon").get("name"), "quorvel")

    def test_names_get_the_type_as_the_program_reads_them(self):
        folder = os.path.join(self.home, "files")
        os.makedirs(folder, exist_ok=True)
        # The program's naming rule: only the exact bytes ".qvl" make a
        # processed file.
        for name, processed in [("report.txt.qvl", True), ("a.qvl", True),
                                ("X.QVL", False), ("report.txt", False), ("a.qvlx", False)]:
            path = os.path.join(folder, name)
            with open(path, "wb") as file:
                file.write(bytes(range(256)))
            info = run(["gio", "info", "-a", "standard::content-type", path],
                       env=self.environment).stdout
            with self.subTest(name=name):
                self.assertEqual(f"standard::content-type: {TYPE}" in info, processed, info)

    def test_quorvel_opens_its_type_and_no_other(self):
        own = run(["gio", "mime", TYPE], env=self.environment).stdout
        self.assertIn(f"Default application for “{TYPE}”: quorvel.desktop", own)
        for other in ["application/octet-stream", "text/plain"]:
            with self.subTest(type=other):
                self.assertNotIn("quorvel", run(["gio", "mime", other], env=self.environment).stdout)

    def test_the_launcher_runs_the_program_on_the_file_in_a_terminal(self):
        path = self.installed("applications", "quorvel.desktop")
        run(["desktop-file-validate", path])
        entry = key_file(path)["Desktop Entry"]
        self.assertEqual(items(entry["MimeType"]), [TYPE])
        self.assertEqual(entry["Terminal"], "true")
        self.assertEqual(command(entry["Exec"], "%f", AWKWARD_PATH), ["quorvel", AWKWARD_PATH])
        self.assertEqual(entry["Icon"], "quorvel")


class FileManagerActions(Installed):
    """Right-click any one file: the program runs on it in a terminal, under
    the same neutral label as on Windows."""

    def test_the_label_is_the_windows_verb(self):
        with open(os.path.join(SOURCE, "packaging", "quorvel.wxs.in"), encoding="utf-8") as file:
            verb = re.search(r'Key="Software\\Classes\\\*\\shell\\quorvel" Type="string"\s+'
                             r'Value="([^"]*)"', file.read())
        self.assertEqual(verb.group(1), LABEL)

    def test_dolphin_service_menu(self):
        menu = key_file(self.installed("kio", "servicemenus", "quorvel.desktop"))
        entry = menu["Desktop Entry"]
        self.assertEqual(entry["Type"], "Service")
        # Files only, not folders, one at a time, on the local disk.
        self.assertEqual(items(entry["MimeType"]), ["all/allfiles"])
        self.assertEqual(entry["X-KDE-RequiredNumberOfUrls"], "1")
        self.assertEqual(entry["X-KDE-Protocols"], "file")
        actions = items(entry["Actions"])
        self.assertEqual(len(actions), 1)
        action = menu[f"Desktop Action {actions[0]}"]
        self.assertEqual(action["Name"], LABEL)
        self.assertEqual(action["Icon"], "quorvel")
        self.assertEqual(command(action["Exec"], "%f", AWKWARD_PATH),
                         ["konsole", "-e", "quorvel", AWKWARD_PATH])
        self.assertEqual(sorted(menu.sections()), sorted(["Desktop Entry", f"Desktop Action {actions[0]}"]))

    def test_nemo_action(self):
        action = key_file(self.installed("nemo", "actions", "quorvel.nemo_action"))
        self.assertEqual(action.sections(), ["Nemo Action"])
        action = action["Nemo Action"]
        self.assertEqual(action["Name"], LABEL)
        self.assertEqual(action["Icon-Name"], "quorvel")
        # Nemo itself starts the terminal and quotes the path: no Quote key.
        self.assertEqual(action["Terminal"], "true")
        self.assertNotIn("Quote", action)
        self.assertEqual(command(action["Exec"], "%F", AWKWARD_PATH), ["quorvel", AWKWARD_PATH])
        self.assertEqual(action["Selection"], "s")
        self.assertEqual(items(action["Extensions"]), ["nodirs"])
        self.assertEqual(items(action["Dependencies"]), ["quorvel"])


class AppStream(Installed):
    def test_the_metainfo_validates_and_matches_what_is_installed(self):
        folder = os.path.join(self.share, "metainfo")
        names = os.listdir(folder)
        self.assertEqual(len(names), 1, names)
        path = os.path.join(folder, names[0])
        run(["appstreamcli", "validate", "--no-net", path])
        root = ElementTree.parse(path).getroot()
        self.assertEqual(names[0], root.findtext("id") + ".metainfo.xml")
        self.installed("applications", root.findtext("launchable[@type='desktop-id']"))
        self.assertEqual(root.findtext("provides/binary"), "quorvel")
        self.assertEqual(root.findtext("provides/mediatype"), TYPE)
        description = " ".join(root.find("description").itertext())
        self.assertIn("not strong", description)


class Icons(Installed):
    def test_every_size_of_the_theme_and_the_scalable_source(self):
        for size in [16, 24, 32, 48, 64, 128, 256]:
            with self.subTest(size=size):
                path = self.installed("icons", "hicolor", f"{size}x{size}", "apps", "quorvel.png")
                with open(path, "rb") as file:
                    header = file.read(24)
                self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
                self.assertEqual(struct.unpack(">II", header[16:24]), (size, size))
        svg = ElementTree.parse(self.installed("icons", "hicolor", "scalable", "apps", "quorvel.svg"))
        self.assertEqual(svg.getroot().tag, "{http://www.w3.org/2000/svg}svg")


if __name__ == "__main__":
    unittest.main()
