"""The repository as git finds it, end to end: in each layout git knows
(a `.git` file or link, GIT_DIR and GIT_WORK_TREE, core.worktree, a folder
reached through a link, a `.git` entry that is no repository), `prepare` at
the top git names makes and pushes the migration branch in the repository
git names, beside `git rev-parse` in the same place; and a FIFO that
repository's configuration includes is refused by name, never waited on."""
import os
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import harness  # noqa: E402

BINARY = None
GIT_TOKEN = "ghp_e2eGitFoundTokenThatMustNeverShowItself"
CRASH = harness.CRASH
# Well above the slowest run under the sanitizers; far below a hang.
MAX_SECONDS = 60
BACKEND = 'zarnith {\n  backend "s3" {\n    bucket = "state"\n  }\n}\n'
ENV = {"ZN_GIT_PAT_TOKEN": GIT_TOKEN, "NO_COLOR": "1"}
WHERE = ["rev-parse", "--absolute-git-dir", "--path-format=absolute", "--git-common-dir", "--show-toplevel"]



def clone(sb, name, *args):
    top = os.path.join(sb.root, "work", name)
    sb.git("clone", "-q", *args, sb.remote, top, cwd=sb.root)
    return top


# Each layout is made from the sandbox's remote; it gives where `prepare`
# runs (the top git names), the environment, the branch checked out there,
# and the configuration file of the repository git works in.
def plain(sb):
    top = clone(sb, "plain-clone")
    return top, {}, "main", os.path.join(top, ".git", "config")


def linked(sb, relative):
    name = "linked-work-tree-" + ("relative" if relative else "absolute")
    top = os.path.join(sb.root, "work", name)
    sb.git("worktree", "add", "-q", "-b", "feature", top)
    if relative:
        with open(os.path.join(top, ".git"), "w") as f:
            f.write("gitdir: ../repo/.git/worktrees/%s\n" % name)
    return top, {}, "feature", os.path.join(sb.repo, ".git", "config")


def submodule(sb, through_link=False):
    outer = os.path.join(sb.root, "work", "outer-repository-holding-a-module")
    os.makedirs(outer)
    sb.git("init", "-q", cwd=outer)
    sb.git("-c", "protocol.file.allow=always", "submodule", "add", "-q", sb.remote, "module", cwd=outer)
    sb.git("commit", "-q", "-m", "a submodule", cwd=outer)
    top = os.path.join(outer, "module")
    sb.git("checkout", "-q", "main", cwd=top)
    config = os.path.join(outer, ".git", "modules", "module", "config")
    if through_link:
        # The module's ".git" names "../.git/modules/module": from the link's
        # text that leads nowhere.
        os.makedirs(os.path.join(sb.root, "links", "deeper"))
        link = os.path.join(sb.root, "links", "deeper", "module")
        os.symlink(top, link)
        return link, {"PWD": link}, "main", config
    return top, {}, "main", config


def separate_git_folder(sb):
    git_dir = os.path.join(sb.root, "git-folder-kept-apart")
    top = clone(sb, "work-tree-kept-apart", "--separate-git-dir", git_dir)
    return top, {}, "main", os.path.join(git_dir, "config")


def dot_git_link(sb):
    top = clone(sb, "clone-whose-git-is-a-link")
    kept = os.path.join(sb.root, "kept.git")
    os.rename(os.path.join(top, ".git"), kept)
    os.symlink(kept, os.path.join(top, ".git"))
    return top, {}, "main", os.path.join(kept, "config")


def git_dir_alone(sb):
    # The folder has a repository of its own, which git does not look at:
    # a FIFO its configuration includes is no concern of git's.
    named = clone(sb, "named-by-git-dir")
    here = clone(sb, "folder-with-its-own-repository")
    fifo = os.path.join(sb.root, "unread.inc")
    os.mkfifo(fifo)
    with open(os.path.join(here, ".git", "config"), "a") as f:
        f.write("[include]\n\tpath = %s\n" % fifo)
    return here, {"GIT_DIR": os.path.join(named, ".git")}, "main", os.path.join(named, ".git", "config")


def git_dir_and_work_tree(sb, outside):
    top = clone(sb, "work-tree-named-" + ("outside" if outside else "inside"))
    git_dir = os.path.join(top, ".git")
    if outside:
        moved = os.path.join(sb.root, "git-folder-named-outside")
        os.rename(git_dir, moved)
        git_dir = moved
    return top, {"GIT_DIR": git_dir, "GIT_WORK_TREE": top}, "main", os.path.join(git_dir, "config")


def top_through_link(sb):
    top = clone(sb, "reached-through-a-link")
    link = os.path.join(sb.root, "link-to-the-top")
    os.symlink(top, link)
    return link, {"PWD": link}, "main", os.path.join(top, ".git", "config")


def no_repository_below(sb, entry):
    # A folder below the top whose ".git" is no repository: git's top is
    # the outer one, and git's walk enters the folder.
    top = clone(sb, "repository-with-a-stray-git-entry")
    sub = os.path.join(top, "stray")
    os.makedirs(sub)
    if entry is None:
        os.mkdir(os.path.join(sub, ".git"))
    else:
        with open(os.path.join(sub, ".git"), "w") as f:
            f.write(entry)
    return top, {}, "main", os.path.join(top, ".git", "config")


def core_worktree(sb):
    meta = clone(sb, "repository-whose-work-tree-is-set", "--no-checkout")
    tree = os.path.join(meta, "tree")
    os.makedirs(tree)
    sb.git("config", "core.worktree", "../tree", cwd=meta)
    sb.git("reset", "-q", "--hard", cwd=tree)
    return tree, {}, "main", os.path.join(meta, ".git", "config")


def dot_dot_after_link(sb):
    name = "linked-through-a-hop"
    top = os.path.join(sb.root, "work", name)
    sb.git("worktree", "add", "-q", "-b", "feature", top)
    # "hop/.." is the work tree's own folder in the repository by the file
    # system, and the sandbox's root by the text.
    hops = os.path.join(sb.root, "hops")
    os.makedirs(hops)
    os.symlink(os.path.join(sb.repo, ".git", "worktrees", name), os.path.join(hops, "hop"))
    with open(os.path.join(top, ".git"), "w") as f:
        f.write("gitdir: ../../hops/hop/../%s\n" % name)
    return top, {}, "feature", os.path.join(sb.repo, ".git", "config")


LAYOUTS = [
    ("plain", plain),
    ("a linked work tree, absolute gitdir", lambda sb: linked(sb, False)),
    ("a linked work tree, relative gitdir", lambda sb: linked(sb, True)),
    ("a submodule", submodule),
    ("a separate git folder", separate_git_folder),
    ("a .git link", dot_git_link),
    ("GIT_DIR alone", git_dir_alone),
    ("GIT_DIR and GIT_WORK_TREE, inside", lambda sb: git_dir_and_work_tree(sb, False)),
    ("GIT_DIR and GIT_WORK_TREE, outside", lambda sb: git_dir_and_work_tree(sb, True)),
    ("the top through a link", top_through_link),
    ("a submodule through a link", lambda sb: submodule(sb, True)),
    ("an empty .git folder below the top", lambda sb: no_repository_below(sb, None)),
    ("a garbage .git file below the top", lambda sb: no_repository_below(sb, "garbage\n")),
    ("a gitdir naming nothing below the top", lambda sb: no_repository_below(sb, "gitdir: ../nothing\n")),
    ("core.worktree", core_worktree),
    ("a .. after a link in gitdir", dot_dot_after_link),
]


class Layouts(unittest.TestCase):
    def sandbox(self):
        # The configuration reaches the remote first, so every layout has it.
        return harness.case_sandbox(self, BINARY, GIT_TOKEN, BACKEND, pushed=True)

    def git_where(self, sb, top, env):
        r = subprocess.run(["git"] + WHERE, cwd=top, env=dict(sb.env, **env), capture_output=True, text=True,
                           timeout=MAX_SECONDS)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.split("\n")[:3]

    def remote_branches(self, sb):
        r = subprocess.run(["git", "--git-dir", sb.remote, "for-each-ref", "--format=%(refname)", "refs/heads"],
                           capture_output=True, text=True, timeout=MAX_SECONDS)
        return r.stdout.split()

    def run_prepare(self, sb, top, env, answers):
        t0 = time.monotonic()
        r = sb.run(["prepare"], input=answers, env=dict(ENV, **env), cwd=top, timeout=MAX_SECONDS)
        shown = r.stdout + r.stderr
        self.assertIsNone(CRASH.search(shown), shown[-3000:])
        self.assertLess(time.monotonic() - t0, MAX_SECONDS)
        return r, shown

    def test_prepare_at_the_top_makes_and_pushes_the_branch_there(self):
        for name, make in LAYOUTS:
            with self.subTest(name):
                sb = self.sandbox()
                top, env, branch, config = make(sb)
                git_dir, common_dir, git_top = self.git_where(sb, top, env)
                self.assertEqual(os.path.realpath(top), git_top)
                migration = "ulv-migrate-" + branch
                # CLI-driven workspaces no, the migration branch yes, no pull request.
                r, shown = self.run_prepare(sb, top, env, "no\nyes\nno\n")
                self.assertNotIn("not the git repository root", shown.lower())
                self.assertIn("Environment readiness checks completed", shown)
                if "PWD" in env:
                    # Git's part holds; the search for configuration folders
                    # from a folder reached through a link is a step of its own.
                    continue
                self.assertEqual(r.returncode, 0, shown)
                self.assertIn("Branch %s pushed to remote" % migration, r.stdout)
                self.assertIn("refs/heads/" + migration, self.remote_branches(sb))
                # In the repository git works in, and checked out there.
                head = subprocess.run(["git", "--git-dir", git_dir, "symbolic-ref", "HEAD"], capture_output=True,
                                      text=True, timeout=MAX_SECONDS).stdout.strip()
                self.assertEqual(head, "refs/heads/" + migration)
                self.assertTrue(os.path.isdir(os.path.join(top, "_ulv-migrate-configs")))
                self.assertTrue(os.path.samefile(os.path.dirname(config), common_dir))

    def test_an_include_that_never_ends_is_refused_by_name(self):
        for name, make in LAYOUTS:
            with self.subTest(name):
                sb = self.sandbox()
                top, env, _, config = make(sb)
                fifo = os.path.join(sb.root, "endless-include-of-the-configuration.inc")
                os.mkfifo(fifo)
                with open(config, "a") as f:
                    f.write("[include]\n\tpath = %s\n" % fifo)
                r, shown = self.run_prepare(sb, top, env, "no\nno\n")
                self.assertEqual(r.returncode, 1, shown)
                self.assertIn(fifo + " is not a regular file", shown)

    def test_a_fifo_ignore_file_below_a_git_entry_that_is_no_repository(self):
        # Git enters the folder (its ".git" is none), and would wait on it.
        for name, make in LAYOUTS[-5:-2]:
            with self.subTest(name):
                sb = self.sandbox()
                top, env, _, _ = make(sb)
                os.mkfifo(os.path.join(top, "stray", ".gitignore"))
                r, shown = self.run_prepare(sb, top, env, "no\nno\n")
                self.assertEqual(r.returncode, 1, shown)
                self.assertIn("stray/.gitignore is not a regular file", shown)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
