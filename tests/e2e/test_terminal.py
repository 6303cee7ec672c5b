"""The program in a real terminal, driven through tmux: the password is never
shown, the pause waits for one key, the terminal's mode comes back, also
across a stop and resume by job control, and nothing typed at the program
reaches the shell."""

import hashlib
import os
import shlex
import shutil
import subprocess
import time
import unittest

from harness import (ANNOUNCEMENT, PAUSE, PROMPT, FolderTest, command, dialogue, key_text,
                     posix_only, prompted, read_file, run, success, transformed, write_file)

# The pause as the screen shows it, without its trailing space.
PAUSE_SHOWN = PAUSE.decode().strip()
SHELL_PROMPT = "shell>"
# The optimised native build, run directly: what users run, and where a
# wipe that the compiler dropped would show.
OPTIMISED = os.environ.get("QUORVEL_OPTIMISED") == "1"


class TmuxTest(FolderTest):
    """Runs the program in a terminal of its own."""

    def setUp(self):
        super().setUp()
        if not shutil.which("tmux"):
            self.skipTest("tmux is not installed")
        self.session = f"quorvel-test-{os.getpid()}-{self.id().rsplit('.', 1)[-1]}"

    def start(self, source):
        """Runs the program in a new terminal, between two records of its mode.
        The trap keeps the shell alive through Ctrl+C, and is not inherited.
        A tmux server started earlier has its own environment: wine's
        settings are handed over explicitly. The program's process number
        goes to the file "pid"."""
        settings = " ".join(f"{name}={shlex.quote(os.environ[name])}"
                            for name in ("WINEPREFIX", "WINEDEBUG") if name in os.environ)
        program = shlex.join(["sh", "-c", f"echo $$ > {shlex.quote(self.path('pid'))}; "
                              'exec "$@"', "sh", *command(source)])
        script = (f"trap true INT; stty -a > {self.path('before')}; "
                  f"env {settings} {program}; "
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

    def start_shell(self):
        """An interactive shell with job control in a new terminal, in the
        test's folder, its prompt a marker."""
        subprocess.run(["tmux", "new-session", "-d", "-s", self.session, "-x", "200", "-y", "50",
                        "-c", self.folder, "env", f"PS1={SHELL_PROMPT} ", "HISTFILE=/dev/null",
                        "bash", "--norc", "--noprofile", "-i"], check=True)
        self.addCleanup(subprocess.run, ["tmux", "kill-session", "-t", self.session],
                        check=False, stderr=subprocess.DEVNULL)
        self.wait_for(SHELL_PROMPT)
        self.shell_line(f"stty -a > {shlex.quote(self.path('before'))}")
        self.wait_for_file("before")

    def shell_line(self, line):
        self.keys("-l", line)
        self.keys("Enter")

    def run_in_shell(self, line):
        """Types a command line and waits for the program's prompt."""
        self.shell_line(line)
        self.wait_for(PROMPT.decode())

    def wait_for_file(self, name):
        deadline = time.monotonic() + 30
        while not os.path.exists(self.path(name)) or not read_file(self.path(name)):
            self.assertLess(time.monotonic(), deadline, f"no {name} on:\n{self.screen()}")
            time.sleep(0.05)

    def wait_until_shell_is_back(self):
        """Waits for the shell's prompt after the run's last line, then
        checks that nothing the program was given was left to the shell, and
        that the terminal's mode is as before."""
        def last_line():
            lines = [line.rstrip() for line in self.screen().splitlines() if line.strip()]
            return lines[-1] if lines else ""
        deadline = time.monotonic() + 30
        while not last_line().startswith(SHELL_PROMPT) or PAUSE_SHOWN in last_line():
            self.assertLess(time.monotonic(), deadline, f"no shell prompt on:\n{self.screen()}")
            time.sleep(0.05)
        time.sleep(0.5)  # time for any leftover bytes to show
        self.assertEqual(last_line(), SHELL_PROMPT, "left to the shell")
        self.shell_line(f"stty -a > {shlex.quote(self.path('after'))}")
        self.wait_for_file("after")
        self.assertEqual(read_file(self.path("after")), read_file(self.path("before")))


class Terminal(TmuxTest):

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
        self.assert_folder_holds("secret.txt", "before", "after", "pid")


@unittest.skipUnless(OPTIMISED, "the optimised native build only")
class SecretsInMemory(TmuxTest):

    def setUp(self):
        super().setUp()
        if not shutil.which("gcore"):
            self.skipTest("gdb's gcore is not installed")

    def test_at_the_pause_the_process_holds_no_password_key_or_digest(self):
        password = "core-probe-Jq7vXw2LmZ"
        secrets = {
            "the password": password.encode(),
            "the key text": key_text(password.encode()),
            "the digest": hashlib.md5(password.encode()).digest(),
        }
        source = self.path("data.txt")
        write_file(source, b"some data to encrypt")
        self.start(source)
        self.wait_for(PROMPT.decode())
        self.keys("-l", password)
        self.keys("Enter")
        self.wait_for(PAUSE_SHOWN)
        pid = int(read_file(self.path("pid")))
        # A core image of the live process, waiting at the pause: all of its
        # memory, stack and heap, freed or not.
        subprocess.run(["gcore", "-o", self.path("core"), str(pid)], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        image = read_file(self.path(f"core.{pid}"))
        if os.environ.get("QUORVEL_KEEP_CORE"):
            write_file(os.environ["QUORVEL_KEEP_CORE"], image)
        os.remove(self.path(f"core.{pid}"))
        self.assertGreater(len(image), 1 << 16)
        found = [name for name, secret in secrets.items() if secret in image]
        self.assertEqual(found, [], "secrets left in the process's memory")
        self.keys("-l", "x")
        self.wait_for("run-finished")
        self.assertEqual(read_file(source + ".qvl"),
                         transformed(b"some data to encrypt", password.encode()))


@posix_only
class JobControlAndKeys(TmuxTest):
    """Under an interactive shell, as people run the program: its pause is the
    program's own, and it can be stopped with Ctrl+Z."""

    def stop_and_resume(self):
        self.keys("C-z")
        self.wait_for("Stopped")
        self.shell_line("fg")

    def test_after_a_stop_at_the_prompt_the_password_is_still_hidden(self):
        source = self.path("secret.txt")
        write_file(source, b"terminal data")
        self.start_shell()
        self.run_in_shell(shlex.join(command(source)))
        self.stop_and_resume()
        time.sleep(0.5)
        self.keys("-l", "hunter2")
        self.keys("Enter")
        self.wait_for(PAUSE_SHOWN)
        self.assertNotIn("hunter2", self.screen())
        self.keys("-l", "x")
        self.wait_until_shell_is_back()
        self.assertEqual(read_file(source + ".qvl"), transformed(b"terminal data", b"hunter2"))

    def test_after_a_stop_at_the_pause_one_key_still_ends_it(self):
        source = self.path("data.txt")
        write_file(source, b"data")
        self.start_shell()
        self.run_in_shell(shlex.join(command(source)))
        self.keys("Enter")
        self.wait_for(PAUSE_SHOWN)
        self.stop_and_resume()
        time.sleep(0.5)
        # One key ends the pause; the rest of the line must not become a
        # command.
        self.keys("-l", "xtouch INJECTED")
        self.keys("Enter")
        self.wait_until_shell_is_back()
        self.assertFalse(os.path.exists(self.path("INJECTED")), "the rest ran as a command")
        self.assertEqual(read_file(source + ".qvl"), transformed(b"data", b""))

    def test_a_key_of_several_bytes_ends_the_pause_whole(self):
        source = self.path("data.txt")
        write_file(source, b"data")
        for key in ("F5", "Up", "Home"):
            with self.subTest(key):
                self.session += "-" + key
                self.start_shell()
                self.run_in_shell(shlex.join(command(source)))
                self.keys("Enter")
                self.wait_for(PAUSE_SHOWN)
                self.keys(key)
                self.wait_until_shell_is_back()
                subprocess.run(["tmux", "kill-session", "-t", self.session], check=False)
                for name in ("before", "after"):
                    os.remove(self.path(name))


@posix_only
class ShownOnTheScreen(TmuxTest):

    def test_with_standard_output_in_a_file_the_prompts_show_on_standard_error(self):
        source = self.path("data.txt")
        write_file(source, b"data")
        self.start_shell()
        self.run_in_shell(shlex.join(command(source)) + " > log.txt")
        self.keys("-l", "pw")
        self.keys("Enter")
        self.wait_for(PAUSE_SHOWN)
        self.keys("-l", "x")
        self.wait_until_shell_is_back()
        screen = self.screen()
        self.assertEqual(screen.count(PROMPT.decode()), 1, screen)
        self.assertEqual(screen.count(PAUSE_SHOWN), 1, screen)
        # The file holds the texts that a redirected run always wrote.
        self.assertEqual(read_file(self.path("log.txt")),
                         prompted(source) + b"\n" + ANNOUNCEMENT + success(source + ".qvl") +
                         PAUSE + b"\n")
        self.assertEqual(read_file(source + ".qvl"), transformed(b"data", b"pw"))

    def test_control_bytes_in_a_name_show_as_question_marks(self):
        name = "x\x1b[2K\rFile to Crypt:holiday.jpg"
        write_file(self.path(name), b"photo")
        self.start_shell()
        # The shell's own quoting gives the program the name's bytes.
        self.run_in_shell(shlex.join(command()) + " $'x\\e[2K\\rFile to Crypt:holiday.jpg'")
        self.keys("-l", "pw")
        self.keys("Enter")
        self.wait_for(PAUSE_SHOWN)
        self.keys("-l", "x")
        self.wait_until_shell_is_back()
        lines = [line.rstrip() for line in self.screen().splitlines()]
        self.assertIn("File to Crypt:x?[2K?File to Crypt:holiday.jpg", lines)
        self.assertIn("Encrpted or Decrypted to:x?[2K?File to Crypt:holiday.jpg.qvl", lines)
        # Through a pipe the name's bytes stay exact.
        os.remove(self.path(name + ".qvl"))
        result = run([name], password=b"pw\n", cwd=self.folder)
        self.assertEqual(result.stdout, dialogue(name) + success(name + ".qvl"))


if __name__ == "__main__":
    unittest.main()
