"""The program in a real terminal, driven through tmux: the password is never
shown, the pause waits for one key, and the terminal's mode comes back."""

import os
import shlex
import shutil
import subprocess
import time
import unittest

from harness import FolderTest, command, read_file, transformed, write_file


class Terminal(FolderTest):

    def setUp(self):
        super().setUp()
        if not shutil.which("tmux"):
            self.skipTest("tmux is not installed")
        self.session = f"quorvel-test-{os.getpid()}-{self.id().rsplit('.', 1)[-1]}"

    def start(self, source):
        """Runs the program in a new terminal, between two records of its mode.
        The trap keeps the shell alive through Ctrl+C, and is not inherited.
        A tmux server started earlier has its own environment: wine's
        settings are handed over explicitly."""
        settings = " ".join(f"{name}={shlex.quote(os.environ[name])}"
                            for name in ("WINEPREFIX", "WINEDEBUG") if name in os.environ)
        script = (f"trap true INT; stty -a > {self.path('before')}; "
                  f"env {settings} {shlex.join(command(source))}; "
                  f"stty -a > {self.path('after')}; echo run-finished; sleep 600")
        subprocess.run(["tmux", "new-session", "-d", "-s", self.session, "-x", "160", "-y", "40",
                        "sh", "-c", script], check=True)
        self.addCleanup(subprocess.run, ["tmux", "kill-session", "-t", self.session],
                        check=False, stderr=subprocess.DEVNULL)

    def screen(self):
        return subprocess.run(["tmux", "capture-pane", "-p", "-t", self.session],
                              capture_output=True, text=True, check=True).stdout

    def wait_for(self, text):
        deadline = time.monotonic() + 30
        while text not in self.screen():
            self.assertLess(time.monotonic(), deadline, f"no {text!r} on:\n{self.screen()}")
            time.sleep(0.05)

    def keys(self, *keys):
        subprocess.run(["tmux", "send-keys", "-t", self.session, *keys], check=True)

    def test_password_hidden_pause_waits_and_mode_restored(self):
        source = self.path("secret.txt")
        write_file(source, b"terminal data")
        self.start(source)
        self.wait_for("Enter Password(0-20):")
        self.keys("-l", "hunter2")
        self.keys("Enter")
        self.wait_for("Press any key to continue")
        lines = self.screen().splitlines()
        prompt = next(i for i, line in enumerate(lines) if line.startswith("Enter Password"))
        self.assertEqual(lines[prompt:prompt + 3],
                         ["Enter Password(0-20):", "", "Encrypting or Decrypting......"])
        self.assertNotIn("hunter2", self.screen())

        time.sleep(0.5)
        self.assertNotIn("run-finished", self.screen(), "the pause did not wait")
        self.keys("-l", "x")
        self.wait_for("run-finished")
        self.assertEqual(read_file(source + ".qvl"), transformed(b"terminal data", b"hunter2"))
        self.assertEqual(read_file(self.path("after")), read_file(self.path("before")))

    def test_ctrl_c_at_the_prompt_restores_the_mode_and_writes_nothing(self):
        source = self.path("secret.txt")
        write_file(source, b"terminal data")
        self.start(source)
        self.wait_for("Enter Password(0-20):")
        self.keys("-l", "half")
        self.keys("C-c")
        self.wait_for("run-finished")
        self.assertNotIn("half", self.screen())
        self.assertEqual(read_file(self.path("after")), read_file(self.path("before")))
        self.assert_folder_holds("secret.txt", "before", "after")


if __name__ == "__main__":
    unittest.main()
