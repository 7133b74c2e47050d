"""Questions on a real terminal (tmux): the accepted answers, and Ctrl+C."""
import os
import sys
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


if __name__ == "__main__":
    PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
