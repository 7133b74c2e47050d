"""`stacks init` stopped while it replaces `stack-migrate-config.ozm`: a
user runs it, edits the file, and runs it again; Ctrl-C (SIGINT) or a kill
(SIGKILL) that comes while the new file is written leaves the edited file
or the new one, whole, never a cut one. The staging file that a killed run
leaves beside it is removed and named by the next run. A long workspace
list makes the file large enough (tens of MB) that its write takes a
moment to hit. One sandbox for the file."""
import os
import signal
import sys
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import harness  # noqa: E402

BINARY = None
ENV = {"NO_COLOR": "1"}
CONFIG = "stack-migrate-config.ozm"
STAGING = "." + CONFIG + ".tmp-"
SUCCESS = "stacks migration configuration file generated at"
CLOUD = 'zarnith {\n  cloud {\n    organization = "acme"\n    workspaces {\n      tags = ["app"]\n    }\n  }\n}\n'
# One workspace name of 1 KiB listed over and over: the file is some 2.6 KiB
# an entry.
NAME = "ws-" + "x" * 1021
ENTRIES = 12 * 1024
ATTEMPTS = 4
EDIT = "\n# the user's own edits\n"


class WholeFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sb = harness.Sandbox(zn_migrate=BINARY)
        cls.sb.__enter__()
        cls.sb.write("main.zn", CLOUD)
        cls.sb.commit("a root with a cloud block")
        cls.sb.tool_scenario({"commands": [{"command": "workspace list", "stdout": "  " + NAME + "\n",
                                            "stdout_repeat": ENTRIES}]})
        # The first run writes the file as a user finds it.
        r = cls.sb.run(["stacks", "init"], env=ENV, timeout=240)
        assert r.returncode == 0, r.stdout + r.stderr
        cls.new = cls.read()
        assert cls.new.count('"%s" = {' % NAME) == ENTRIES and cls.new.endswith("}\n}\n"), cls.new[-300:]

    @classmethod
    def tearDownClass(cls):
        cls.sb.__exit__(None, None, None)

    @classmethod
    def read(cls):
        with open(os.path.join(cls.sb.repo, CONFIG), "rb") as f:
            return f.read().decode()

    def edit(self):
        """The user's edit of the file: what a stopped run must not lose."""
        self.old = self.new + EDIT
        with open(os.path.join(self.sb.repo, CONFIG), "w") as f:
            f.write(self.old)
        # The backups of earlier runs, which the user has looked at.
        for n in self.entries(CONFIG + ".bak"):
            os.remove(os.path.join(self.sb.repo, n))

    def entries(self, prefix):
        return sorted(n for n in os.listdir(self.sb.repo) if n.startswith(prefix))

    def signal_during_the_write(self, sig):
        """Starts `stacks init` and sends `sig` to it as soon as the write of
        the file is seen under way: a staging file beside it, or the file
        itself changed. Whether it was seen, and the run's result."""
        self.edit()
        path = os.path.join(self.sb.repo, CONFIG)
        p = self.sb.start([BINARY, "stacks", "init"], env=ENV)
        deadline = time.monotonic() + 240
        seen = False
        while p.poll() is None and time.monotonic() < deadline:
            if self.entries(STAGING):
                seen = True
                break
            try:
                if os.stat(path).st_size != len(self.old):
                    seen = True
                    break
            except FileNotFoundError:
                pass
        if p.poll() is None:
            os.killpg(p.pid, sig)
        out, err = p.communicate(timeout=240)
        return seen, p.returncode, out + err

    def assert_whole(self, shown):
        text = self.read()
        # Not assertIn: the texts are tens of MB.
        self.assertTrue(text in (self.old, self.new),
                        "a cut file: %d bytes of %d (old) or %d (new)\n%s"
                        % (len(text), len(self.old), len(self.new), shown[-2000:]))
        return text

    def test_ctrl_c_during_the_write_lets_it_finish(self):
        hit = 0
        for attempt in range(ATTEMPTS):
            seen, status, shown = self.signal_during_the_write(signal.SIGINT)
            self.assert_whole(shown)
            # The interrupt waits for the write, which is then the run's
            # last: nothing under a staging name, no success line.
            self.assertEqual(self.entries(STAGING), [], shown[-2000:])
            if seen and status == -signal.SIGINT:
                hit += 1
                self.assertNotIn(SUCCESS, shown)
                break
        self.assertGreater(hit, 0, "no interrupt came during the write")

    def test_a_kill_during_the_write_leaves_the_old_file_and_the_next_run_removes_the_rest(self):
        left = []
        for attempt in range(ATTEMPTS):
            seen, status, shown = self.signal_during_the_write(signal.SIGKILL)
            text = self.assert_whole(shown)
            if seen and status == -signal.SIGKILL:
                left = self.entries(STAGING)
                if left:
                    self.assertEqual(text, self.old)
                    break
        self.assertEqual(len(left), 1, "no kill came during the write")
        # A link of such a name is not a staging file: left alone, with what
        # it leads to.
        outside = os.path.join(self.sb.root, "outside")
        os.makedirs(outside, exist_ok=True)
        with open(os.path.join(outside, "keep"), "w") as f:
            f.write("mine\n")
        os.symlink(os.path.join(outside, "keep"), os.path.join(self.sb.repo, STAGING + "link00"))

        # The user stages everything before the next run: the leftover must
        # not reach the next commit either.
        self.sb.git("add", "-A", "--", left[0])
        r = self.sb.run(["stacks", "init"], env=ENV, timeout=240)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("Removed the temporary file %s that an interrupted run left behind, and took it out of git's "
                      "index\n" % left[0], r.stderr)
        self.assertEqual(self.sb.git("ls-files", "--", left[0]), "")
        self.assertEqual(self.entries(STAGING), [STAGING + "link00"])
        self.assertEqual(self.read(), self.new)
        with open(os.path.join(outside, "keep")) as f:
            self.assertEqual(f.read(), "mine\n")
        # Named once: a later run has nothing to say about it.
        r = self.sb.run(["stacks", "init"], env=ENV, timeout=240)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertNotIn("Removed the temporary", r.stderr)
        os.remove(os.path.join(self.sb.repo, STAGING + "link00"))


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
