"""`zn-migrate execute` end to end: the stand-in tool's scripted plan and apply
lines in a hand-made `_ulv-migrate-configs`, a repository with a bare remote,
and interrupts while the tool runs."""
import base64
import datetime
import json
import os
import re
import signal
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
import harness  # noqa: E402

BINARY = None
CONFIGS = "_ulv-migrate-configs"
COMMIT_MESSAGE = "Added updated migration state file after completing the migration"


def create(resource_type, key):
    return {"type": "planned_change", "@level": "info", "@message": "%s.x: Plan to create" % resource_type,
            "change": {"action": "create", "resource": {"resource_type": resource_type,
                                                        "resource_key": key}}}


def outputs_line(pr_link):
    return {"type": "outputs", "@level": "info", "@message": "Outputs: 7", "outputs": {
        "list_of_new_project_ids": {"value": ["prj-10", "prj-11"]},
        "list_of_new_project_names": {"value": ["net", "app"]},
        "workspace_urls": {"value": {
            "net": {"workspaces_url": ["https://app.ulvzarnith.io/app/acme/workspaces/net-dev",
                                       "https://app.ulvzarnith.io/app/acme/workspaces/net-prod"]},
            "app": {"workspaces_url": ["https://app.ulvzarnith.io/app/acme/workspaces/app"]}}},
        "workspace_ids": {"value": {}},
        "count_dir_skipped": {"value": 1},
        "count_variables_migrated": {"value": {"net": {"count_variables_migrated": 2},
                                               "app": {"count_variables_migrated": 3}}},
        "migration_pr_link": {"value": pr_link},
    }}


def state(sensitive):
    return {"version": 4, "serial": 3, "outputs": {}, "resources": [
        {"mode": "managed", "type": "zne_variable", "name": "variables", "instances": [
            {"index_key": "net-dev.db_password",
             "attributes": {"key": "db_password", "value": "hunter2" if sensitive else "eu-west-1",
                            "sensitive": sensitive},
             "sensitive_attributes": []}]}]}


class Execute(unittest.TestCase):
    def setUp(self):
        self.sb = harness.Sandbox(zn_migrate=BINARY)
        self.sb.__enter__()
        self.addCleanup(self.sb.__exit__, None, None, None)
        # What prepare would have left: a configuration directory, committed
        # on the migration branch.
        self.sb.write(CONFIGS + "/main.zn", 'resource "zne_project" "p" {}\n')
        self.sb.write(".gitignore", "_ulv-migrate-configs/.zarnith\n_ulv-migrate-configs/.zarnith.lock.ozm\n")
        self.sb.git("checkout", "-q", "-b", "ulv-migrate-main")
        self.sb.commit("migration configuration")
        self.configs = os.path.join(self.sb.repo, CONFIGS)

    def calls(self, word):
        return [c for c in self.sb.tool_calls() if c["args"] and c["args"][0] == word]

    def remote_log(self, branch="ulv-migrate-main"):
        r = subprocess.run(["git", "--git-dir", self.sb.remote, "log", "-1", "--format=%s", branch],
                           capture_output=True, text=True)
        return r.stdout.strip() if r.returncode == 0 else None

    def test_no_config_directory(self):
        self.sb.git("rm", "-q", "-r", CONFIGS)
        r = self.sb.run(["execute"])
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.strip(),
                         "Migration config directory %s/%s does not exist. Please run 'zn-migrate prepare' "
                         "first." % (os.path.realpath(self.sb.repo), CONFIGS))
        self.assertEqual(self.sb.tool_calls(), [])

    def test_plans(self):
        cases = [
            # name, arguments, plan exit, what is shown, apply runs
            ("dry run with changes", ["-dry-run"], 2,
             ["Plan command ran successfully in dry-run mode. No changes will be applied",
              '"resource_type": "zne_project"'], False),
            ("no changes", [], 0, ["No changes detected"], False),
        ]
        for name, args, status, shown, applies in cases:
            with self.subTest(name):
                self.sb.tool_scenario({"commands": [
                    {"command": "plan", "exit": status, "stdout": [create("zne_project", "net")]}]})
                r = self.sb.run(["execute"] + args)
                self.assertEqual(r.returncode, 0, r.stderr)
                for text in shown:
                    self.assertIn(text, r.stdout + r.stderr)
                self.assertEqual(bool(self.calls("apply")), applies)

    def test_apply_estimate_on_the_terminal(self):
        plan = [create("zne_project", "net"), create("zne_project", "app"),
                create("zne_workspace", "net-dev"), create("zne_workspace", "net-prod"),
                create("zne_workspace", "app"), create("zne_variable", "v")]
        self.sb.tool_scenario({"commands": [
            {"command": "plan", "exit": 2, "stdout": plan},
            {"command": "apply", "delay": 4, "stdout": [outputs_line([])]}]})

        def clock(t):
            return "%d:%s" % (int(t.strftime("%I")), t.strftime("%M %p"))
        now = datetime.datetime.now()
        times = {clock(now + datetime.timedelta(minutes=12 + d)) for d in (0, 1)}
        pattern = r"estimated duration 12 minutes, expected completion by (%s)" % "|".join(
            re.escape(t) for t in sorted(times))
        result = self.sb.run_tty(["execute"], steps=[(pattern, "")])
        self.assertEqual(result.returncode, 0, result.screen)

    def test_failing_plan_shows_the_tools_errors(self):
        diagnostic = {"type": "diagnostic", "@level": "error", "@message": "Error: Unsupported argument",
                      "diagnostic": {"severity": "error", "summary": "Unsupported argument"}}
        self.sb.tool_scenario({"commands": [
            {"command": "plan", "exit": 1, "stdout": [diagnostic],
             "stderr": "Error: Unsupported argument on main.zn line 1"}]})
        r = self.sb.run(["execute"])
        self.assertEqual(r.returncode, 1)
        lines = r.stderr.splitlines()
        self.assertEqual(lines[0], "Error: Unsupported argument")
        self.assertTrue(lines[1].startswith("Error running command: exit status 1"), r.stderr)
        self.assertIn("Error: Unsupported argument on main.zn line 1", r.stderr)
        self.assertEqual(self.calls("apply"), [])

    def test_apply_summary_and_state_file(self):
        cases = [
            # name, pull-request links, sensitive state, committed
            ("one pull request, plain state", ["https://github.com/owner/repo/pull/4"], False, True),
            ("no pull request, sensitive state", [], True, False),
        ]
        for i, (name, pr, sensitive, committed) in enumerate(cases):
            with self.subTest(name):
                if i:
                    self.setUp()  # a fresh sandbox: the first case pushed to the remote
                self.sb.tool_scenario({"commands": [
                    {"command": "plan", "exit": 2, "stdout": [create("zne_project", "net")]},
                    {"command": "apply", "files": {"zarnith.znstate": state(sensitive)}, "stdout": [
                        {"type": "change_summary", "@level": "info",
                         "@message": "Apply complete! Resources: 9 added, 0 changed, 0 destroyed."},
                        outputs_line(pr)]}]})
                r = self.sb.run(["execute"])
                self.assertEqual(r.returncode, 0, r.stderr)
                out = r.stdout
                self.assertIn("Apply complete! Resources: 9 added, 0 changed, 0 destroyed.", out)
                self.assertIn("Migration Summary", out)
                for row, count in (("Number of Projects Migrated", 2), ("Number of Directories Skipped", 1),
                                   ("Number of New Workspaces", 3), ("Number of Variables Migrated", 5)):
                    self.assertRegex(out, r"%s\s*\S\s*%d\b" % (row, count))
                self.assertIn("Workspace URLs", out)
                self.assertIn("https://app.ulvzarnith.io/app/acme/workspaces/net-prod", out)
                self.assertEqual("Pull Request Link" in out, bool(pr))
                if pr:
                    self.assertIn(pr[0], out)
                self.assertNotIn("[]", out)
                self.assertNotIn("hunter2", out + r.stderr)
                # The tool's version is asked once for the run's drivers.
                self.assertEqual([c["args"][0] for c in self.sb.tool_calls()], ["version", "init", "plan", "apply"])
                if committed:
                    self.assertEqual(self.remote_log(), COMMIT_MESSAGE)
                    tree = self.sb.git("ls-tree", "-r", "--name-only", "origin/ulv-migrate-main")
                    self.assertIn(CONFIGS + "/zarnith.znstate", tree.split())
                else:
                    self.assertIsNone(self.remote_log())
                    self.assertIn("The state file %s/zarnith.znstate was not committed and pushed" % CONFIGS,
                                  r.stderr)
                    self.assertNotIn(COMMIT_MESSAGE, self.sb.git("log", "--format=%s"))

    def test_interrupted_apply_stops_the_tools_group(self):
        for i, sig in enumerate((signal.SIGINT, signal.SIGTERM)):
            with self.subTest(sig.name):
                if i:
                    self.setUp()
                self.sb.tool_scenario({"commands": [
                    {"command": "plan", "exit": 2, "stdout": [create("zne_project", "net")]},
                    {"command": "apply", "delay": 60, "helper_pid_file": "helper.pid",
                     "stdout": [{"type": "version", "@message": "Zarnith 1.9.5"}]}]})
                p = self.sb.start([BINARY, "execute"])
                pid_file = os.path.join(self.configs, "helper.pid")
                deadline = time.monotonic() + 30
                while not os.path.exists(pid_file) and time.monotonic() < deadline:
                    time.sleep(0.05)
                with open(pid_file) as f:
                    helper = int(f.read())
                t0 = time.monotonic()
                if sig == signal.SIGINT:
                    os.killpg(p.pid, sig)  # Ctrl-C: the program's group, not the tool's
                else:
                    os.kill(p.pid, sig)
                p.communicate(timeout=30)
                self.assertEqual(p.returncode, -sig)  # ended by the signal: 130 or 143 in a shell
                self.assertLess(time.monotonic() - t0, 15)
                # The tool was interrupted (not killed with the program) and its
                # helper is gone as well.
                applies = self.calls("apply")
                self.assertEqual(len(applies), 1, "the tool was killed with the program, not interrupted")
                self.assertEqual(applies[0]["interrupted"], sig.name)
                self.assertFalse(os.path.exists("/proc/%d" % helper) and
                                 open("/proc/%d/stat" % helper).read().split()[2] != "Z",
                                 "the tool's helper outlived the program")


GIT_TOKEN = "ghp_e2eExecuteTokenThatMustNeverShow0001"
STATE_WARNING = "Unable to commit and push state file to repository, Kindly commit and push the state file manually"
STATE_PATH = CONFIGS + "/zarnith.znstate"
STATE_COMMITTED = "State file is already committed and pushed to repository"
# After the commit, a push that failed: git's reason and the push to make.
PUSH_IT = "Push it with 'git push origin ulv-migrate-main'."
# The seven lines an earlier release appended: the directory itself was
# excluded, which no later line can undo for a file inside it.
EARLIER_RUN = ("\n# These lines were added by the zn-migrate CLI tool\n**/.zarnith/*\n.zarnith.lock.*\n*.znstate\n"
               "*.znstate.*\n_ulv-migrate-configs/\n_ulv-migrate-configs-*/\n!_ulv-migrate-configs*/zarnith.znstate\n")


class PrepareThenExecute(unittest.TestCase):
    """The two commands as a user runs them, one after the other in one
    repository, and what the remote's migration branch holds afterwards."""

    ENV = {"ZN_GIT_PAT_TOKEN": GIT_TOKEN, "NO_COLOR": "1"}

    def sandbox(self, gitignore):
        fixture = harness.default_fixture()
        fixture["github"]["tokens"] = [GIT_TOKEN]
        sb = harness.Sandbox(zn_migrate=BINARY, fixture=fixture)
        sb.__enter__()
        self.addCleanup(sb.__exit__, None, None, None)
        sb.write("main.zn", 'zarnith {\n  backend "s3" {\n    bucket = "state"\n  }\n}\n'
                            'variable "region" {\n  default = "eu-west-1"\n}\n')
        if gitignore is not None:
            sb.write(".gitignore", gitignore)
        sb.commit("configuration")
        sb.git("push", "-q", "origin", "main")
        return sb

    def prepare(self, sb):
        # CLI-driven workspaces, the migration branch, no pull request.
        r = sb.run(["prepare"], input="no\nyes\nno\n", env=self.ENV, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def execute(self, sb, state_text=None, env=None):
        """An execute whose apply writes `state_text`; None: a plan without
        changes, which leaves the state as it is."""
        if state_text is None:
            sb.tool_scenario({"commands": [{"command": "plan", "exit": 0, "stdout": []}]})
        else:
            sb.tool_scenario({"commands": [
                {"command": "plan", "exit": 2, "stdout": [create("zne_project", "repo")]},
                {"command": "apply", "files": {"zarnith.znstate": state_text}, "stdout": [
                    {"type": "change_summary", "@level": "info",
                     "@message": "Apply complete! Resources: 1 added, 0 changed, 0 destroyed."},
                    outputs_line([])]}]})
        return sb.run(["execute"], env=dict(self.ENV, **(env or {})), timeout=120)

    def run_both(self, sb, state_text):
        self.prepare(sb)
        return self.execute(sb, state_text)

    def test_the_state_file_reaches_the_migration_branch(self):
        cases = [
            # name, .gitignore committed before prepare (None: no file)
            ("no ignore file", None),
            ("an ignore file committed first", "node_modules/\n"),
            ("an ignore file from an earlier run", EARLIER_RUN),
            ("the user's own words for the state and the directory", "**/*.znstate\n/_ulv-migrate-configs\n"),
        ]
        for name, gitignore in cases:
            with self.subTest(name):
                sb = self.sandbox(gitignore)
                state_text = json.dumps(state(False), indent=2)
                r = self.run_both(sb, state_text)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertNotIn(STATE_WARNING, r.stderr)
                self.assertEqual(sb.remote_git("log", "-1", "--format=%s", "ulv-migrate-main").strip(),
                                 COMMIT_MESSAGE)
                # The commit holds the state file, and only it, as the apply wrote it.
                self.assertEqual(sb.remote_git("show", "--name-only", "--format=", "ulv-migrate-main"),
                                 STATE_PATH + "\n")
                self.assertEqual(sb.remote_git("show", "ulv-migrate-main:" + STATE_PATH), state_text)

    def test_the_state_file_is_committed_as_git_would_store_it(self):
        """A team's encrypting filter on the state (base64 stands in): the
        remote gets what git stores, and a filter that fails stops the
        commit in git's words."""
        cases = [
            # name, the filter's clean command, git's words (None: committed)
            ("a clean filter", "base64 -w0", None),
            # Each of git's messages once, and the sentence ended.
            ("a required filter that fails", "false",
             "The commit was stopped: external filter 'false' failed 1; " + STATE_PATH + ": clean filter 'b64' failed."),
        ]
        for name, clean, words in cases:
            with self.subTest(name):
                sb = self.sandbox(None)
                sb.write(".gitattributes", "*.znstate filter=b64\n")
                sb.git("config", "filter.b64.clean", clean)
                sb.git("config", "filter.b64.smudge", "base64 -d")
                sb.git("config", "filter.b64.required", "true")
                sb.commit("encrypted state")
                sb.git("push", "-q", "origin", "main")
                state_text = json.dumps(state(False), indent=2)
                r = self.run_both(sb, state_text)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                if words is not None:
                    self.assertIn(STATE_WARNING + ". The commit was stopped: ", r.stderr)
                    self.assertIn(words, r.stderr)
                    self.assertNotEqual(sb.remote_git("log", "-1", "--format=%s", "ulv-migrate-main").strip(),
                                        COMMIT_MESSAGE)
                    self.assertEqual(sb.git("ls-files", "--", STATE_PATH), "")
                    continue
                self.assertNotIn(STATE_WARNING, r.stderr)
                pushed = sb.remote_git("rev-parse", "ulv-migrate-main:" + STATE_PATH)
                self.assertEqual(pushed, sb.git("hash-object", STATE_PATH))
                self.assertEqual(base64.b64decode(sb.remote_git("cat-file", "blob", pushed.strip())).decode(),
                                 state_text)
                self.assertEqual(sb.git("status", "--porcelain", "--", STATE_PATH), "")

    def test_the_commit_names_whom_git_would_name(self):
        cases = [
            # name, the environment of the run, what git logs of the commit, in that format
            ("a CI's names", {"GIT_AUTHOR_NAME": "CI Bot", "GIT_AUTHOR_EMAIL": "ci@example.test",
                              "GIT_COMMITTER_NAME": "Gate", "GIT_COMMITTER_EMAIL": "gate@example.test",
                              "GIT_AUTHOR_DATE": "2020-01-02T03:04:05+0200"},
             "%an <%ae> %at %ad|%cn <%ce>", "CI Bot <ci@example.test> 1577927045 +0200|Gate <gate@example.test>"),
            ("the command line's configuration",
             {"GIT_CONFIG_COUNT": "2", "GIT_CONFIG_KEY_0": "user.name", "GIT_CONFIG_VALUE_0": "Pipeline",
              "GIT_CONFIG_KEY_1": "user.email", "GIT_CONFIG_VALUE_1": "pipeline@example.test"},
             "%an <%ae>|%cn <%ce>", "Pipeline <pipeline@example.test>|Pipeline <pipeline@example.test>"),
        ]
        for name, env, format, want in cases:
            with self.subTest(name):
                sb = self.sandbox(None)
                self.prepare(sb)
                r = self.execute(sb, json.dumps(state(False), indent=2), env=env)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertNotIn(STATE_WARNING, r.stderr)
                self.assertEqual(sb.remote_git("log", "-1", "--date=format:%z", "--format=" + format,
                                             "ulv-migrate-main").strip(), want)

    def test_the_lines_prepare_writes_let_only_the_state_file_through(self):
        sb = self.sandbox(None)
        sb.tool_scenario({})
        r = sb.run(["prepare"], input="no\nyes\nno\n", env={"ZN_GIT_PAT_TOKEN": GIT_TOKEN}, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        sb.write(STATE_PATH, "{}\n")
        sb.write(CONFIGS + "-1/zarnith.znstate", "{}\n")
        status = sb.git("status", "--porcelain", "--untracked-files=all").splitlines()
        self.assertEqual(sorted(status), ["?? .gitignore", "?? " + STATE_PATH])

    def assert_state_on_the_remote(self, sb):
        """The remote's migration branch is the local one, its last commit
        the state file's, holding the file as it is on the disk."""
        self.assertEqual(sb.remote_git("rev-parse", "ulv-migrate-main"), sb.git("rev-parse", "HEAD"))
        self.assertEqual(sb.remote_git("log", "-1", "--format=%s", "ulv-migrate-main").strip(), COMMIT_MESSAGE)
        with open(os.path.join(sb.repo, STATE_PATH)) as f:
            self.assertEqual(sb.remote_git("show", "ulv-migrate-main:" + STATE_PATH), f.read())

    def test_a_second_execute_finds_the_state_committed(self):
        cases = [
            # name, whether the first run's push fails (the remote is away then)
            ("the remote has the commit", False),
            ("the remote lacks the commit", True),
        ]
        for name, first_push_fails in cases:
            with self.subTest(name):
                sb = self.sandbox(None)
                self.prepare(sb)
                if first_push_fails:
                    os.rename(sb.remote, sb.remote + ".away")
                r = self.execute(sb, json.dumps(state(False), indent=2))
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertNotIn(STATE_WARNING, r.stderr)
                self.assertEqual(PUSH_IT in r.stderr, first_push_fails, r.stderr)
                if first_push_fails:
                    self.assertIn("The state file is committed on branch ulv-migrate-main, but it could not be "
                                  "pushed: failed to push the commit: '%s' does not appear to be a git repository"
                                  % (sb.remote + ""), r.stderr)
                if first_push_fails:
                    os.rename(sb.remote + ".away", sb.remote)
                    self.assertNotEqual(sb.remote_git("rev-parse", "ulv-migrate-main"),
                                        sb.git("rev-parse", "HEAD"))
                # Again with nothing to apply, while the ignore file that
                # prepare wrote is still not committed.
                self.assertIn("?? .gitignore", sb.git("status", "--porcelain").splitlines())
                r = self.execute(sb)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertNotIn(STATE_WARNING, r.stderr)
                self.assertIn(STATE_COMMITTED, r.stdout)
                self.assert_state_on_the_remote(sb)
                self.assertEqual(sb.git("log", "--format=%s").splitlines().count(COMMIT_MESSAGE), 1)
                self.assertIn("?? .gitignore", sb.git("status", "--porcelain").splitlines())

    def test_the_warning_stays_when_the_state_cannot_be_committed_or_pushed(self):
        first = json.dumps(state(False), indent=2)
        cases = [
            # name, the second run's state (None: unchanged), what stands in the way
            ("the commit fails", first.replace('"serial": 3', '"serial": 4'), "index lock"),
            ("the push fails", None, "remote away"),
        ]
        for name, second, obstacle in cases:
            with self.subTest(name):
                sb = self.sandbox(None)
                r = self.run_both(sb, first)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assert_state_on_the_remote(sb)
                pushed = sb.remote_git("rev-parse", "ulv-migrate-main")
                if obstacle == "index lock":
                    # Another git command at work in the repository.
                    open(os.path.join(sb.repo, ".git", "index.lock"), "w").close()
                else:
                    os.rename(sb.remote, sb.remote + ".away")
                r = self.execute(sb, second)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                # The commit that failed asks for one by hand; the push that
                # failed, for the push alone.
                self.assertEqual(r.stderr.count(STATE_WARNING), 1 if obstacle == "index lock" else 0, r.stderr)
                self.assertEqual(r.stderr.count(PUSH_IT), 0 if obstacle == "index lock" else 1, r.stderr)
                self.assertNotIn(STATE_COMMITTED, r.stdout)
                if obstacle == "remote away":
                    os.rename(sb.remote + ".away", sb.remote)
                self.assertEqual(sb.remote_git("rev-parse", "ulv-migrate-main"), pushed)
                if obstacle == "remote away":
                    # The push it names, word for word, once the remote is back.
                    command = re.search(r"Push it with '([^']*)'\.", r.stderr).group(1)
                    subprocess.run(command, shell=True, cwd=sb.repo, env=sb.env, check=True, capture_output=True)
                    self.assertEqual(sb.remote_git("rev-parse", "ulv-migrate-main"), sb.git("rev-parse", "HEAD"))


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
