"""Git does git's work: the migration branch, the state commit and the
status are git's own runs, in every layout git works in. Beside git in the
same repository: the branch reads as `git checkout -b` makes one, the commit
as `git commit` makes one (the identity git gives, the hooks run, signed
where git signs), and a repository git cannot read is told in git's words
before anything is written or applied."""
import json
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import harness  # noqa: E402

sys.path.insert(0, HERE)
import git_found_test  # noqa: E402  (the layouts a user has, made once)
import git_layouts_test  # noqa: E402

BINARY = None
GIT_TOKEN = "ghp_e2eGitItselfTokenThatMustNeverShow0001"
COMMIT_MESSAGE = "Added updated migration state file after completing the migration"
CONFIGS = "_ulv-migrate-configs"
STATE_PATH = CONFIGS + "/zarnith.znstate"
CRASH = harness.CRASH
BACKEND = 'zarnith {\n  backend "s3" {\n    bucket = "state"\n  }\n}\nvariable "region" {\n  default = "eu-west-1"\n}\n'
ENV = {"ZN_GIT_PAT_TOKEN": GIT_TOKEN, "NO_COLOR": "1"}
# CLI-driven workspaces no, the migration branch yes, no pull request.
ANSWERS = "no\nyes\nno\n"
# Well above the slowest refusal under the sanitizers (the look at a git
# run comes after 10 seconds); far below a hang.
MAX_SECONDS = 60


def state_text():
    return json.dumps({"version": 4, "serial": 3, "outputs": {}, "resources": []}, indent=2)


def apply_scenario(sb):
    sb.tool_scenario({"commands": [
        {"command": "plan", "exit": 2, "stdout": []},
        {"command": "apply", "files": {"zarnith.znstate": state_text()}, "stdout": [
            {"type": "change_summary", "@level": "info",
             "@message": "Apply complete! Resources: 1 added, 0 changed, 0 destroyed."}]}]})


def git_in(sb, top, *args, env=None):
    r = subprocess.run(["git"] + list(args), cwd=top, env=dict(sb.env, **(env or {})), capture_output=True,
                       text=True, timeout=60)
    if r.returncode != 0:
        raise RuntimeError("git %s failed: %s" % (" ".join(args), r.stderr.strip()))
    return r.stdout


# Each layout gives the folder the commands run in, its branch, and the
# environment they run with.
def plain(sb):
    return sb.repo, "main", {}


def linked_work_tree(sb):
    top, branch, _common = git_layouts_test.linked_work_tree(sb)
    return top, branch, {}


def submodule(sb):
    top, _env, branch, _config = git_found_test.submodule(sb)
    return top, branch, {}


def git_dir_alone(sb):
    return sb.repo, "main", {"GIT_DIR": ".git"}


def git_dir_and_work_tree(sb):
    return sb.repo, "main", {"GIT_DIR": ".git", "GIT_WORK_TREE": "."}


def split_index(sb):
    sb.git("config", "core.splitIndex", "true")
    sb.git("update-index", "--split-index")
    return sb.repo, "main", {}


def sparse_index(sb):
    sb.write("elsewhere/kept.txt", "outside the cone\n")
    sb.commit("a folder outside the cone")
    sb.git("push", "-q", "origin", "main")
    sb.git("sparse-checkout", "set", "--cone", "--sparse-index", CONFIGS)
    return sb.repo, "main", {}


def partial_sparse_clone(sb):
    # As `git clone --filter=blob:none --sparse` leaves it: a repository of
    # format 1 with extensions.worktreeConfig.
    sb.git("--git-dir", sb.remote, "config", "uploadpack.allowFilter", "true")
    top = os.path.join(sb.root, "work", "partial-sparse-clone-of-the-repository")
    sb.git("clone", "-q", "--filter=blob:none", "--sparse", "file://" + sb.remote, top, cwd=sb.root)
    sb.git("sparse-checkout", "add", CONFIGS, cwd=top)
    return top, "main", {}


def sha256(sb):
    shutil.rmtree(sb.remote)
    sb.git("init", "-q", "--bare", "--object-format=sha256", sb.remote, cwd=sb.root)
    top = os.path.join(sb.root, "work", "repository-of-sha256-objects")
    os.makedirs(top)
    sb.git("init", "-q", "--object-format=sha256", cwd=top)
    sb.git("remote", "add", "origin", sb.remote, cwd=top)
    with open(os.path.join(top, "main.zn"), "w") as f:
        f.write(BACKEND)
    sb.git("add", "-A", cwd=top)
    sb.git("commit", "-q", "-m", "configuration", cwd=top)
    sb.git("push", "-q", "-u", "origin", "main", cwd=top)
    return top, "main", {}


def index_version_4(sb):
    sb.git("update-index", "--index-version", "4")
    return sb.repo, "main", {}


LAYOUTS = {
    "plain": plain,
    "a linked work tree": linked_work_tree,
    "a submodule": submodule,
    "GIT_DIR relative, alone": git_dir_alone,
    "GIT_DIR relative, with GIT_WORK_TREE": git_dir_and_work_tree,
    "a split index": split_index,
    "a sparse index": sparse_index,
    "a partial sparse clone (extensions.worktreeConfig)": partial_sparse_clone,
    "sha256": sha256,
    "index version 4": index_version_4,
}

HOOK = "#!/bin/sh\necho \"$0\" >> %s\n"


class BesideGit(unittest.TestCase):
    def sandbox(self):
        return harness.case_sandbox(self, BINARY, GIT_TOKEN, BACKEND, pushed=True)

    def test_the_branch_and_the_commit_are_gits_own(self):
        for name, make in LAYOUTS.items():
            with self.subTest(name):
                sb = self.sandbox()
                top, branch, env = make(sb)
                migration = "ulv-migrate-" + branch
                # Every hook a commit runs, where git finds them.
                hooks = os.path.join(sb.root, "hooks-of-the-user")
                ran = os.path.join(sb.root, "hooks-that-ran")
                os.makedirs(hooks, exist_ok=True)
                for hook in ("pre-commit", "prepare-commit-msg", "commit-msg", "post-commit"):
                    with open(os.path.join(hooks, hook), "w") as f:
                        f.write(HOOK % ran)
                    os.chmod(os.path.join(hooks, hook), 0o755)
                git_in(sb, top, "config", "core.hooksPath", hooks)
                head = git_in(sb, top, "rev-parse", "HEAD").strip()
                run_env = dict(ENV, **env)

                r = sb.run(["prepare"], input=ANSWERS, env=run_env, cwd=top, timeout=120)
                shown = r.stdout + r.stderr
                self.assertIsNone(CRASH.search(shown), shown[-3000:])
                self.assertEqual(r.returncode, 0, shown[-3000:])
                self.assertIn("Branch %s pushed to remote" % migration, r.stdout, shown[-3000:])
                # The branch as `git checkout -b` makes it, logs and all.
                self.assertEqual(git_in(sb, top, "symbolic-ref", "--short", "HEAD").strip(), migration)
                self.assertEqual(git_in(sb, top, "rev-parse", migration).strip(), head)
                self.assertEqual(git_in(sb, top, "reflog", "show", "--format=%gs", "-1", "HEAD"),
                                 "checkout: moving from %s to %s\n" % (branch, migration))
                self.assertEqual(git_in(sb, top, "reflog", "show", "--format=%gs", migration),
                                 "branch: Created from HEAD\n")

                apply_scenario(sb)
                r = sb.run(["execute"], env=run_env, cwd=top, timeout=120)
                shown = r.stdout + r.stderr
                self.assertIsNone(CRASH.search(shown), shown[-3000:])
                self.assertEqual(r.returncode, 0, shown[-3000:])
                self.assertNotIn("Unable to commit", shown)
                commit = git_in(sb, top, "rev-parse", "HEAD").strip()
                self.assertEqual(sb.remote_git("rev-parse", migration).strip(), commit)
                self.assertEqual(git_in(sb, top, "log", "-1", "--format=%s%n%P", commit),
                                 "%s\n%s\n" % (COMMIT_MESSAGE, head))
                # The blob git stores of the file, and the identity git gives.
                self.assertEqual(git_in(sb, top, "rev-parse", commit + ":" + STATE_PATH).strip(),
                                 git_in(sb, top, "hash-object", "--", STATE_PATH).strip())
                ident = git_in(sb, top, "var", "GIT_AUTHOR_IDENT").rsplit(" ", 2)[0]
                self.assertEqual(git_in(sb, top, "log", "-1", "--format=%an <%ae>%n%cn <%ce>", commit),
                                 "%s\n%s\n" % (ident, ident))
                with open(ran) as f:
                    self.assertEqual([os.path.basename(line.strip()) for line in f],
                                     ["pre-commit", "prepare-commit-msg", "commit-msg", "post-commit"])
                self.assertEqual(git_in(sb, top, "reflog", "show", "--format=%gs", "-1", "HEAD"),
                                 "commit: " + COMMIT_MESSAGE + "\n")
                # Nothing left staged that the commit does not hold.
                self.assertEqual(git_in(sb, top, "diff", "--cached", "--name-only"), "")

    def test_a_commit_signed_where_git_signs(self):
        sb = self.sandbox()
        key = os.path.join(sb.root, "signing-key")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key], check=True, timeout=60)
        sb.git("config", "gpg.format", "ssh")
        sb.git("config", "user.signingKey", key + ".pub")
        sb.git("config", "commit.gpgSign", "true")
        r = sb.run(["prepare"], input=ANSWERS, env=ENV, timeout=120)
        self.assertEqual(r.returncode, 0, (r.stdout + r.stderr)[-3000:])
        apply_scenario(sb)
        r = sb.run(["execute"], env=ENV, timeout=120)
        self.assertEqual(r.returncode, 0, (r.stdout + r.stderr)[-3000:])
        pushed = sb.remote_git("cat-file", "commit", "ulv-migrate-main")
        self.assertIn("gpgsig -----BEGIN SSH SIGNATURE-----", pushed)
        self.assertIn(COMMIT_MESSAGE, pushed)

    def test_a_refusing_hook_keeps_the_state_off_the_remote_in_its_own_words(self):
        sb = self.sandbox()
        hook = os.path.join(sb.repo, ".git", "hooks", "pre-commit")
        with open(hook, "w") as f:
            f.write("#!/bin/sh\necho 'secret scanner: a token in zarnith.znstate' >&2\nexit 1\n")
        os.chmod(hook, 0o755)
        r = sb.run(["prepare"], input=ANSWERS, env=ENV, timeout=120)
        self.assertEqual(r.returncode, 0, (r.stdout + r.stderr)[-3000:])
        pushed = sb.remote_git("rev-parse", "ulv-migrate-main").strip()
        apply_scenario(sb)
        r = sb.run(["execute"], env=ENV, timeout=120)
        shown = r.stdout + r.stderr
        self.assertIn("secret scanner: a token in zarnith.znstate", shown)
        self.assertEqual(sb.remote_git("rev-parse", "ulv-migrate-main").strip(), pushed)
        self.assertIsNone(sb.remote_git("show", "ulv-migrate-main:" + STATE_PATH))
        self.assertEqual(sb.git("rev-parse", "HEAD").strip(), pushed)

    def test_a_setting_git_warns_about_is_no_part_of_its_answer(self):
        sb = self.sandbox()
        sb.git("config", "core.fsyncObjectFiles", "true")
        r = sb.run(["prepare"], input=ANSWERS, env=ENV, timeout=120)
        shown = r.stdout + r.stderr
        self.assertEqual(r.returncode, 0, shown[-3000:])
        self.assertIn("Branch ulv-migrate-main pushed to remote", r.stdout, shown[-3000:])
        self.assertEqual(sb.git("symbolic-ref", "--short", "HEAD"), "ulv-migrate-main\n")
        self.assertIn("refs/heads/ulv-migrate-main", sb.remote_git("for-each-ref", "refs/heads"))


# Ways a repository can be damaged, each with a word of what git says.
def garbage_index(sb):
    with open(os.path.join(sb.repo, ".git", "index"), "wb") as f:
        f.write(b"this is no index of git's" * 4)


def cut_index(sb):
    path = os.path.join(sb.repo, ".git", "index")
    with open(path, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(data[:16])


def bad_signature(sb):
    path = os.path.join(sb.repo, ".git", "index")
    with open(path, "rb") as f:
        data = bytearray(f.read())
    data[0:4] = b"CRID"
    with open(path, "wb") as f:
        f.write(bytes(data))


def missing_head_object(sb):
    commit = sb.git("rev-parse", "HEAD").strip()
    os.remove(os.path.join(sb.repo, ".git", "objects", commit[:2], commit[2:]))


DAMAGES = [
    ("an index of garbage", garbage_index, "index"),
    ("an index cut short", cut_index, "index"),
    ("an index with a bad signature", bad_signature, "index"),
    ("HEAD's commit missing", missing_head_object, "HEAD"),
]


class ARepositoryGitRefuses(unittest.TestCase):
    def test_prepare_and_execute_stop_in_gits_words_before_anything_is_written(self):
        for name, damage, word in DAMAGES:
            for command in ("prepare", "execute"):
                with self.subTest(name, command=command):
                    sb = harness.case_sandbox(self, BINARY, GIT_TOKEN, BACKEND, pushed=True)
                    if command == "execute":
                        # What an earlier prepare left, committed.
                        sb.write(CONFIGS + "/main.zn", 'resource "zne_project" "p" {}\n')
                        sb.commit("migration configuration")
                        apply_scenario(sb)
                    damage(sb)
                    before = sorted(os.listdir(sb.repo))
                    # Git's own words, to compare.
                    git = subprocess.run(["git", "status", "--porcelain"], cwd=sb.repo, env=sb.env,
                                         capture_output=True, text=True)
                    self.assertNotEqual(git.returncode, 0)
                    said = git.stderr.strip().splitlines()[0].replace("fatal: ", "").replace("error: ", "")
                    r = sb.run([command], input=ANSWERS, env=ENV, timeout=MAX_SECONDS)
                    shown = r.stdout + r.stderr
                    self.assertIsNone(CRASH.search(shown), shown[-3000:])
                    self.assertEqual(r.returncode, 1, shown[-3000:])
                    self.assertIn("it cannot read the repository: ", shown)
                    self.assertIn(word, shown)
                    self.assertIn(said.split(":")[-1].strip(), shown)
                    self.assertNotIn("uncommitted changes", shown)
                    self.assertNotIn("Migration config generation completed", shown)
                    self.assertEqual(sorted(os.listdir(sb.repo)), before)
                    if os.path.exists(sb.tool_record):
                        with open(sb.tool_record) as f:
                            self.assertNotIn('"apply"', f.read())


class FilesThatNeverEnd(unittest.TestCase):
    """Where git waits for ever to open a file of its own: each is named
    within seconds, and a Ctrl-C ends the run at once."""

    def make(self, where, sb=None):
        sb = sb or harness.case_sandbox(self, BINARY, GIT_TOKEN, BACKEND, pushed=True)
        git_dir = os.path.join(sb.repo, ".git")
        if where == "the branch's log":
            path = os.path.join(git_dir, "logs", "refs", "heads", "ulv-migrate-main")
        elif where == "HEAD's log":
            path = os.path.join(git_dir, "logs", "HEAD")
        elif where == "HEAD's tree":
            tree = sb.git("rev-parse", "HEAD^{tree}").strip()
            path = os.path.join(git_dir, "objects", tree[:2], tree[2:])
        elif where == "HEAD's commit":
            commit = sb.git("rev-parse", "HEAD").strip()
            path = os.path.join(git_dir, "objects", commit[:2], commit[2:])
        if os.path.lexists(path):
            os.remove(path)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        os.mkfifo(path)
        return sb, os.path.relpath(path, sb.repo)

    def test_named_within_seconds(self):
        for where in ("HEAD's log", "the branch's log", "HEAD's tree"):
            with self.subTest(where):
                sb, rel = self.make(where)
                t0 = time.monotonic()
                r = sb.run(["prepare"], input=ANSWERS, env=ENV, timeout=MAX_SECONDS)
                shown = r.stdout + r.stderr
                self.assertIsNone(CRASH.search(shown), shown[-3000:])
                self.assertLess(time.monotonic() - t0, 40, shown[-3000:])
                self.assertEqual(r.returncode, 1, shown[-3000:])
                self.assertIn(rel + " is not a regular file", shown)

    def test_execute_names_it_before_the_apply(self):
        for where in ("HEAD's commit", "HEAD's tree"):
            with self.subTest(where):
                sb = harness.case_sandbox(self, BINARY, GIT_TOKEN, BACKEND, pushed=True)
                sb.write(CONFIGS + "/main.zn", 'resource "zne_project" "p" {}\n')
                sb.commit("migration configuration")
                apply_scenario(sb)
                sb, rel = self.make(where, sb)
                t0 = time.monotonic()
                r = sb.run(["execute"], env=ENV, timeout=MAX_SECONDS)
                shown = r.stdout + r.stderr
                self.assertIsNone(CRASH.search(shown), shown[-3000:])
                self.assertLess(time.monotonic() - t0, 40, shown[-3000:])
                self.assertEqual(r.returncode, 1, shown[-3000:])
                self.assertIn(rel + " is not a regular file", shown)
                self.assertNotIn("Apply command ran successfully", shown)

    def test_a_ctrl_c_ends_the_run_at_once(self):
        for where in ("HEAD's log", "the branch's log", "HEAD's tree"):
            with self.subTest(where):
                sb, _ = self.make(where)
                p = sb.start([BINARY, "prepare"], env=ENV)
                p.stdin.write(ANSWERS)
                p.stdin.flush()
                # The git run waits on the file by now.
                deadline = time.monotonic() + 20
                while time.monotonic() < deadline and not git_waits(p.pid):
                    time.sleep(0.1)
                self.assertTrue(git_waits(p.pid), "no git run of the program waited on the file")
                t0 = time.monotonic()
                os.killpg(p.pid, signal.SIGINT)
                p.communicate(timeout=MAX_SECONDS)
                self.assertLess(time.monotonic() - t0, 5)
                self.assertEqual(p.returncode, -signal.SIGINT)
                self.assertEqual(git_processes_below(p.pid), [])


def children_of(pid):
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            out.append(int(entry))
    return out


def git_processes_below(pid):
    found = []
    todo = children_of(pid)
    while todo:
        p = todo.pop()
        try:
            with open("/proc/%d/comm" % p) as f:
                if f.read().strip().startswith("git"):
                    found.append(p)
        except OSError:
            continue
        todo += children_of(p)
    return found


def git_waits(pid):
    """Whether a git process below `pid` waits to open a FIFO."""
    for p in git_processes_below(pid):
        try:
            with open("/proc/%d/wchan" % p) as f:
                wchan = f.read()
            if "fifo" in wchan or wchan == "wait_for_partner":
                return True
        except OSError:
            continue
    return False


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
