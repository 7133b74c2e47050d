"""`zn-migrate prepare` end to end: a repository with a bare remote, the
stand-in tool, the service emulator, and the answers on standard input."""
import os
import re
import shutil
import stat
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import harness  # noqa: E402

BINARY = None
GIT_TOKEN = "ghp_e2ePrepareTokenThatMustNeverShow0001"

BACKEND = 'zarnith {\n  backend "s3" {\n    bucket = "state"\n  }\n}\n'
ROOT_VARS = ('variable "region" {\n  default = "eu-west-1"\n}\n'
             'variable "db_password" {\n  sensitive = true\n}\n'
             'variable "subnets" {\n  type = list(string)\n}\n')


def fixture():
    f = harness.default_fixture()
    f["github"]["tokens"] = [GIT_TOKEN]
    return f


class Prepare(unittest.TestCase):
    def setUp(self):
        self.sb = harness.Sandbox(zn_migrate=BINARY, fixture=fixture())
        self.sb.__enter__()
        self.env = {"ZN_GIT_PAT_TOKEN": GIT_TOKEN, "ZN_MIGRATE_ENABLE_LOG": "true",
                    "ZN_MIGRATE_LOG_LEVEL": "trace", "NO_COLOR": "1"}

    def tearDown(self):
        self.sb.__exit__(None, None, None)

    def three_directories(self):
        """The root with a back end and variables, one directory without a
        back end, and one whose init fails."""
        self.sb.write("main.zn", BACKEND + ROOT_VARS)
        self.sb.write("zarnith.znvars", 'db_password = "hunter2-secret"\nsubnets = ["a", "b"]\n')
        self.sb.write("net/vpc/main.zn", 'resource "null" "x" {}\n')
        self.sb.write("app/main.zn", BACKEND)
        self.sb.commit("configuration")
        self.sb.git("push", "-q", "origin", "main")
        self.sb.tool_scenario({"commands": [
            {"command": "init", "dir": "app", "exit": 1,
             "stderr": "Error: Failed to get existing workspaces"}]})

    def prepare(self, args=(), answers=""):
        return self.sb.run(["prepare"] + list(args), input=answers, env=self.env, timeout=120)

    def read(self, rel):
        with open(os.path.join(self.sb.repo, rel)) as f:
            return f.read()

    def assert_no_secret_anywhere(self, *outputs):
        for secret in (harness.DEFAULT_TOKEN, GIT_TOKEN):
            for out in outputs:
                self.assertNotIn(secret, out)
            for top in (self.sb.repo, os.path.join(self.sb.home, ".zn-migrate")):
                for d, _, files in os.walk(top):
                    if "/.git" in d + "/":
                        continue
                    for name in files:
                        with open(os.path.join(d, name), "rb") as f:
                            self.assertNotIn(secret.encode(), f.read(), os.path.join(d, name))

    def test_three_directories_then_a_second_run_on_the_migration_branch(self):
        self.three_directories()
        # What a killed run left under staging names goes first: the work
        # tree is clean again for the readiness check (no dirty-tree question).
        leftovers = ("._ulv-migrate-configs-1.tmp-xyz789", "._ulv-migrate-configs.tmp-abc123")
        self.sb.write(leftovers[1] + "/variables.zn", "# half written\n")
        os.makedirs(os.path.join(self.sb.repo, leftovers[0]))
        # CLI-driven workspaces, the migration branch, a pull request.
        r = self.prepare(answers="no\nyes\nyes\n")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("Removed the staging folders %s, %s that an interrupted run left behind\n" % leftovers,
                      r.stderr)
        for name in leftovers:
            self.assertFalse(os.path.lexists(os.path.join(self.sb.repo, name)), name)
        self.assertIn("Found 3 directories with Zarnith files", r.stdout)
        for name in ("repo", "app", "net/vpc"):
            self.assertIn(name, r.stdout)
        self.assertIn("The following 1 directories were skipped:\n\n  \u2022  net/vpc \n", r.stderr)
        self.assertIn("No migration config will be generated for the following 1 directories as they have errors.",
                      r.stderr)
        self.assertIn("error initializing zarnith", r.stdout)
        self.assertIn("Successfully created branch ulv-migrate-main", r.stdout)
        self.assertIn("Branch ulv-migrate-main pushed to remote", r.stdout)
        self.assertIn("Migration config generation completed", r.stdout)
        self.assertIn("holds the collected variable values", r.stdout)

        golden = os.path.join(HERE, "testdata", "prepare_variables.golden.zn")
        if os.environ.get("ZN_UPDATE_GOLDEN") == "1":  # rewrites the fixture after a deliberate change
            with open(golden, "w") as f:
                f.write(self.read("_ulv-migrate-configs/variables.zn").replace(self.sb.repo, "@CWD@"))
        with open(golden) as f:
            want = f.read().replace("@CWD@", self.sb.repo)
        self.assertEqual(self.read("_ulv-migrate-configs/variables.zn"), want)
        mode = stat.S_IMODE(os.stat(os.path.join(self.sb.repo, "_ulv-migrate-configs/variables.zn")).st_mode)
        self.assertEqual(mode, 0o600)
        for t in ("main.zn", "output.zn", "workspace_variables_module/main.zn",
                  "workspace_variables_module/output.zn", "workspace_variables_module/variable.zn"):
            self.assertTrue(os.path.isfile(os.path.join(self.sb.repo, "_ulv-migrate-configs", t)), t)
        heads = self.sb.git("ls-remote", "--heads", self.sb.remote)
        self.assertIn("refs/heads/ulv-migrate-main", heads)
        self.assertEqual(self.read(".gitignore"), "\n# These lines were added by the zn-migrate CLI tool\n"
                         "**/.zarnith/*\n.zarnith.lock.*\n*.znstate\n*.znstate.*\n_ulv-migrate-configs/*\n"
                         "_ulv-migrate-configs-*/\n!_ulv-migrate-configs*/zarnith.znstate\n")
        self.assert_no_secret_anywhere(r.stdout, r.stderr)

        # Again on the migration branch: the old directory is copied aside.
        self.sb.commit("ignore the migration files")
        r2 = self.prepare(answers="no\nyes\n")
        self.assertEqual(r2.returncode, 0, r2.stdout + r2.stderr)
        self.assertIn("The migration configuration directory already exists. Zarnith Migrate is copying the "
                      "directory to _ulv-migrate-configs-1.", r2.stdout)
        self.assertTrue(os.path.isfile(os.path.join(self.sb.repo, "_ulv-migrate-configs-1/variables.zn")))
        self.assertEqual(self.read(".gitignore").count("# These lines were added"), 1)
        self.assert_no_secret_anywhere(r2.stdout, r2.stderr)

    def test_parallelism_bounds_the_tool_runs(self):
        for i in range(8):
            self.sb.write("d%d/main.zn" % i, BACKEND)
        self.sb.commit("eight directories")
        self.sb.tool_scenario({"commands": [{"command": "init", "delay": 0.3, "default_output": True}]})
        r = self.prepare(["-parallelism", "3"], answers="no\nno\n")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertLessEqual(self.sb.tool_max_concurrent(), 3)
        self.assertGreaterEqual(self.sb.tool_max_concurrent(), 2)
        # Three tool runs a directory, and one version query for the whole run.
        calls = self.sb.tool_calls()
        self.assertEqual([c["args"][0] for c in calls].count("version"), 1)
        by_dir = {}
        for c in calls:
            if c["args"][0] != "version":
                by_dir.setdefault(os.path.basename(c["cwd"]), []).append(" ".join(c["args"][:2]))
        self.assertEqual(sorted(by_dir), ["d%d" % i for i in range(8)])
        for d, runs in by_dir.items():
            self.assertEqual(sorted(r.split(" -")[0] for r in runs), ["init", "validate", "workspace list"], d)
        body = self.read("_ulv-migrate-configs/variables.zn")
        keys = [l.strip().split(" ")[0] for l in body.splitlines() if l.startswith("    d") and l.endswith("= {")]
        self.assertEqual(keys, ["d%d" % i for i in range(8)])

    def test_existing_directory_on_an_ordinary_branch(self):
        self.sb.write("main.zn", BACKEND)
        self.sb.write("_ulv-migrate-configs/keep.txt", "old\n")
        self.sb.commit("old migration directory")
        r = self.prepare()
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("Directory _ulv-migrate-configs already exists. No migration configs will be generated", r.stderr)
        self.assertIn("Remove the directory _ulv-migrate-configs and retry the command.", r.stdout)
        self.assertEqual(self.sb.tool_calls() and [c for c in self.sb.tool_calls() if c["args"][0] == "init"], [])

    def test_an_ignore_file_that_is_not_the_repository_s_own_file(self):
        # A link out of the repository (committed, or dangling), a link to a
        # device: each is refused with the step's message, nothing outside
        # the repository changes, and the run does not read without end. (A
        # FIFO is left out: git itself waits on one there.)
        def link_to(target):
            return lambda sb, path: os.symlink(target, path)

        cases = [
            ("link to a file outside", lambda root: link_to(os.path.join(root, "outside", "ignore"))),
            ("dangling link", lambda root: link_to(os.path.join(root, "outside", "created"))),
            ("link to /dev/zero", lambda root: link_to("/dev/zero")),
        ]
        for title, make in cases:
            with self.subTest(title), harness.Sandbox(zn_migrate=BINARY, fixture=fixture()) as sb:
                outside = os.path.join(sb.root, "outside")
                os.makedirs(outside)
                with open(os.path.join(outside, "ignore"), "w") as f:
                    f.write("*.log\n")
                sb.write("main.zn", BACKEND)
                make(sb.root)(sb, os.path.join(sb.repo, ".gitignore"))
                sb.commit("configuration")
                sb.git("push", "-q", "origin", "main")
                r = sb.run(["prepare"], input="no\nyes\nno\n", env=self.env, timeout=60)
                shown = r.stdout + r.stderr
                self.assertEqual(r.returncode, 0, shown)
                self.assertIn("Migration config generation completed", r.stdout)
                self.assertIn("Error opening or creating the file: .gitignore, err: ", shown)
                self.assertNotIn("Successfully updated .gitignore", shown)
                with open(os.path.join(outside, "ignore")) as f:
                    self.assertEqual(f.read(), "*.log\n")
                self.assertEqual(sorted(os.listdir(outside)), ["ignore"])

    def test_a_read_only_ignore_file_is_named_as_one_that_could_not_be_opened(self):
        # Nothing was written, so nothing was flushed: the text says the file
        # could not be opened, and the file stays as it was.
        self.sb.write("main.zn", BACKEND)
        self.sb.write(".gitignore", "*.log\n")
        os.chmod(os.path.join(self.sb.repo, ".gitignore"), 0o444)
        self.sb.commit("configuration")
        self.sb.git("push", "-q", "origin", "main")
        r = self.prepare(answers="no\nyes\nno\n")
        shown = r.stdout + r.stderr
        self.assertEqual(r.returncode, 0, shown)
        self.assertIn("Migration config generation completed", r.stdout)
        self.assertIn("Error opening or creating the file: .gitignore, err: open ", shown)
        self.assertNotIn("Error flushing the writer", shown)
        self.assertNotIn("Successfully updated .gitignore", shown)
        self.assertEqual(self.read(".gitignore"), "*.log\n")

    def test_a_folder_whose_name_is_not_utf8_is_named_and_left_out(self):
        # Written into the configuration, its name would have its bytes
        # replaced and name a folder that does not exist.
        odd = "dir\nnl\udcff"  # the bytes "dir", a line feed, "nl", 0xff
        self.sb.write("main.zn", BACKEND)
        self.sb.write(odd + "/main.zn", BACKEND)
        self.sb.write("app/main.zn", BACKEND)
        self.sb.commit("configuration")
        self.sb.git("push", "-q", "origin", "main")
        r = self.prepare(answers="no\nno\n")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn('The directory "dir\\nnl\\xff" is left out of the migration: its name is not valid UTF-8, '
                      "which the migration configuration cannot hold. Rename it to migrate it.", r.stderr)
        examined = {os.path.relpath(c["cwd"], self.sb.repo) for c in self.sb.tool_calls() if c["args"][0] == "init"}
        self.assertEqual(examined, {".", "app"})
        body = self.read("_ulv-migrate-configs/variables.zn")
        self.assertNotIn("\ufffd", body)
        self.assertNotIn("dir\\nnl", body)

    def test_a_tree_too_deep_or_a_file_too_large_is_named_in_the_remedy(self):
        # Neither is a missing permission: the remedy says what it is.
        def no_space(text):
            return "".join(c for c in text if not c.isspace() and c not in "\u2502")

        with self.subTest("a tree too deep"), harness.Sandbox(zn_migrate=BINARY, fixture=fixture()) as sb:
            sb.write("main.zn", BACKEND)
            fd = os.open(sb.repo, os.O_RDONLY)
            for _ in range(30):  # some 7,500 bytes of path, beyond what the system takes
                os.mkdir("d" * 250, dir_fd=fd)
                deeper = os.open("d" * 250, os.O_RDONLY, dir_fd=fd)
                os.close(fd)
                fd = deeper
            os.close(fd)
            # Out of git's way, as an installed dependency folder would be.
            with open(os.path.join(sb.repo, ".git", "info", "exclude"), "a") as f:
                f.write("/%s/\n" % ("d" * 250))
            sb.commit("configuration")
            sb.git("push", "-q", "origin", "main")
            r = sb.run(["prepare"], input="no\nno\n", env=self.env, timeout=60)
            self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
            self.assertIn("file name too long", r.stderr)
            self.assertIn("A path below the current directory is longer than the system allows (file name too long). "
                          "Shorten the names of its deepest folders, or move them out of the current directory.",
                          r.stdout)
            self.assertNotIn("read permissions", r.stdout)
        with self.subTest("a configuration file too large"), \
                harness.Sandbox(zn_migrate=BINARY, fixture=fixture()) as sb:
            sb.write("main.zn", BACKEND)
            sb.write("app/main.zn", BACKEND)
            with open(os.path.join(sb.repo, "app", "big.zn"), "wb") as f:
                f.truncate(65 << 20)  # sparse: large without taking the disk
            sb.git("add", "main.zn", "app/main.zn")
            sb.git("commit", "-q", "-m", "configuration")
            sb.git("push", "-q", "origin", "main")
            with open(os.path.join(sb.repo, ".git", "info", "exclude"), "a") as f:
                f.write("app/big.zn\n")
            r = sb.run(["prepare"], input="no\nno\n", env=self.env, timeout=60)
            shown = r.stdout + r.stderr
            self.assertIn("big.zn: file too large", shown)
            # The table's last column, its lines joined.
            rows = [line.split("\u2502") for line in r.stdout.splitlines() if line.startswith("\u2502")]
            remedies = "".join(cells[-2] for cells in rows if len(cells) == 7)
            self.assertIn(no_space("The file is larger than the 64 MiB a configuration file is read up to. Move it "
                                   "out of the directory, or leave the directory out with -skip-dir."),
                          no_space(remedies))
            self.assertNotIn("Verify that you have read access", shown)

    def test_a_migration_directory_that_links_out_of_the_repository(self):
        # On a migration branch an existing directory is copied aside and
        # written again; one that a committed link stands for is refused
        # before anything is copied from it or written into it.
        outside = os.path.join(self.sb.root, "outside")
        os.makedirs(outside)
        with open(os.path.join(outside, "main.zn"), "w") as f:
            f.write("# the user's own configuration\n")
        self.sb.write("main.zn", BACKEND)
        self.sb.commit("configuration")
        self.sb.git("push", "-q", "origin", "main")
        self.sb.git("checkout", "-q", "-b", "ulv-migrate-main")
        os.symlink(outside, os.path.join(self.sb.repo, "_ulv-migrate-configs"))
        self.sb.commit("a link where the migration directory goes")
        self.sb.git("push", "-q", "origin", "ulv-migrate-main")
        r = self.prepare(answers="no\nyes\n")
        shown = r.stdout + r.stderr
        self.assertEqual(r.returncode, 1, shown)
        self.assertIn("Error creating directory _ulv-migrate-configs: ", r.stderr)
        self.assertIn("is a symbolic link", r.stderr)
        self.assertEqual(sorted(os.listdir(outside)), ["main.zn"])
        with open(os.path.join(outside, "main.zn")) as f:
            self.assertEqual(f.read(), "# the user's own configuration\n")
        self.assertFalse(os.path.lexists(os.path.join(self.sb.repo, "_ulv-migrate-configs-1")))

    def test_the_backup_name_skips_whatever_stands_there(self):
        # Each entry at the first backup name, committed on the migration
        # branch, is passed over for the next free name; nothing it leads to
        # is touched.
        outside = os.path.join(self.sb.root, "outside")
        os.makedirs(os.path.join(outside, "dir"))
        cases = [
            ("dangling link", lambda p: os.symlink(os.path.join(outside, "created"), p)),
            ("link to a directory", lambda p: os.symlink(os.path.join(outside, "dir"), p)),
            ("file", lambda p: open(p, "w").close()),
        ]
        self.sb.write("main.zn", BACKEND)
        self.sb.write("_ulv-migrate-configs/keep.txt", "old\n")
        self.sb.commit("configuration")
        self.sb.git("push", "-q", "origin", "main")
        for title, make in cases:
            with self.subTest(title):
                branch = "ulv-migrate-" + title.replace(" ", "-")
                self.sb.git("checkout", "-q", "-B", branch, "main")
                make(os.path.join(self.sb.repo, "_ulv-migrate-configs-1"))
                self.sb.commit("something at the backup name")
                r = self.prepare(answers="no\nno\n")
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertIn("Zarnith Migrate is copying the directory to _ulv-migrate-configs-2.", r.stdout)
                with open(os.path.join(self.sb.repo, "_ulv-migrate-configs-2", "keep.txt")) as f:
                    self.assertEqual(f.read(), "old\n")
                self.assertEqual(sorted(os.listdir(outside)), ["dir"])
                self.assertEqual(os.listdir(os.path.join(outside, "dir")), [])
                self.sb.git("reset", "-q", "--hard")
                self.sb.git("clean", "-qfdx")

    def test_a_workspace_list_beyond_any_real_size_is_refused(self):
        self.sb.write("main.zn", BACKEND)
        self.sb.commit("configuration")
        self.sb.git("push", "-q", "origin", "main")
        line = "  ws-" + "x" * 1019 + "\n"  # 1 KiB a name, 100 MiB in all
        self.sb.tool_scenario({"commands": [{"command": "workspace list", "stdout": line,
                                             "stdout_repeat": 100 * 1024}]})
        r = self.prepare(answers="no\nno\n")
        shown = r.stdout + r.stderr
        self.assertEqual(r.returncode, 1, shown)
        self.assertIn("output too large", shown)
        self.assertFalse(os.path.exists(os.path.join(self.sb.repo, "_ulv-migrate-configs")))

    def test_nullable_and_ephemeral_variables_are_migrated_and_unknown_attributes_named(self):
        self.sb.write("app/main.zn", BACKEND +
                      'variable "region" {\n  type     = string\n  nullable = false\n  default  = "eu-west-1"\n}\n'
                      'variable "api_token" {\n  type      = string\n  sensitive = true\n  ephemeral = true\n}\n'
                      'variable "zones" {\n  type     = list(string)\n  nullable = true\n}\n')
        self.sb.write("app/zarnith.znvars", 'api_token = "tok-123"\nzones = ["a", "b"]\n')
        # Attributes this tool does not know, in two declarations of one file.
        self.sb.write("legacy/main.zn", BACKEND +
                      'variable "size" {\n  default = "m"\n}\n'
                      'variable "old_name" {\n  default    = "x"\n  deprecated = "use size"\n}\n'
                      'variable "flavour" {\n  type  = string\n  const = true\n}\n')
        self.sb.commit("configuration")
        self.sb.git("push", "-q", "origin", "main")
        r = self.prepare(answers="no\nno\n")
        shown = r.stdout + r.stderr
        self.assertEqual(r.returncode, 0, shown)
        self.assertIn("No migration config will be generated for the following 1 directories as they have errors.",
                      r.stderr)
        self.assertIn("error decoding variable block", r.stdout)
        # Every offending declaration is named, with where it stands.
        self.assertIn('variable "old_name" (main.zn:11,3): Unsupported argument ', r.stdout)
        self.assertIn('  An argument named "deprecated" is not expected here. ', r.stdout)
        self.assertIn('variable "flavour" (main.zn:15,3): Unsupported argument ', r.stdout)
        self.assertIn('  An argument named "const" is not expected here. ', r.stdout)
        self.assertNotIn('variable "size"', r.stdout)
        self.assertIn("Correct each variable block named in Details:", r.stdout)

        body = self.read("_ulv-migrate-configs/variables.zn")
        self.assertNotIn("legacy", body.split("migration_directories")[1])
        variables = body[body.index("variables_map = {"):]
        for name, sensitive, value in (("api_token", "true", '"tok-123"'), ("region", "false", '"eu-west-1"'),
                                       ("zones", "false", '["a", "b"]')):
            entry = variables[variables.index("            %s = {" % name):]
            entry = entry[:entry.index("            }")]
            self.assertIn('name        = "%s"' % name, entry)
            self.assertIn("sensitive   = %s" % sensitive, entry)
            self.assertIn("value       = %s" % value, entry)

    def test_a_skipped_folder_whose_name_begins_with_two_dots(self):
        # "..notes" is a folder inside the repository: skipped as asked, not
        # refused as one outside it; "../x" still leaves and is refused.
        self.sb.write("main.zn", BACKEND)
        self.sb.write("..notes/main.zn", BACKEND)
        self.sb.write("app/main.zn", BACKEND)
        self.sb.commit("configuration")
        self.sb.git("push", "-q", "origin", "main")
        os.makedirs(os.path.join(self.sb.root, "x"))
        r = self.prepare(["-skip-dir", "..notes,../x"], answers="no\nno\n")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("The following 1 directories were skipped:\n\n  \u2022  ../x\n\nas they are outside the current "
                      "working directory or do not exist.", r.stderr)
        self.assertIn("  \u2022  ..notes \n\n\nas they either have no backend, no supported backend to migrate or were "
                      "excluded based on user-specified skip-dir arguments.", r.stderr)
        examined = {os.path.relpath(c["cwd"], self.sb.repo) for c in self.sb.tool_calls() if c["args"][0] == "init"}
        self.assertEqual(examined, {".", "app"})
        body = self.read("_ulv-migrate-configs/variables.zn")
        self.assertNotIn("..notes", body.split("migration_directories")[1])

    def test_parallelism_below_one_is_a_flag_error(self):
        for value in ("0", "-2"):
            r = self.prepare(["-parallelism", value])
            self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
            self.assertIn("Error parsing flags, err: ", r.stderr)
            self.assertEqual(r.stdout, "")


class AMigrationBranchFromAnEarlierRun(unittest.TestCase):
    """prepare run again after the user went back to main, as a user does
    it: the earlier run's branch is told as it is, and its remedy works."""

    ENV = {"ZN_GIT_PAT_TOKEN": GIT_TOKEN, "NO_COLOR": "1"}

    def prepare(self, sb, answers="no\nyes\nno\n"):
        # CLI-driven workspaces, the migration branch, no pull request.
        return sb.run(["prepare"], input=answers, env=self.ENV, timeout=120)

    def test_one_behind_the_current_branch_is_not_taken_for_a_new_one(self):
        cases = [
            # name, whether main moves on before the second run
            ("main moved on", True),
            ("the branch holds main's commit", False),
        ]
        for name, moves_on in cases:
            with self.subTest(name), harness.Sandbox(zn_migrate=BINARY, fixture=fixture()) as sb:
                sb.write("main.zn", BACKEND)
                sb.commit("configuration")
                sb.git("push", "-q", "origin", "main")
                r = self.prepare(sb)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertIn("Successfully created branch ulv-migrate-main", r.stdout)
                tip = sb.git("rev-parse", "HEAD")
                sb.git("checkout", "-q", "main")
                if moves_on:
                    # A new configuration folder, with the ignore lines;
                    # the earlier run's folder removed as the readiness
                    # check says.
                    sb.write("network/main.zn", BACKEND)
                    sb.commit("network")
                    shutil.rmtree(os.path.join(sb.repo, "_ulv-migrate-configs"))
                else:
                    # Starting over: what the first run left is cleaned away.
                    sb.git("clean", "-q", "-f", "-d", "-x")
                head = sb.git("rev-parse", "HEAD")
                self.assertEqual(sb.git("status", "--porcelain"), "")

                r = self.prepare(sb)
                shown = r.stdout + r.stderr
                if not moves_on:
                    self.assertEqual(r.returncode, 0, shown)
                    self.assertIn("Successfully created branch ulv-migrate-main", r.stdout)
                    self.assertEqual(sb.git("symbolic-ref", "--short", "HEAD"), "ulv-migrate-main\n")
                    self.assertEqual(sb.git("rev-parse", "HEAD"), tip)
                    continue
                self.assertNotIn("Successfully created branch", shown)
                # The remote has the first run's branch too, as far behind:
                # its push would be skipped, and the workspaces bound to it.
                self.assertIn("Error creating or checking out branch ulv-migrate-main, err: the branch "
                              "ulv-migrate-main of the remote origin lacks the last commits of main. zarnith migrate "
                              "will skip all git operations.", shown)
                self.assertIn("You have cancelled the migration process.", shown)
                # Nothing moved: still on main, with its new folder.
                self.assertEqual(sb.git("symbolic-ref", "--short", "HEAD"), "main\n")
                self.assertTrue(os.path.isfile(os.path.join(sb.repo, "network", "main.zn")))
                self.assertEqual(sb.git("rev-parse", "ulv-migrate-main"), tip)
                # The remedy, word for word.
                remedy = re.search(r"Run '([^']*)' to delete the branch locally, then '([^']*)' to bring the branch "
                                   r"on the remote up to main, and run the command again\.", r.stdout)
                self.assertIsNotNone(remedy, shown)
                self.assertEqual(remedy.groups(), ("git branch -D ulv-migrate-main",
                                                   "git push origin main:ulv-migrate-main"))
                for command in remedy.groups():
                    subprocess.run(command, shell=True, cwd=sb.repo, env=sb.env, check=True, capture_output=True)
                self.assertEqual(sb.git("status", "--porcelain"), "")
                r = self.prepare(sb)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertIn("Successfully created branch ulv-migrate-main", r.stdout)
                self.assertEqual(sb.git("symbolic-ref", "--short", "HEAD"), "ulv-migrate-main\n")
                self.assertEqual(sb.git("rev-parse", "HEAD"), head)
                # The remote's migration branch holds HEAD's commit.
                self.assertEqual(sb.git("ls-remote", "origin", "refs/heads/ulv-migrate-main").split()[0],
                                 head.strip())
                self.assertTrue(os.path.isfile(os.path.join(sb.repo, "network", "main.zn")))
                written = ""
                for d, _, names in os.walk(os.path.join(sb.repo, "_ulv-migrate-configs")):
                    for n in names:
                        with open(os.path.join(d, n), errors="replace") as f:
                            written += f.read()
                self.assertIn("network", written)


class AFolderReachedThroughALink(unittest.TestCase):
    """A shell that entered the repository through a link (a home or project
    folder that is one) gives PWD as the link; the run is the one made from
    the folder's own path."""

    def test_the_run_is_that_of_the_physical_folder(self):
        cases = [
            # name, configuration files, folder run in, answers, folders listed
            ("at the top, run from the top", ("main.zn", "app/main.zn"), "", "no\nno\n", ["repo", "app"]),
            ("below, run from the top", ("app/main.zn", "net/main.zn"), "", "no\nno\n", ["app", "net"]),
            # From a subfolder git is left alone (one question) and the
            # subfolder is the top.
            ("at the top, run from a subfolder", ("infra/main.zn", "infra/app/main.zn"), "infra", "yes\n",
             ["infra", "app"]),
            ("below, run from a subfolder", ("infra/app/main.zn", "infra/net/main.zn"), "infra", "yes\n",
             ["app", "net"]),
        ]
        for name, configs, sub, answers, listed in cases:
            with self.subTest(name):
                sb = harness.case_sandbox(self, BINARY, GIT_TOKEN)
                for c in configs:
                    sb.write(c, BACKEND + ROOT_VARS)
                sb.commit("configuration")
                sb.git("push", "-q", "origin", "main")
                link = os.path.join(sb.home, "projects-link")
                os.symlink(sb.repo, link)
                env = {"ZN_GIT_PAT_TOKEN": GIT_TOKEN, "NO_COLOR": "1"}

                def prepare(folder):
                    where = os.path.join(folder, sub) if sub else folder  # as cd gives it
                    return sb.run(["prepare"], input=answers, cwd=where, env=dict(env, PWD=where), timeout=120)

                def written():
                    with open(os.path.join(sb.repo, sub, "_ulv-migrate-configs", "variables.zn")) as f:
                        return f.read()

                linked = prepare(link)
                self.assertEqual(linked.returncode, 0, linked.stdout + linked.stderr)
                self.assertNotIn("were skipped", linked.stderr)
                self.assertIn("Found %d directories with Zarnith files" % len(listed), linked.stdout)
                table = [line.strip("\u2502 ") for line in linked.stdout.splitlines() if line.startswith("\u2502")]
                self.assertEqual(table[1:], listed)
                self.assertIn("Migration config generation completed", linked.stdout)
                for what, text in (("the output", linked.stdout + linked.stderr), ("variables.zn", written())):
                    self.assertFalse("projects-link" in text, "%s names the link:\n%s" % (what, text))
                from_link = written()

                # The same run from the folder's own path, once the first
                # run's files are gone, says and writes the same.
                sb.git("clean", "-fdxq")
                sb.git("checkout", "-q", "--", ".")
                physical = prepare(sb.repo)
                self.assertEqual(physical.returncode, 0, physical.stdout + physical.stderr)
                self.assertEqual(linked.stdout, physical.stdout)
                self.assertEqual(linked.stderr, physical.stderr)
                self.assertEqual(from_link, written())


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main()
