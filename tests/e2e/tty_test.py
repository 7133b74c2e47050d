"""Questions on a real terminal (tmux): the accepted answers, and Ctrl+C; and
the same tools writing to a file, where no escape sequence may appear."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
import harness  # noqa: E402

PROBE = None


class Terminal(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sb = harness.Sandbox()
        cls.sb.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.sb.__exit__(None, None, None)

    def test_yes_no(self):
        for answer, status, shown in (("yes", 0, "answer=yes"), ("no", 0, "answer=no"),
                                      ("Yes", 1, "Invalid input exiting... ")):
            with self.subTest(answer=answer):
                r = self.sb.run_tty_program([PROBE, "yesno"], [("Enter a value:", answer + "\r")])
                self.assertEqual(r.returncode, status, r.screen)
                self.assertIn(shown, r.screen)
                self.assertIn("Only 'yes' or 'no' will be accepted as input.", r.screen)

    def test_list_selector(self):
        r = self.sb.run_tty_program([PROBE, "list"], [("Enter a value:", "2\r")])
        self.assertEqual(r.returncode, 0, r.screen)
        self.assertIn("key=2", r.screen)
        r = self.sb.run_tty_program([PROBE, "list"], [("Enter a value:", "3\r")])
        self.assertEqual(r.returncode, 1, r.screen)

    def test_interrupted_question_restores_the_terminal(self):
        r = self.sb.run_tty_program([PROBE, "secret"], [("Token:", ["C-c"])])
        self.assertEqual(r.returncode, 130, r.screen)
        self.assertIn("error=interrupted echo=on", r.screen)

        r = self.sb.run_tty_program([PROBE, "yesno"], [("Enter a value:", ["C-c"])])
        self.assertEqual(r.returncode, 130, r.screen)


class Redirected(unittest.TestCase):
    def test_no_escape_sequences_in_a_file(self):
        env = {k: v for k, v in os.environ.items() if k != "NO_COLOR"}
        env["TERM"] = "xterm-256color"
        for mode, answer, shown in (("table", "", "\u2502 Item    \u2502 Url       \u2502"),
                                    ("list", "2\n", "key=2"),
                                    ("yesno", "yes\n", "answer=yes")):
            with self.subTest(mode=mode), tempfile.TemporaryFile() as f:
                p = subprocess.run([PROBE, mode], input=answer.encode(), stdout=f,
                                   stderr=subprocess.PIPE, env=env, timeout=30)
                f.seek(0)
                text = f.read().decode()
                self.assertEqual(p.returncode, 0, text + p.stderr.decode())
                self.assertIn(shown, text)
                self.assertNotIn("\x1b", text)


if __name__ == "__main__":
    PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
