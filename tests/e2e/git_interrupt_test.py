"""Git at work in a large repository when the user interrupts, and ignore
files that never end.

An interrupt while git holds one of its locks (the index while `execute`
commits the state file, a reference while `prepare` makes the migration
branch, the configuration while `execute`'s push records the branch's
upstream, whichever signal ends the program) leaves the repository as git
itself would: no lock behind, no git
process still at work after the program has ended, the commit whole or not
there at all, and the user's next `git add` and `git commit` work. An ignore
or attribute file that is a FIFO is refused by its name at once instead of
being waited on for ever."""
import json
import os
import signal
import stat
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import harness  # noqa: E402

BINARY = None
GIT_TOKEN = "ghp_e2eGitInterruptTokenThatMustNeverShow1"
CONFIGS = "_ulv-migrate-configs"
BRANCH = "ulv-migrate-main"
COMMIT_MESSAGE = "Added updated migration state file after completing the migration"
BACKEND = 'zarnith {\n  backend "s3" {\n    bucket = "state"\n  }\n}\n'
# The size of repository in which the index write takes long enough to be
# interrupted in the middle.
DIRS, FILES_PER_DIR = 200, 100
ATTEMPTS = 2

FIGURES = {"attempts": 0, "signalled with the lock there": 0}


def fixture():
    f = harness.default_fixture()
    f["github"]["tokens"] = [GIT_TOKEN]
    return f


def add_many_files(sb):
    """Commits DIRS * FILES_PER_DIR small files, staged in one go from a
    single blob, so that making them costs a second or two, not a minute."""
    paths = []
    for d in range(DIRS):
        os.makedirs(os.path.join(sb.repo, "data", "d%03d" % d))
        for f in range(FILES_PER_DIR):
            rel = "data/d%03d/f%03d.txt" % (d, f)
            with open(os.path.join(sb.repo, rel), "w") as out:
                out.write("x\n")
            paths.append(rel)
    blob = subprocess.run(["git", "hash-object", "-w", "--stdin"], cwd=sb.repo, env=sb.env, input="x\n",
                          capture_output=True, text=True, check=True).stdout.strip()
    subprocess.run(["git", "update-index", "--add", "--index-info"], cwd=sb.repo, env=sb.env, check=True,
                   input="".join("100644 %s\t%s\n" % (blob, p) for p in paths), text=True)
    sb.git("update-index", "-q", "--refresh")
    sb.write("main.zn", BACKEND)
    sb.commit("a large repository")
    sb.git("push", "-q", "origin", "main")


def git_processes(sb):
    return [" ".join(a) for _, a in sb.processes() if os.path.basename(a[0]) == "git"]


def locks(sb):
    """git's lock files in the repository."""
    out = []
    for top, _, files in os.walk(os.path.join(sb.repo, ".git")):
        out += [os.path.relpath(os.path.join(top, n), sb.repo) for n in files if n.endswith(".lock")]
    return sorted(out)


def plan_line():
    return {"type": "planned_change", "@level": "info", "@message": "zne_project.x: Plan to create",
            "change": {"action": "create", "resource": {"resource_type": "zne_project", "resource_key": "net"}}}


def apply_rule():
    state = {"version": 4, "serial": 3, "outputs": {}, "resources": []}
    return {"command": "apply", "files": {"zarnith.znstate": state}, "stdout": [
        {"type": "change_summary", "@level": "info",
         "@message": "Apply complete! Resources: 1 added, 0 changed, 0 destroyed."}]}


class GitAtWork(unittest.TestCase):
    """One large repository for every scenario, put back between them."""

    @classmethod
    def setUpClass(cls):
        cls.sb = harness.Sandbox(zn_migrate=BINARY, fixture=fixture(), lifetime=900)
        try:
            add_many_files(cls.sb)
        except BaseException:
            cls.sb.close()
            raise
        cls.main = cls.sb.git("rev-parse", "HEAD").strip()

    @classmethod
    def tearDownClass(cls):
        cls.sb.close()
        print("\ngit interrupts: %(attempts)d attempts, %(signalled with the lock there)d signalled while "
              "the lock was there" % FIGURES, file=sys.stderr)

    def back_to_main(self):
        sb = self.sb
        for lock in locks(sb):  # a failed attempt's; that attempt has been reported
            os.remove(os.path.join(sb.repo, lock))
        sb.git("checkout", "-q", "-f", "-B", "main", self.main)
        # Only what the scenarios and the stand-in tool make: a walk of the
        # whole tree costs.
        sb.git("clean", "-q", "-f", "-d", "-x", "--", CONFIGS, ".gitignore", "after-the-interrupt.txt", ".zarnith",
               ".zarnith.lock.ozm", "helper.pid")
        if BRANCH in sb.git("branch", "--list", BRANCH):
            sb.git("branch", "-q", "-D", BRANCH)
        subprocess.run(["git", "--git-dir", sb.remote, "update-ref", "-d", "refs/heads/" + BRANCH],
                       env=sb.env, capture_output=True)

    def start(self, args, answers=""):
        p = self.sb.start([BINARY] + args, env={"ZN_GIT_PAT_TOKEN": GIT_TOKEN})
        if answers:
            p.stdin.write(answers)
            p.stdin.flush()
        return p

    def wait_for(self, p, moment, within=90):
        """Polls for the moment; False when the program ended before it."""
        deadline = time.monotonic() + within
        while not moment():
            if p.poll() is not None:
                return False
            self.assertLess(time.monotonic(), deadline, "the moment never came")
        return True

    def assert_repository_usable(self, attempt):
        sb = self.sb
        self.assertEqual(git_processes(sb), [], "a git process outlived the program (%s)" % attempt)
        self.assertEqual(locks(sb), [], attempt)
        sb.write("after-the-interrupt.txt", "mine\n")
        sb.git("add", "after-the-interrupt.txt")
        sb.git("commit", "-q", "-m", "the user's own commit")

    # Ctrl+C the moment the state commit's index lock appears: the commit is
    # made whole (staged and committed) or not at all.
    def test_ctrl_c_while_execute_commits_the_state_file(self):
        sb = self.sb
        index_lock = os.path.join(sb.repo, ".git", "index.lock")
        for attempt in range(ATTEMPTS):
            with self.subTest(attempt=attempt):
                self.back_to_main()
                sb.git("checkout", "-q", "-b", BRANCH)
                sb.write(CONFIGS + "/main.zn", 'resource "zne_project" "p" {}\n')
                sb.write(".gitignore", CONFIGS + "/.zarnith\n" + CONFIGS + "/.zarnith.lock.ozm\n")
                sb.commit("migration configuration")
                before = sb.git("rev-parse", "HEAD").strip()
                sb.tool_scenario({"commands": [{"command": "plan", "exit": 2, "stdout": [plan_line()]},
                                               apply_rule()]})
                p = self.start(["execute"])
                FIGURES["attempts"] += 1
                reached = self.wait_for(p, lambda: os.path.exists(index_lock))
                out, err = "", ""
                t0 = time.monotonic()
                if reached:
                    os.killpg(p.pid, signal.SIGINT)  # a terminal's Ctrl+C: the program's group
                    if os.path.exists(index_lock):
                        FIGURES["signalled with the lock there"] += 1
                out, err = p.communicate(timeout=60)
                self.assertLess(time.monotonic() - t0, 15, "the interrupt took long to end the run")
                self.assertTrue(reached, "the run ended before it committed:\n" + out + err)
                self.assertEqual(p.returncode, -signal.SIGINT, out + err)
                self.assertEqual(locks(sb), [], "lock left behind (attempt %d)" % attempt)
                head = sb.git("rev-parse", "HEAD").strip()
                if head != before:
                    self.assertEqual(sb.git("log", "-1", "--format=%s").strip(), COMMIT_MESSAGE)
                    self.assertEqual(sb.git("log", "-1", "--format=%P").strip(), before)
                    self.assertIn(CONFIGS + "/zarnith.znstate",
                                  sb.git("show", "--name-only", "--format=", "HEAD").split())
                # Nothing staged that the commit does not hold.
                self.assertEqual(sb.git("diff", "--cached", "--name-only"), "")
                self.assert_repository_usable("attempt %d" % attempt)

    # SIGTERM to the program alone, as a service manager sends it: while its
    # readiness check runs git's status, and while it checks out the new
    # migration branch. The git child is passed the signal and waited for.
    def test_termination_while_prepare_works_in_the_repository(self):
        sb = self.sb
        git_dir = os.path.join(sb.repo, ".git")

        def status_runs():
            return any(a[0] == "git" and "status" in a[1:3] for _, a in sb.processes())

        # A branch made at HEAD is a reference and HEAD pointed at it, no
        # checkout of files: the moment is the reference's lock or, once it
        # is written, the switch of HEAD just after it.
        def branch_creation():
            return any(os.path.exists(os.path.join(git_dir, "refs", "heads", BRANCH + s)) for s in ("", ".lock"))

        for name, moment in (("git status of the readiness check", status_runs),
                             ("creation of the new branch", branch_creation)):
            for attempt in range(ATTEMPTS if moment is branch_creation else 1):
                with self.subTest(name, attempt=attempt):
                    self.back_to_main()
                    sb.tool_scenario({"commands": []})
                    # CLI-driven workspaces, the migration branch, no pull request.
                    p = self.start(["prepare"], answers="no\nyes\nno\n")
                    FIGURES["attempts"] += 1
                    reached = self.wait_for(p, moment)
                    t0 = time.monotonic()
                    if reached:
                        os.kill(p.pid, signal.SIGTERM)
                    out, err = p.communicate(timeout=60)
                    self.assertLess(time.monotonic() - t0, 15, "the signal took long to end the run")
                    self.assertTrue(reached, "the run ended before the moment:\n" + out + err)
                    self.assertEqual(p.returncode, -signal.SIGTERM, out + err)
                    self.assert_repository_usable("%s, attempt %d" % (name, attempt))


class EndlessRuleFiles(unittest.TestCase):
    """A FIFO where git reads its ignore or attribute rules: the command
    refuses it by name within seconds, before git would wait on it."""

    def refused_at_once(self, sb, command, shown):
        """Runs `command`, which must end within seconds with status 1 and
        name `shown` as not a regular file. Gives the tool calls before it."""
        calls = len(sb.tool_calls())
        t0 = time.monotonic()
        r = sb.run([command], input="no\nyes\nno\n", env={"ZN_GIT_PAT_TOKEN": GIT_TOKEN}, timeout=30)
        shown_text = r.stdout + r.stderr
        self.assertLess(time.monotonic() - t0, 15)
        self.assertEqual(r.returncode, 1, shown_text)
        self.assertIn(shown + " is not a regular file", shown_text)
        return calls

    def test_a_fifo_among_the_rule_files(self):
        cases = [
            # command, FIFO (relative to the work tree; "~/" for the home)
            ("prepare", ".gitignore"),
            ("prepare", "app/.gitattributes"),
            ("prepare", "~/.config/git/ignore"),
            ("execute", ".gitignore"),  # last: on the migration branch
        ]
        with harness.Sandbox(zn_migrate=BINARY, fixture=fixture()) as sb:
            sb.write("main.zn", BACKEND)
            sb.write("app/main.zn", BACKEND)
            sb.commit("configuration")
            for command, fifo in cases:
                with self.subTest(command=command, fifo=fifo):
                    if command == "execute" and BRANCH not in sb.git("branch", "--list", BRANCH):
                        sb.git("checkout", "-q", "-b", BRANCH)
                        sb.write(CONFIGS + "/main.zn", 'resource "zne_project" "p" {}\n')
                        sb.commit("migration configuration")
                    if fifo.startswith("~/"):
                        path = shown = os.path.join(sb.home, fifo[2:])
                    else:
                        path, shown = os.path.join(sb.repo, fifo), fifo
                        # Kept out of the status by the repository's own exclusions.
                        with open(os.path.join(sb.repo, ".git", "info", "exclude"), "a") as f:
                            f.write("/" + fifo + "\n")
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    os.mkfifo(path)
                    try:
                        calls = self.refused_at_once(sb, command, shown)
                    finally:
                        os.remove(path)  # git itself would wait on it
                    # Nothing was done on the repository's behalf: no branch
                    # made, no tool run of the migration.
                    if command == "prepare":
                        self.assertNotIn(BRANCH, sb.git("branch", "--list"))
                    self.assertEqual([c["args"][0] for c in sb.tool_calls()[calls:]
                                      if c["args"] and c["args"][0] != "version"], [])

    def test_fifos_where_git_does_not_look(self):
        """A FIFO below a folder the ignore rules exclude, which git never
        enters, and a folder named as an ignore file, which git skips, stop
        neither prepare nor the execute after it."""
        with harness.Sandbox(zn_migrate=BINARY, fixture=fixture()) as sb:
            sb.write("main.zn", BACKEND)
            sb.write(".gitignore", "node_modules/\n")
            sb.commit("configuration")
            sb.git("push", "-q", "origin", "main")
            fifo = os.path.join(sb.repo, "node_modules", "pkg", "lib", ".gitignore")
            os.makedirs(os.path.dirname(fifo))
            os.mkfifo(fifo)
            os.makedirs(os.path.join(sb.repo, "app", ".gitignore"))
            # CLI-driven workspaces, the migration branch, no pull request.
            r = sb.run(["prepare"], input="no\nyes\nno\n", env={"ZN_GIT_PAT_TOKEN": GIT_TOKEN}, timeout=60)
            shown = r.stdout + r.stderr
            self.assertEqual(r.returncode, 0, shown)
            self.assertNotIn("is not a regular file", shown)
            self.assertIn("Successfully created branch " + BRANCH, r.stdout)
            self.assertIn("Migration config generation completed", r.stdout)
            sb.commit("migration configuration")
            sb.tool_scenario({"commands": [{"command": "plan", "exit": 2, "stdout": [plan_line()]}, apply_rule()]})
            r = sb.run(["execute"], env={"ZN_GIT_PAT_TOKEN": GIT_TOKEN}, timeout=60)
            shown = r.stdout + r.stderr
            self.assertEqual(r.returncode, 0, shown)
            self.assertNotIn("is not a regular file", shown)
            self.assertEqual(sb.git("log", "-1", "--format=%s").strip(), COMMIT_MESSAGE)
            self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))

    def test_a_fifo_among_git_s_configuration_files(self):
        """Every git run reads the user's configuration and the files the
        repository's includes name: a FIFO there is refused by its name
        within seconds, before git or the git library would wait on it."""
        with harness.Sandbox(zn_migrate=BINARY, fixture=fixture()) as sb:
            sb.write("main.zn", BACKEND)
            sb.commit("configuration")
            sb.git("push", "-q", "origin", "main")
            gitconfig = os.path.join(sb.home, ".gitconfig")
            include = os.path.join(sb.repo, ".git", "extra.inc")
            for command in ("prepare", "execute"):
                if command == "execute":
                    sb.git("checkout", "-q", "-b", BRANCH)
                    sb.write(CONFIGS + "/main.zn", 'resource "zne_project" "p" {}\n')
                    sb.commit("migration configuration")
                for fifo, shown in ((gitconfig, gitconfig), (include, ".git/extra.inc")):
                    with self.subTest(command=command, fifo=shown):
                        if fifo == gitconfig:
                            os.rename(gitconfig, gitconfig + ".saved")
                        else:
                            sb.git("config", "include.path", "extra.inc")
                        os.mkfifo(fifo)
                        try:
                            calls = self.refused_at_once(sb, command, shown)
                        finally:
                            os.remove(fifo)  # git itself would wait on it
                            if fifo == gitconfig:
                                os.rename(gitconfig + ".saved", gitconfig)
                            else:
                                sb.git("config", "--unset", "include.path")
                        if command == "prepare":
                            self.assertNotIn(BRANCH, sb.git("branch", "--list"))
                        self.assertEqual([c["args"][0] for c in sb.tool_calls()[calls:]
                                          if c["args"] and c["args"][0] != "version"], [])

# How long each signal is tried at the locks (a run takes a
# second or so); ZN_E2E_SECONDS_PER_SIGNAL sets another, for a long hunt.
SECONDS_PER_SIGNAL = float(os.environ.get("ZN_E2E_SECONDS_PER_SIGNAL", "4"))


class EverySignalAtALock(unittest.TestCase):
    """Each signal the program stops on, sent to it alone (as a service
    manager or a closed session sends it) the moment a lock appears: the
    configuration's while `execute` pushes the migration branch and records
    its upstream, and the index's while it commits the state file (runs take
    turns). No lock is left and no git process outlives the program, and the
    user's own `git config` and `git push -u` work after."""

    def test_no_lock_whatever_the_signal(self):
        with harness.Sandbox(zn_migrate=BINARY, fixture=fixture()) as sb:
            sb.write(CONFIGS + "/main.zn", 'resource "zne_project" "p" {}\n')
            sb.write(".gitignore", CONFIGS + "/.zarnith\n" + CONFIGS + "/.zarnith.lock.ozm\n")
            sb.git("checkout", "-q", "-b", BRANCH)
            sb.commit("migration configuration")
            moments = [os.path.join(sb.repo, ".git", name) for name in ("config.lock", "index.lock")]
            runs = 0
            for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                with self.subTest(signal=sig.name):
                    signalled = 0
                    deadline = time.monotonic() + SECONDS_PER_SIGNAL
                    while time.monotonic() < deadline or (signalled == 0 and time.monotonic() < deadline + 20):
                        runs += 1
                        rule = apply_rule()
                        rule["files"]["zarnith.znstate"]["serial"] = runs  # a state to commit each time
                        sb.tool_scenario({"commands": [{"command": "plan", "exit": 2, "stdout": [plan_line()]},
                                                       rule]})
                        lock = moments[runs % 2]
                        p = sb.start([BINARY, "execute"], env={"ZN_GIT_PAT_TOKEN": GIT_TOKEN})
                        while not os.path.exists(lock) and p.poll() is None:
                            pass
                        reached = p.poll() is None
                        if reached:
                            os.kill(p.pid, sig)
                            signalled += 1
                        out, err = p.communicate(timeout=60)
                        attempt = "%s at %s, run %d" % (sig.name, os.path.basename(lock), runs)
                        self.assertEqual(p.returncode, -sig if reached else 0, attempt + "\n" + out + err)
                        self.assertEqual(git_processes(sb), [], "a git process outlived the program (%s)" % attempt)
                        self.assertEqual(locks(sb), [], attempt)
                        sb.git("config", "user.note", attempt)
                        sb.git("push", "-q", "-u", "origin", BRANCH)
                        self.assertIn("branch.%s.remote=origin" % BRANCH, sb.git("config", "--list", "--local"))
                    print("\n%s: %d runs signalled at a lock" % (sig.name, signalled), file=sys.stderr)
                    self.assertGreater(signalled, 0, "no lock was ever seen")


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
