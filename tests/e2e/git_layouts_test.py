"""Repositories whose `.git` is a file, end to end: a linked work tree, a
submodule and a work tree kept apart from its git folder. `prepare` and
`execute` run there as in a plain clone (the migration branch made,
committed and pushed), and a file git reads at once that never ends (a
FIFO) is refused by name, in each layout and in each place git reads."""
import json
import os
import re
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import harness  # noqa: E402

BINARY = None
GIT_TOKEN = "ghp_e2eGitLayoutsTokenThatMustNeverShow01"
COMMIT_MESSAGE = "Added updated migration state file after completing the migration"
STATE_PATH = "_ulv-migrate-configs/zarnith.znstate"
CRASH = harness.CRASH
REFUSED = "is not a regular file"
# Well above the slowest refusal under the sanitizers; far below a hang.
MAX_SECONDS = 60
BACKEND = 'zarnith {\n  backend "s3" {\n    bucket = "state"\n  }\n}\nvariable "region" {\n  default = "eu-west-1"\n}\n'
ENV = {"ZN_GIT_PAT_TOKEN": GIT_TOKEN, "NO_COLOR": "1"}



def applied_state():
    return {"version": 4, "serial": 3, "outputs": {}, "resources": []}


# Each layout is made from the sandbox's repository and its remote, under
# names longer than a string's own small buffer; it gives the folder the
# commands run in, its branch, and the folder of its shared configuration.
def linked_work_tree(sb):
    top = os.path.join(sb.root, "work", "linked-work-tree-of-the-repository")
    sb.git("worktree", "add", "-q", "-b", "feature", top)
    return top, "feature", os.path.join(sb.repo, ".git")


def submodule(sb):
    outer = os.path.join(sb.root, "work", "outer-repository-holding-a-module")
    os.makedirs(outer)
    sb.git("init", "-q", cwd=outer)
    sb.git("-c", "protocol.file.allow=always", "submodule", "add", "-q", sb.remote,
           "module-of-the-outer-repository", cwd=outer)
    sb.git("commit", "-q", "-m", "a submodule", cwd=outer)
    top = os.path.join(outer, "module-of-the-outer-repository")
    sb.git("checkout", "-q", "main", cwd=top)
    return top, "main", os.path.join(outer, ".git", "modules", "module-of-the-outer-repository")


def separate_git_folder(sb):
    top = os.path.join(sb.root, "work", "work-tree-kept-apart-from-its-git-folder")
    git_dir = os.path.join(sb.root, "git-folder-kept-apart-from-its-work-tree")
    sb.git("clone", "-q", "--separate-git-dir", git_dir, sb.remote, top, cwd=sb.root)
    return top, "main", git_dir


LAYOUTS = {
    "a linked work tree": linked_work_tree,
    "a submodule": submodule,
    "a separate git folder": separate_git_folder,
}


class Layouts(unittest.TestCase):
    def sandbox(self):
        # The configuration reaches the remote first, so every layout has it.
        return harness.case_sandbox(self, BINARY, GIT_TOKEN, BACKEND, pushed=True)

    def assert_whole(self, r):
        shown = r.stdout + r.stderr
        self.assertIsNone(CRASH.search(shown), shown[-3000:])
        return shown

    def test_prepare_and_execute_push_the_migration_branch(self):
        for name, make in LAYOUTS.items():
            with self.subTest(name):
                sb = self.sandbox()
                top, branch, _ = make(sb)
                migration = "ulv-migrate-" + branch
                # CLI-driven workspaces no, the migration branch yes, no pull request.
                r = sb.run(["prepare"], input="no\nyes\nno\n", env=ENV, cwd=top, timeout=120)
                shown = self.assert_whole(r)
                self.assertEqual(r.returncode, 0, shown)
                self.assertNotIn("not the git repository root", shown.lower())
                self.assertIn("Branch %s pushed to remote" % migration, r.stdout)
                self.assertIn("refs/heads/" + migration, sb.remote_git("for-each-ref", "refs/heads"))
                self.assertTrue(os.path.isdir(os.path.join(top, "_ulv-migrate-configs")))

                state = json.dumps(applied_state(), indent=2)
                sb.tool_scenario({"commands": [
                    {"command": "plan", "exit": 2, "stdout": []},
                    {"command": "apply", "files": {"zarnith.znstate": state}, "stdout": [
                        {"type": "change_summary", "@level": "info",
                         "@message": "Apply complete! Resources: 1 added, 0 changed, 0 destroyed."}]}]})
                r = sb.run(["execute"], env=ENV, cwd=top, timeout=120)
                shown = self.assert_whole(r)
                self.assertEqual(r.returncode, 0, shown)
                self.assertEqual(sb.remote_git("log", "-1", "--format=%s", migration).strip(), COMMIT_MESSAGE)
                self.assertEqual(sb.remote_git("show", migration + ":" + STATE_PATH), state)

    def test_an_include_that_never_ends_is_refused_by_name(self):
        for name, make in LAYOUTS.items():
            with self.subTest(name):
                sb = self.sandbox()
                top, _, config_dir = make(sb)
                fifo = os.path.join(sb.root, "endless-include-of-the-configuration.inc")
                os.mkfifo(fifo)
                with open(os.path.join(config_dir, "config"), "a") as f:
                    f.write("[include]\n\tpath = %s\n" % fifo)
                for args, answers in ((["prepare"], "no\nno\n"), (["execute"], "")):
                    if args == ["execute"]:
                        os.makedirs(os.path.join(top, "_ulv-migrate-configs"), exist_ok=True)
                    t0 = time.monotonic()
                    r = sb.run(args, input=answers, env=ENV, cwd=top, timeout=MAX_SECONDS)
                    shown = self.assert_whole(r)
                    self.assertLess(time.monotonic() - t0, MAX_SECONDS)
                    self.assertEqual(r.returncode, 1, shown)
                    self.assertIn(fifo + " " + REFUSED, shown)


# What git reads at once in a plain clone, besides the configuration, each
# laid as a FIFO in turn: (name, path from the work tree's root or a function
# of the sandbox that gives it, what the case sets up first, the environment,
# the text that names the refused file).
def sub_git(rel):
    return ".git/modules/module-of-the-repository/" + rel


def only(folder, pattern):
    """The one file of the sandbox's `folder` whose name matches, from the
    work tree's root."""
    def find(sb):
        names = [n for n in os.listdir(os.path.join(sb.repo, folder)) if re.fullmatch(pattern, n)]
        assert len(names) == 1, names
        return os.path.join(folder, names[0])
    return find


def head_object(sb):
    commit = sb.git("rev-parse", "HEAD").strip()
    return ".git/objects/%s/%s" % (commit[:2], commit[2:])


# Seven object stores beside the repository, each one's alternates naming
# the next: git reads the alternates of its own and of six more.
STORES = 7


def setup(sb, what, root):
    if what == "submodule":
        sb.git("-c", "protocol.file.allow=always", "submodule", "add", "-q", sb.remote,
               "module-of-the-repository")
    if what == "tracked in excluded":
        sb.write(".gitignore", "vendor/\n")
        sb.write("vendor/lib/kept.zn", "# kept\n")
        sb.git("add", "-f", "vendor/lib/kept.zn")
    sb.commit("configuration")
    if what == "big configuration":
        with open(os.path.join(sb.repo, ".git", "config"), "a") as f:
            f.write(("# " + "x" * 1022 + "\n") * (17 * 1024))
            f.write("[include]\n\tpath = %s/after-big.inc\n" % root)
    if what == "commit graph":
        sb.git("commit-graph", "write", "--reachable")
    if what == "commit graph chain":
        sb.git("commit-graph", "write", "--reachable", "--split")
    if what == "packed":
        sb.git("repack", "-q", "-a", "-d")
        sb.git("multi-pack-index", "write")
    if what == "split index":
        sb.git("update-index", "--split-index")
    if what == "symbolic chain":
        # HEAD, main, and three more references each naming the next: the
        # fifth file git reads, and the last.
        sb.git("update-ref", "refs/heads/chain-3", "HEAD")
        heads = os.path.join(sb.repo, ".git", "refs", "heads")
        for name, to in (("main", "chain-1"), ("chain-1", "chain-2"), ("chain-2", "chain-3")):
            with open(os.path.join(heads, name), "w") as f:
                f.write("ref: refs/heads/%s\n" % to)
    if what == "stores":
        for n in range(1, STORES + 1):
            os.makedirs(os.path.join(root, "store-%d" % n, "info"))
        with open(os.path.join(sb.repo, ".git", "objects", "info", "alternates"), "w") as f:
            f.write(os.path.join(root, "store-1") + "\n")
        for n in range(1, STORES):
            with open(os.path.join(root, "store-%d" % n, "info", "alternates"), "w") as f:
                f.write(os.path.join(root, "store-%d" % (n + 1)) + "\n")
    if what == "hooks path":
        sb.git("config", "core.hooksPath", "../shared-hooks")


CASES = [
    ("HEAD", ".git/HEAD", None, {}, ".git/HEAD"),
    ("the reference HEAD names", ".git/refs/heads/main", None, {}, ".git/refs/heads/main"),
    ("the index", ".git/index", None, {}, ".git/index"),
    ("packed references", ".git/packed-refs", None, {}, ".git/packed-refs"),
    ("the alternates", ".git/objects/info/alternates", None, {}, ".git/objects/info/alternates"),
    ("grafts", ".git/info/grafts", None, {}, ".git/info/grafts"),
    ("shallow", ".git/shallow", None, {}, ".git/shallow"),
    ("the submodules' list", ".gitmodules", "submodule", {}, ".gitmodules"),
    ("a submodule's configuration", sub_git("config"), "submodule", {}, sub_git("config")),
    ("a submodule's ignore file", "module-of-the-repository/.gitignore", "submodule", {},
     "module-of-the-repository/.gitignore"),
    ("an ignore file beside a tracked file in an excluded folder", "vendor/lib/.gitignore", "tracked in excluded",
     {}, "vendor/lib/.gitignore"),
    ("an attribute file there", "vendor/lib/.gitattributes", "tracked in excluded", {},
     "vendor/lib/.gitattributes"),
    ("an include the command line's count names", "../count.inc", None,
     {"GIT_CONFIG_COUNT": "1", "GIT_CONFIG_KEY_0": "include.path", "GIT_CONFIG_VALUE_0": "@ROOT@/count.inc"},
     "@ROOT@/count.inc"),
    ("an include the command line's parameters name", "../params.inc", None,
     {"GIT_CONFIG_PARAMETERS": "'include.path=@ROOT@/params.inc'"}, "@ROOT@/params.inc"),
    # Too large to look into for its includes: refused itself.
    ("an include after a configuration too large to look into", "../after-big.inc", "big configuration", {},
     ".git/config is larger than 16 MiB: the program does not look into a configuration file that large"),
    ("the commit graph", ".git/objects/info/commit-graph", "commit graph", {}, ".git/objects/info/commit-graph"),
    ("a commit graph chain", ".git/objects/info/commit-graphs/commit-graph-chain", "commit graph chain", {},
     ".git/objects/info/commit-graphs/commit-graph-chain"),
    ("a graph the chain names", only(".git/objects/info/commit-graphs", r"graph-.*\.graph"), "commit graph chain",
     {}, None),
    ("the index of several packs", ".git/objects/pack/multi-pack-index", "packed", {},
     ".git/objects/pack/multi-pack-index"),
    ("a pack's index", only(".git/objects/pack", r".*\.idx"), "packed", {}, None),
    ("a split index's shared part", only(".git", r"sharedindex\..*"), "split index", {}, None),
    ("the last of five references, each naming the next", ".git/refs/heads/chain-3", "symbolic chain", {},
     ".git/refs/heads/chain-3"),
    ("the alternates of the sixth store below", "../store-6/info/alternates", "stores", {},
     "@ROOT@/store-6/info/alternates"),
    ("the commit graph of the sixth store below", "../store-6/info/commit-graph", "stores", {},
     "@ROOT@/store-6/info/commit-graph"),
    # Git cannot run it, and the push then waits on the remote for good.
    ("the pre-push hook where core.hooksPath puts it", "../shared-hooks/pre-push", "hooks path", {},
     "@ROOT@/shared-hooks/pre-push"),
    # One the check does not know of: git is found waiting to open it.
    ("the commit HEAD names, as a loose object", head_object, None, {}, None),
]

# Past the last store git reads, a FIFO git does not read either.
NOT_READ = [
    ("the alternates of the seventh store below", "../store-7/info/alternates", "stores"),
    ("the commit graph of the seventh store below", "../store-7/info/commit-graph", "stores"),
]


class WhatGitReadsAtOnce(unittest.TestCase):
    def test_each_file_that_never_ends_is_refused_by_name(self):
        for name, rel, what, env, refused in CASES:
            with self.subTest(name):
                with harness.Sandbox(zn_migrate=BINARY, fixture=harness.default_fixture(git_token=GIT_TOKEN)) as sb:
                    root = os.path.dirname(sb.repo)
                    sb.write("main.zn", BACKEND)
                    setup(sb, what, root)
                    if callable(rel):
                        rel = rel(sb)
                    if refused is None:
                        refused = rel
                    path = os.path.normpath(os.path.join(sb.repo, rel))
                    if os.path.lexists(path):
                        os.remove(path)
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    os.mkfifo(path, 0o755)
                    run_env = dict(ENV, **{k: v.replace("@ROOT@", root) for k, v in env.items()})
                    # The hook's push comes with the migration branch.
                    answers = "no\nyes\nno\n" if what == "hooks path" else "no\nno\n"
                    t0 = time.monotonic()
                    r = sb.run(["prepare"], input=answers, env=run_env, timeout=MAX_SECONDS)
                    shown = r.stdout + r.stderr
                    self.assertIsNone(CRASH.search(shown), shown[-3000:])
                    self.assertLess(time.monotonic() - t0, MAX_SECONDS)
                    self.assertEqual(r.returncode, 1, shown[-3000:])
                    refused = refused.replace("@ROOT@", root)
                    self.assertIn(refused if " " in refused else refused + " " + REFUSED, shown)
                    # HEAD or the index is no configuration of git's.
                    self.assertNotIn("cannot read its configuration", shown)
                    self.assertNotIn("Git has not finished", shown)

    def test_a_file_past_what_git_reads_is_no_cause(self):
        for name, rel, what in NOT_READ:
            with self.subTest(name):
                with harness.Sandbox(zn_migrate=BINARY, fixture=harness.default_fixture(git_token=GIT_TOKEN)) as sb:
                    root = os.path.dirname(sb.repo)
                    sb.write("main.zn", BACKEND)
                    setup(sb, what, root)
                    path = os.path.normpath(os.path.join(sb.repo, rel))
                    if os.path.lexists(path):
                        os.remove(path)
                    os.mkfifo(path)
                    r = sb.run(["prepare"], input="no\nno\n", env=ENV, timeout=MAX_SECONDS)
                    shown = r.stdout + r.stderr
                    self.assertIsNone(CRASH.search(shown), shown[-3000:])
                    self.assertEqual(r.returncode, 0, shown[-3000:])
                    self.assertNotIn(REFUSED, shown)


class TheRemedyKeepsTheRepository(unittest.TestCase):
    """Each refusal's remedy followed word for word: the repository works
    afterwards, every file still there, and prepare goes on."""

    def test_each_remedy_followed_as_it_reads(self):
        cases = [
            # name, the file refused (from the work tree, or "~/" for the home), how it is spoiled
            ("HEAD", ".git/HEAD", "fifo"),
            ("the index", ".git/index", "fifo"),
            ("a damaged index", ".git/index", "garbage"),
            ("a configuration too large to look into", "~/.gitconfig", "large"),
        ]
        for name, rel, spoil in cases:
            with self.subTest(name), harness.Sandbox(zn_migrate=BINARY, fixture=harness.default_fixture(git_token=GIT_TOKEN)) as sb:
                sb.write("main.zn", BACKEND)
                sb.commit("configuration")
                sb.git("push", "-q", "origin", "main")
                path = os.path.join(sb.home, rel[2:]) if rel.startswith("~/") else os.path.join(sb.repo, rel)
                if spoil == "fifo":
                    os.remove(path)
                    os.mkfifo(path)
                elif spoil == "garbage":
                    with open(path, "wb") as f:
                        f.write(b"not an index at all, but long enough to look like one" * 4)
                else:
                    with open(path, "a") as f:
                        f.write(("# " + "x" * 1022 + "\n") * (17 * 1024))
                r = sb.run(["prepare"], input="no\nno\n", env=ENV, timeout=MAX_SECONDS)
                shown = r.stdout + r.stderr
                self.assertEqual(r.returncode, 1, shown[-3000:])
                if spoil in ("fifo", "garbage"):
                    if spoil == "fifo":
                        self.assertIn(rel + " " + REFUSED, shown)
                    command = re.search(r"run '([^']*)' from the top of the work tree", shown)
                    self.assertIsNotNone(command, shown[-3000:])
                    subprocess.run(command.group(1), shell=True, cwd=sb.repo, env=sb.env, check=True,
                                   capture_output=True, timeout=MAX_SECONDS)
                else:
                    self.assertIn(path + " is larger than 16 MiB: the program does not look into a configuration "
                                  "file that large, which git still reads", shown)
                    self.assertIn("The program cannot check git's configuration", shown)
                    self.assertIn("Move part of it into another file and name that file in it under [include] as "
                                  "path = <file>, so that each is smaller than 16 MiB", shown)
                    with open(path) as f:
                        lines = f.readlines()
                    half = len(lines) // 2
                    with open(path + "-part", "w") as f:
                        f.writelines(lines[half:])
                    with open(path, "w") as f:
                        f.writelines(lines[:half] + ["[include]\n", "\tpath = %s\n" % (path + "-part")])
                    # Every setting is still the user's.
                    self.assertEqual(sb.git("config", "user.name"), "Sandbox User\n")
                # The repository works, on its branch, and no file looks deleted.
                self.assertEqual(sb.git("symbolic-ref", "--short", "HEAD"), "main\n")
                self.assertEqual(sb.git("status", "--porcelain"), "")
                self.assertEqual(subprocess.run(["git", "fsck", "--no-progress"], cwd=sb.repo, env=sb.env,
                                                capture_output=True).returncode, 0)
                r = sb.run(["prepare"], input="no\nyes\nno\n", env=ENV, timeout=120)
                self.assertEqual(r.returncode, 0, (r.stdout + r.stderr)[-3000:])
                self.assertIn("Successfully created branch ulv-migrate-main", r.stdout)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
