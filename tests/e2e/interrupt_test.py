"""Ctrl+C on a real terminal (tmux) at every question of every command and
while the stand-in tool runs: afterwards the terminal echoes and shows its
cursor again, no tool process is left, the status is the interrupt's, and
nothing was half-written."""
import json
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
GIT_TOKEN = "ghp_interruptSuiteTokenThatMustNeverShow01"
# What a shell reads for a program that the interrupt ended.
INTERRUPTED = 130
CTRL_C = ["C-c"]
CONFIGS = "_ulv-migrate-configs"

BACKEND = 'zarnith {\n  backend "s3" {\n    bucket = "state"\n  }\n}\n'
CLOUD = ('zarnith {\n  cloud {\n    organization = "acme"\n    workspaces {\n      tags = ["app"]\n'
         '    }\n  }\n}\n')
STACK_ROOT = ('variable "db_password" {\n  type      = string\n  sensitive = true\n}\n\n'
              'module "net" {\n  source = "./modules/net"\n}\n')
LOCK = 'provider "registry.ulvzarnith.io/quorvane/null" {\n  version = "3.2.0"\n}\n'
MODULES_JSON = {"Modules": [{"Key": "", "Source": "", "Dir": "."},
                            {"Key": "net", "Source": "./modules/net", "Dir": "modules/net"}]}
# What a finished stacks prepare has written before its sanity check.
STACKS_GENERATED = ("variables.zncomponent.ozm", "providers.zncomponent.ozm", "outputs.zncomponent.ozm",
                    "components.zncomponent.ozm", "deployment.zndeploy.ozm", ".zarnith-version")
STACKS_INFRA = ("main.zn", "output.zn", "variables.zn")
# Paths the stand-in tool itself makes in a directory it runs in.
TOOL_MADE = (".zarnith", ".zarnith.lock.ozm", "helper.pid")

# Counted for the closing note.
FIGURES = {"scenarios": 0, "interrupts": 0}


def fixture(orgs=("acme",), oauth_clients=0):
    f = harness.default_fixture()
    f["github"]["tokens"] = [GIT_TOKEN]
    f["organizations"] = [{"name": o, "email": "ops@%s.test" % o, "stacks_enabled": True} for o in orgs]
    f["oauth_clients"] = [{"id": "oc-%d" % i, "name": "GitHub %d" % i, "service_provider": "github",
                           "display_name": "GitHub %d" % i, "organization": "acme",
                           "oauth_tokens": ["ot-%d" % i]} for i in range(oauth_clients)]
    state = {"version": 4, "serial": 1, "outputs": {}}
    f["workspaces"] = [{"id": "ws-app", "name": "app", "organization": "acme", "project": "prj-default",
                        "state": state}]
    f["stacks"] = [{"id": "st-1", "name": "net", "organization": "acme", "project": "prj-default"}]
    return f


def slow(command, **more):
    """A tool rule that runs long enough to be interrupted and starts a helper."""
    return dict({"command": command, "delay": 60, "helper_pid_file": "helper.pid"}, **more)


# -- set-ups: each gets the sandbox and returns the directory the tool runs in

def prepare_repo(sb, dirty=False, branch=None):
    sb.write("main.zn", BACKEND)
    sb.commit("configuration")
    sb.git("push", "-q", "origin", "main")
    if branch:
        sb.git("checkout", "-q", "-b", branch)
    if dirty:
        sb.write("notes.txt", "not committed\n")
    return sb.repo


def three_directories(sb):
    for d in ("a", "b", "c"):
        sb.write(d + "/main.zn", BACKEND)
    sb.commit("three directories")
    return sb.repo


def execute_repo(sb):
    sb.write(CONFIGS + "/main.zn", 'resource "zne_project" "p" {}\n')
    sb.write(".gitignore", CONFIGS + "/.zarnith\n" + CONFIGS + "/.zarnith.lock.ozm\n" + CONFIGS + "/helper.pid\n")
    sb.git("checkout", "-q", "-b", "ulv-migrate-main")
    sb.commit("migration configuration")
    return os.path.join(sb.repo, CONFIGS)


def stacks_repo(sb):
    sb.write("zarnith.zn", CLOUD)
    sb.write("main.zn", STACK_ROOT)
    sb.write("modules/net/main.zn", 'output "vpc" {\n  value = "v-1"\n}\n')
    sb.write(".zarnith.lock.ozm", LOCK)
    sb.write(".zarnith/modules/modules.json", json.dumps(MODULES_JSON))
    sb.commit("stack root")
    return sb.repo


def modules_repo(sb):
    sb.write("zarnith.zn", CLOUD.replace('tags = ["app"]', 'name = "app"'))
    sb.write("main.zn", 'resource "null_resource" "web" {}\n')
    sb.write(".zarnith.lock.ozm", "# lock\n")
    sb.commit("root")
    return sb.repo


def plan_line():
    return {"type": "planned_change", "change": {"action": "create", "resource": {
        "resource_type": "zne_project", "resource_key": "net"}}}


def pid_file_in(*directories):
    paths = [os.path.join(d, "helper.pid") for d in directories]
    return lambda _screen: any(os.path.exists(p) for p in paths)


def case(title, args, setup, moment, steps=(), rules=(), tool_run=None, kept=None, **fixture_options):
    """One scenario: the command and its set-up (which returns the directory
    the tool runs in), the answers typed before the Ctrl+C (`steps`), the
    moment for it (a screen pattern, or "pid" once the slow tool run has
    started its helper, in the tool's directory or one of those after the
    colon),
    the tool run it must reach, and the output directories the run had
    finished before it and keeps whole."""
    return dict(title=title, args=args, setup=setup, moment=moment, steps=list(steps), rules=list(rules),
                tool_run=tool_run, kept=kept or {}, fixture=fixture_options)


PREPARE = ["prepare"]
STACKS_PREPARE = ["stacks", "prepare", "-no-config-file"]
LIST_APP = {"command": "workspace list", "stdout": ["* app"]}
STACK_ANSWERS = [("Enter a value:", "1\r"), ("Enter the name of a new project", "infra\r"),
                 ("Enter the name of the stack to be created", "netstack\r")]
NOT_VCS = [("VCS-driven workspaces", "no\r")]
SCENARIOS = [
    # prepare's questions, in the order it asks them
    case("prepare: dirty tree", PREPARE, lambda sb: prepare_repo(sb, dirty=True), "You have uncommitted changes"),
    case("prepare: code-hosting token refused", PREPARE, prepare_repo, "Skip Git operations and continue",
         git_token="ghp_notKnownToTheHost"),
    case("prepare: new organization's name", PREPARE, prepare_repo, "organization you want to create", orgs=()),
    case("prepare: new organization's owner", PREPARE, prepare_repo, "email address of the organization owner",
         steps=[("organization you want to create", "neworg\r")], orgs=()),
    case("prepare: organization choice", PREPARE, prepare_repo, "organization to migrate to", orgs=("acme", "other")),
    case("prepare: VCS-driven workspaces", PREPARE, prepare_repo, "Do you want to create VCS-driven workspaces"),
    case("prepare: VCS provider choice", PREPARE, prepare_repo, "Enter the OAuth client ID",
         steps=[("VCS-driven workspaces", "yes\r")], oauth_clients=2),
    case("prepare: no VCS provider", PREPARE, prepare_repo, "continue with CLI-driven workspaces",
         steps=[("VCS-driven workspaces", "yes\r")]),
    case("prepare: migration branch", PREPARE, prepare_repo, "Create a branch named ulv-migrate-main", steps=NOT_VCS),
    case("prepare: pull request", PREPARE, prepare_repo, "open a pull request from ulv-migrate-main",
         steps=NOT_VCS + [("Create a branch named", "yes\r")]),
    case("prepare: pull request's source branch", PREPARE, lambda sb: prepare_repo(sb, branch="dev"),
         "Please provide a source branch",
         steps=NOT_VCS + [("Create a branch named", "yes\r"), ("open a pull request", "yes\r")]),
    # prepare's examination of the directories
    case("prepare: tool's init during the examination", PREPARE, prepare_repo, "pid", steps=NOT_VCS,
         rules=[slow("init", default_output=True)], tool_run="init"),
    # Examined one at a time: the next directory's run must not start once
    # the interrupt came.
    case("prepare: examination, one directory at a time", PREPARE + ["-parallelism", "1"], three_directories,
         "pid:a,b,c", steps=NOT_VCS, rules=[slow("init", default_output=True)], tool_run="init"),
    # execute's tool runs
    case("execute: init", ["execute"], execute_repo, "pid", rules=[slow("init")], tool_run="init"),
    case("execute: plan", ["execute"], execute_repo, "pid", rules=[slow("plan", exit=2, stdout=[plan_line()])],
         tool_run="plan"),
    case("execute: apply", ["execute"], execute_repo, "pid",
         rules=[{"command": "plan", "exit": 2, "stdout": [plan_line()]}, slow("apply")], tool_run="apply"),
    # the stack commands
    case("stacks init: workspace list", ["stacks", "init"], stacks_repo, "pid",
         rules=[slow("workspace list", stdout=["* app"])], tool_run="workspace"),
    case("stacks delete: stack ID", ["stacks", "delete"], stacks_repo, "Please enter the Stack ID"),
    case("stacks prepare: project option", STACKS_PREPARE, stacks_repo, "Enter a value:", rules=[LIST_APP]),
    case("stacks prepare: new project's name", STACKS_PREPARE, stacks_repo, "Enter the name of a new project",
         steps=STACK_ANSWERS[:1], rules=[LIST_APP]),
    case("stacks prepare: stack name", STACKS_PREPARE, stacks_repo, "Enter the name of the stack to be created",
         steps=STACK_ANSWERS[:2], rules=[LIST_APP]),
    case("stacks prepare: variable sets", STACKS_PREPARE, stacks_repo, "create variable sets",
         steps=STACK_ANSWERS, rules=[LIST_APP]),
    # The sanity check runs on the finished files; they stay for the user
    # to look at, and the next run names them before it does anything.
    case("stacks prepare: tool's sanity check", STACKS_PREPARE, stacks_repo, "pid:_stacks_generated",
         steps=STACK_ANSWERS + [("create variable sets", "no\r")], rules=[LIST_APP, slow("stacks validate")],
         tool_run="stacks", kept={"_stacks_generated": STACKS_GENERATED, "stacks_migration_infra": STACKS_INFRA}),
    # modules create
    case("modules create: confirmation", ["modules", "create"], modules_repo, "Confirmation required"),
    case("modules create: tool's validate", ["modules", "create"], modules_repo, "pid", rules=[slow("validate")],
         tool_run="validate"),
]


def tool_processes(sb):
    """Live processes of this sandbox's stand-in tool: its runs and their helpers."""
    tool = os.path.join(harness.FAKES, "zarnith")
    return [" ".join(argv) for _, argv in sb.processes() if tool in argv or argv[0] == "sleep"]


def tree(root):
    """Every file and directory below root but git's own and what the tool makes."""
    out = {}
    for d, dirs, files in os.walk(root):
        dirs[:] = sorted(x for x in dirs if x != ".git" and x not in TOOL_MADE)
        for name in dirs:
            out[os.path.relpath(os.path.join(d, name), root) + "/"] = None
        for name in files:
            if name in TOOL_MADE:
                continue
            path = os.path.join(d, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, root)] = f.read()
    return out


class Interrupts(unittest.TestCase):
    @classmethod
    def tearDownClass(cls):
        print("\ninterrupt scenarios: %(scenarios)d, interrupts sent: %(interrupts)d" % FIGURES,
              file=sys.stderr)

    def test_ctrl_c_at_every_question_and_during_every_tool_run(self):
        for c in SCENARIOS:
            with self.subTest(c["title"]):
                self.run_scenario(c)

    def run_scenario(self, c):
        options = dict(c["fixture"])
        git_token = options.pop("git_token", GIT_TOKEN)
        with harness.Sandbox(zn_migrate=BINARY, fixture=fixture(**options)) as sb:
            tool_dir = c["setup"](sb)
            sb.tool_scenario({"version": "1.13.2", "commands": c["rules"]})
            moment = c["moment"]
            if moment.startswith("pid"):
                below = moment.partition(":")[2].split(",")
                moment = pid_file_in(*(os.path.join(tool_dir, d) for d in below))
            files_before = tree(sb.repo)
            head_before = sb.git("rev-parse", "HEAD")
            before = sb.snapshot()
            env = ["env", "ZN_GIT_PAT_TOKEN=" + git_token, "ZN_MIGRATE_ENABLE_LOG=true",
                   "ZN_MIGRATE_LOG_LEVEL=trace"]
            t0 = time.monotonic()
            r = sb.run_tty_program(env + [BINARY] + c["args"], c["steps"] + [(moment, CTRL_C)], timeout=90)
            FIGURES["scenarios"] += 1
            FIGURES["interrupts"] += 1
            self.assertEqual(r.returncode, INTERRUPTED, r.screen)
            # The tool is given time to finish its step, but a stand-in that
            # stops at once must not hold the program up.
            self.assertLess(time.monotonic() - t0, 45, r.screen)
            self.assertTrue(r.echo_on, r.stty)
            self.assertTrue(r.cursor_visible, r.screen)

            # The tool got the interrupt itself (it was not killed along with
            # the program), and neither it nor its helper is left running.
            if c["tool_run"]:
                runs = [x for x in sb.tool_calls() if x["args"] and x["args"][0] == c["tool_run"]]
                self.assertEqual([x["interrupted"] for x in runs][-1:], ["SIGINT"], sb.tool_calls())
            deadline = time.monotonic() + 5
            while tool_processes(sb) and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertEqual(tool_processes(sb), [])

            # Nothing half-written: the working tree holds what it held (and
            # the output directories the run had finished, whole), no git
            # lock is left, and nothing was committed.
            after = tree(sb.repo)
            for top, names in c["kept"].items():
                for name in names:
                    self.assertIn(top + "/" + name, after)
                after = {k: v for k, v in after.items() if not k.startswith(top + "/")}
            self.assertEqual(sorted(after), sorted(files_before))
            self.assertEqual(after, files_before)
            self.assertFalse(os.path.exists(os.path.join(sb.repo, ".git", "index.lock")))
            self.assertEqual(sb.git("rev-parse", "HEAD"), head_before)
            self.assertEqual(sb.audit(before, outputs=[r.screen], secrets=[git_token]), [])

    # The tool's init ends at once on the interrupt, but what it started
    # takes a moment longer to stop, and the program waits for that: the
    # answers already on the input must not carry the run on meanwhile.
    def test_interrupted_examination_goes_no_further(self):
        # When the Ctrl+C comes after the first slow init started: at once,
        # or a little later, when the last directory's run may be under way.
        moments = (0, 0.05, 0.2, 0.4, 0.8, 1.2)
        for delay in moments:
            with self.subTest(delay=delay), harness.Sandbox(zn_migrate=BINARY, fixture=fixture()) as sb:
                for d in ("a", "b", "c", "d"):
                    sb.write(d + "/main.zn", BACKEND)
                sb.commit("four directories")
                sb.git("push", "-q", "origin", "main")
                # The first two directories are examined at once, the last two slowly.
                sb.tool_scenario({"version": "1.13.2", "commands": [
                    slow("init", dir=d, default_output=True, helper_linger=1.5) for d in ("c", "d")]})
                files_before = tree(sb.repo)
                branches_before = sb.git("branch", "--list")
                remote_before = sb.git("ls-remote", "--heads", "origin")
                env = {"ZN_GIT_PAT_TOKEN": GIT_TOKEN}
                # Every answer typed ahead: no VCS, yes to the branch, no pull request.
                p = sb.start([BINARY, "prepare", "-parallelism", "2"], env=env)
                p.stdin.write("no\nyes\nno\nyes\nyes\n")
                p.stdin.flush()
                pid_files = [os.path.join(sb.repo, d, "helper.pid") for d in ("a", "b", "c", "d")]
                deadline = time.monotonic() + 60
                while not any(map(os.path.exists, pid_files)):
                    self.assertLess(time.monotonic(), deadline, "no init started")
                    self.assertIsNone(p.poll(), p.stderr.read() if p.poll() is not None else "")
                    time.sleep(0.02)
                time.sleep(delay)
                r = sb.interrupt(p, timeout=60)
                FIGURES["interrupts"] += 1
                shown = r.stdout + r.stderr
                self.assertEqual(r.returncode, -signal.SIGINT, shown)
                self.assertNotIn("No migration config will be generated", shown)
                self.assertNotIn("Create a branch named", shown)
                self.assertNotIn("ulv-migrate-main", shown)
                self.assertIn("SIGINT", [x["interrupted"] for x in sb.tool_calls()], sb.tool_calls())
                self.assertEqual(sb.git("branch", "--list"), branches_before)
                self.assertEqual(sb.git("rev-parse", "--abbrev-ref", "HEAD").strip(), "main")
                self.assertEqual(sb.git("ls-remote", "--heads", "origin"), remote_before)
                self.assertFalse(os.path.exists(os.path.join(sb.repo, CONFIGS)))
                self.assertFalse(os.path.exists(os.path.join(sb.repo, ".gitignore")))
                self.assertEqual(tree(sb.repo), files_before)

    # SIGTERM while stacks prepare asks the tool for its version, under the
    # spinner on a terminal: the run ends as an interrupted one, with the
    # cursor back and no failure of the step it stopped.
    def test_termination_during_the_readiness_step(self):
        for attempt in range(3):
            with self.subTest(attempt=attempt), harness.Sandbox(zn_migrate=BINARY, fixture=fixture()) as sb:
                stacks_repo(sb)
                sb.tool_scenario({"version": "1.13.2", "commands": [
                    slow("version", default_output=True, helper_linger=1 + attempt * 0.5)]})
                moment = pid_file_in(sb.repo)
                r = sb.run_tty_program(
                    [BINARY] + STACKS_PREPARE, [(moment, lambda: signal_program(sb, signal.SIGTERM))], timeout=90)
                FIGURES["interrupts"] += 1
                self.assertEqual(r.returncode, 128 + signal.SIGTERM, r.screen)
                self.assertTrue(r.cursor_visible, r.screen)
                self.assertTrue(r.echo_on, r.stty)
                self.assertNotIn("Error running prepare command", r.screen)
                self.assertNotIn("exit status", r.screen)
                runs = [x for x in sb.tool_calls() if x["args"] and x["args"][0] == "version"]
                self.assertEqual([x["interrupted"] for x in runs][-1:], ["SIGTERM"], sb.tool_calls())


class TerminalCodes(unittest.TestCase):
    # Interrupted under the spinner, which hid the cursor: a terminal gets
    # it shown once; output that is no terminal (a pipe, a file) gets no
    # cursor codes nor the backspaces that erase a typed ^C.
    def test_the_cursor_is_shown_once_to_a_terminal_and_never_to_anything_else(self):
        for terminal in (True, False):
            with self.subTest(terminal=terminal), harness.Sandbox(zn_migrate=BINARY, fixture=fixture()) as sb:
                stacks_repo(sb)
                sb.tool_scenario({"version": "1.13.2", "commands": [slow("version", default_output=True)]})
                started = pid_file_in(sb.repo)
                if terminal:
                    status, out = sb.run_pty(STACKS_PREPARE, lambda _out: started(None),
                                             lambda p: os.killpg(p.pid, signal.SIGINT), timeout=90)
                    self.assertEqual(status, -signal.SIGINT, out)
                    self.assertIn(b"\x1b[?25l", out)
                    after = out[out.rindex(b"\x1b[?25l"):]
                    self.assertEqual(after.count(b"\x1b[?25h"), 1, after)
                else:
                    p = sb.start([BINARY] + STACKS_PREPARE)
                    deadline = time.monotonic() + 60
                    while not started(None):
                        self.assertLess(time.monotonic(), deadline, "the tool did not start")
                        time.sleep(0.02)
                    r = sb.interrupt(p, timeout=60)
                    self.assertEqual(r.returncode, -signal.SIGINT, r.stdout + r.stderr)
                    for code in ("\b", "\x1b[?25"):
                        self.assertNotIn(code, r.stdout + r.stderr)


def signal_program(sb, sig):
    """Sends `sig` to this sandbox's zn-migrate alone, as a service manager would."""
    for pid, argv in sb.processes():
        if argv[0] == BINARY:
            os.kill(pid, sig)
            return
    raise AssertionError("zn-migrate is not running")


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
