"""`modules create` interrupted around its last step, the write of
`modularized_config` under a staging name: a stop that came before the
write leaves no staging folder; Ctrl-C during the write lets it finish and
ends the run by the signal, with no success text; and the staging folder
that a killed run (SIGKILL) leaves behind is removed and named by the next
run, and taken out of git's index when the user staged it meanwhile. One
sandbox for the file: the large module is made once."""
import os
import shutil
import signal
import sys
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import harness  # noqa: E402

BINARY = None
OUT = "modularized_config"
STAGING = "." + OUT + ".tmp-"
SUCCESS = ("Modularization process completed successfully", "Successfully generated modularized configuration")
# The last line before the writer's step.
BEFORE_WRITER = "Ulv Zarnith workspaces associated with the configuration"
# Files in the called module, copied by the writer: enough to keep it busy
# for a good part of a second.
MODULE_FILES = 3000
# A root file the writer parses before it writes anything (a tenth of a
# second): the moment of a stop that comes before the write.
ROOT_FILES = 1
RESOURCES_PER_FILE = 150
ATTEMPTS = 3

CLOUD = 'zarnith {\n  cloud {\n    organization = "acme"\n    workspaces {\n      name = "app"\n    }\n  }\n}\n'
ROOT = ('variable "region" {\n  default = "eu-west-1"\n}\n\n'
        'module "net" {\n  source = "./modules/net"\n}\n')


def fixture():
    f = harness.default_fixture()
    f["workspaces"] = [{"id": "ws-app", "name": "app", "organization": "acme", "project": "prj-default"}]
    return f


class Staging(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sb = harness.Sandbox(zn_migrate=BINARY, fixture=fixture())
        cls.sb.__enter__()
        sb = cls.sb
        sb.write("zarnith.zn", CLOUD)
        sb.write("main.zn", ROOT)
        sb.write(".zarnith.lock.ozm", "# lock\n")
        sb.write("modules/net/main.zn", 'output "id" {\n  value = "net"\n}\n')
        for i in range(MODULE_FILES):
            sb.write("modules/net/files/part-%04d.txt" % i, "part %d\n" % i)
        block = 'resource "null_resource" "r%d_%d" {\n  triggers = {\n    name = "r%d"\n  }\n}\n\n'
        for f in range(ROOT_FILES):
            sb.write("root-%02d.zn" % f, "".join(block % (f, i, i) for i in range(RESOURCES_PER_FILE)))
        sb.commit("a root module that calls a large module")
        cls.env = {"NO_COLOR": "1"}

    @classmethod
    def tearDownClass(cls):
        cls.sb.__exit__(None, None, None)

    def setUp(self):
        for name in self.ours():
            path = os.path.join(self.sb.repo, name)
            if os.path.islink(path) or not os.path.isdir(path):
                os.remove(path)
            else:
                shutil.rmtree(path)

    def ours(self):
        """The entries of the repository that the writer made, under any name."""
        return sorted(n for n in os.listdir(self.sb.repo) if OUT in n)

    def staging(self):
        return [n for n in self.ours() if n.startswith(STAGING)]

    def whole(self):
        last = os.path.join(self.sb.repo, OUT, "zarnith_modules/modules/net/files/part-%04d.txt" % (MODULE_FILES - 1))
        return os.path.isfile(last) and os.path.isfile(os.path.join(self.sb.repo, OUT, "main.zn"))

    def start(self):
        p = self.sb.start([BINARY, "modules", "create"], env=self.env)
        p.stdin.write("yes\n")
        p.stdin.flush()
        return p

    def wait_for_staging(self, p):
        deadline = time.monotonic() + 120
        while not self.staging() and p.poll() is None and time.monotonic() < deadline:
            time.sleep(0.0005)
        self.assertTrue(self.staging(), "the writer never ran")

    def test_a_stop_before_the_write_leaves_no_staging_folder(self):
        # Sent once the step before the writer is done, while the writer
        # still parses the root files: the stop has begun before anything
        # is written.
        before = 0
        for attempt in range(2):
            p = self.start()
            seen = ""
            while True:
                line = p.stdout.readline()
                seen += line
                if not line or BEFORE_WRITER in line:
                    break
            self.assertIn(BEFORE_WRITER, seen)
            r = self.sb.interrupt(p, timeout=120)
            shown = seen + r.stdout + r.stderr
            self.assertEqual(r.returncode, -signal.SIGINT, shown)
            self.assertEqual(self.staging(), [], "attempt %d: a staging folder left behind\n%s" % (attempt, shown))
            for text in SUCCESS:
                self.assertNotIn(text, shown)
            before += OUT not in self.ours()
            self.setUp()
        self.assertGreater(before, 0, "no interrupt came before the write")

    def test_ctrl_c_during_the_last_write_ends_the_run_by_the_signal(self):
        for attempt in range(ATTEMPTS):
            p = self.start()
            self.wait_for_staging(p)
            r = self.sb.interrupt(p, timeout=120)
            shown = r.stdout + r.stderr
            self.assertEqual(r.returncode, -signal.SIGINT, "attempt %d\n%s" % (attempt, shown))
            for text in SUCCESS:
                self.assertNotIn(text, shown, "attempt %d" % attempt)
            # The write under way was finished, and nothing under another name.
            self.assertEqual(self.ours(), [OUT], shown)
            self.assertTrue(self.whole(), "attempt %d: a half-written folder" % attempt)
            self.setUp()

    def test_a_killed_runs_staging_folder_is_removed_by_the_next_run(self):
        p = self.start()
        self.wait_for_staging(p)
        os.killpg(p.pid, signal.SIGKILL)
        p.communicate(timeout=60)
        left = self.staging()
        self.assertEqual(len(left), 1, left)
        self.assertNotIn(OUT, self.ours())
        # A link of such a name is not a staging folder: left as it is, with
        # what it leads to.
        outside = os.path.join(self.sb.root, "outside")
        os.makedirs(outside, exist_ok=True)
        with open(os.path.join(outside, "keep"), "w") as f:
            f.write("mine\n")
        os.symlink(outside, os.path.join(self.sb.repo, STAGING + "link00"))

        r = self.sb.run(["modules", "create"], input="yes\n", env=self.env, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("Removed the staging folder %s that an interrupted run left behind\n" % left[0], r.stderr)
        self.assertEqual(self.ours(), sorted([OUT, STAGING + "link00"]))
        self.assertTrue(self.whole())
        self.assertEqual(os.listdir(outside), ["keep"])
        # Named once: a later run has nothing to say about it.
        shutil.rmtree(os.path.join(self.sb.repo, OUT))
        r = self.sb.run(["modules", "create"], input="yes\n", env=self.env, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertNotIn("Removed the staging", r.stderr)

    def kill_once_files_are_staged(self):
        """Kills a run (SIGKILL) once its staging folder holds files; gives
        the one staging folder it left."""
        p = self.start()
        self.wait_for_staging(p)

        def files_in_staging():
            return [f for d in self.staging() for _, _, fs in os.walk(os.path.join(self.sb.repo, d)) for f in fs]
        deadline = time.monotonic() + 60
        while not files_in_staging() and p.poll() is None and time.monotonic() < deadline:
            time.sleep(0.0005)
        os.killpg(p.pid, signal.SIGKILL)
        p.communicate(timeout=60)
        left = self.staging()
        self.assertEqual(len(left), 1, left)
        self.assertTrue(files_in_staging(), "the killed run wrote nothing under the staging name")
        return left

    def test_a_killed_runs_staging_folder_that_the_user_staged_is_not_committed(self):
        # The user stages everything after the killed run, the leftover
        # with it; the next run removes the folder and takes its files out of
        # the index, so the user's next commit does not record them.
        left = self.kill_once_files_are_staged()
        self.sb.write("notes.txt", "mine\n")
        self.sb.git("add", "-A")
        self.assertIn(left[0] + "/", self.sb.git("diff", "--cached", "--name-only"))

        r = self.sb.run(["modules", "create"], input="yes\n", env=self.env, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("Removed the staging folder %s that an interrupted run left behind, and took its files out "
                      "of git's index\n" % left[0], r.stderr)
        self.assertNotIn("The last commit holds", r.stderr)
        self.assertEqual(self.staging(), [])
        self.assertEqual(self.sb.git("ls-files", "--", left[0]), "")
        self.assertNotIn(left[0], self.sb.git("status", "--porcelain"))
        self.sb.git("commit", "-q", "-m", "the user's next commit")
        self.assertEqual(self.sb.git("log", "-1", "--name-only", "--format=").split(), ["notes.txt"])
        self.sb.git("reset", "-q", "--hard", "HEAD~1")

    def test_a_killed_runs_staging_folder_that_the_user_committed_is_said_to_stay_in_the_history(self):
        # The user commits everything after the killed run, the leftover
        # with it: the next run removes it and says that the commit keeps
        # its copy, and that the removal is a change to commit.
        left = self.kill_once_files_are_staged()
        self.sb.git("add", "-A")
        self.sb.git("commit", "-q", "-m", "the user's commit after the killed run")

        r = self.sb.run(["modules", "create"], input="yes\n", env=self.env, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("Removed the staging folder %s that an interrupted run left behind, and took its files out "
                      "of git's index\n" % left[0], r.stderr)
        self.assertIn("The last commit holds the leftover %s: its removal shows as an uncommitted change, and the "
                      "committed copy, which may hold sensitive values, stays in the history. Commit the removal; "
                      "whether to rewrite the history to drop it (git rebase -i, git filter-repo) is your "
                      "call.\n" % left[0], r.stderr)
        self.assertEqual(self.staging(), [])
        staged = [line for line in self.sb.git("status", "--porcelain").splitlines() if left[0] in line]
        self.assertTrue(staged and all(line.startswith("D ") for line in staged), staged)
        self.sb.git("reset", "-q", "--hard", "HEAD~1")


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
