"""Shell completion through a real bash on a terminal (tmux), with a blank in
the executable's path: the hook must survive bash's second reading of the
`complete -C` command, and removal must find the line it installed."""
import os
import shutil
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
import harness  # noqa: E402

BINARY = None


class BashCompletion(unittest.TestCase):
    def setUp(self):
        self.sb = harness.Sandbox()
        self.addCleanup(self.sb.close)
        # A copy, not a link: the hook names the executable's resolved path.
        tools = os.path.join(self.sb.root, "my tools")
        os.makedirs(tools)
        self.exe = os.path.join(tools, "zn-migrate")
        shutil.copy2(BINARY, self.exe)
        self.bashrc = os.path.join(self.sb.home, ".bashrc")
        with open(self.bashrc, "w") as f:
            f.write("PS1='READY> '\n")
        self.zshrc = os.path.join(self.sb.home, ".zshrc")
        open(self.zshrc, "w").close()

    def read_bashrc(self):
        with open(self.bashrc) as f:
            return f.read()

    def read_zshrc(self):
        with open(self.zshrc) as f:
            return f.read()

    def test_tab_completes_through_a_path_with_a_blank(self):
        r = self.sb.run_program([self.exe, "-install-autocomplete"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(self.exe, self.read_bashrc())
        # zsh's bashcompinit reads the command text again too (no zsh here to run it).
        self.assertEqual(self.read_zshrc(),
                         "autoload -U +X bashcompinit && bashcompinit\n"
                         "complete -o nospace -C \"'%s'\" zn-migrate\n" % self.exe)

        screen = self.sb.run_tty_program(
            ["bash", "--noprofile", "--rcfile", self.bashrc, "-i"],
            [(r"READY>\s*\Z", "zn-migrate st"),
             (r"READY> zn-migrate st\s*\Z", ["Tab"]),
             (r"READY> zn-migrate stacks\s*\Z", ["Tab", "Tab"]),
             (r"delete\s+execute\s+init\s+prepare", ["C-u", "exit", "Enter"])],
            timeout=30).screen
        self.assertNotIn("No such file or directory", screen)

        r = self.sb.run_program([self.exe, "-uninstall-autocomplete"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.read_bashrc(), "PS1='READY> '\n")
        # The bashcompinit line went in with the hook, so it goes out with it.
        self.assertEqual(self.read_zshrc(), "")

    def test_uninstall_gives_back_the_start_up_files_as_they_were(self):
        # Whatever the files' line ends, install then uninstall leaves their bytes.
        for title, bashrc, zshrc in [
                ("no final line end, CRLF lines", b"a=1\r\nb=2", b"x=1"),
                ("final line end", b"a=1\n", b"x=1\n"),
                ("empty", b"", b""),
                ("only a line end", b"\n", b"\r\n")]:
            with self.subTest(title):
                for path, data in ((self.bashrc, bashrc), (self.zshrc, zshrc)):
                    with open(path, "wb") as f:
                        f.write(data)
                r = self.sb.run_program([self.exe, "-install-autocomplete"])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(self.exe, self.read_bashrc())
                r = self.sb.run_program([self.exe, "-uninstall-autocomplete"])
                self.assertEqual(r.returncode, 0, r.stderr)
                for path, data in ((self.bashrc, bashrc), (self.zshrc, zshrc)):
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), data, path)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
