"""Nothing the program started, nor what that started, runs after it has
ended, whatever stopped it: a signal to the program alone (as a service
manager sends it) or a Ctrl+C typed at its terminal (tmux), once or twice.

Git's hooks stand for what git starts, the stand-in tool's helper for the
tool's plugins. A push is let finish up to the stop's limit and is then
killed with everything it started; one that finishes in time leaves no lock
and records its upstream. The scenarios of a push that never ends wait that
limit out, so they run side by side."""
import concurrent.futures
import os
import signal
import sys
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
sys.path.insert(0, HERE)
import harness  # noqa: E402
import git_interrupt_test as gits  # noqa: E402
import interrupt_test as stops  # noqa: E402

BINARY = None
BRANCH = gits.BRANCH
# How long the program lets a push finish once it stops, and some room.
PUSH_LIMIT = 30
ENDS_WITHIN = PUSH_LIMIT + 15

# A pre-push hook that never ends, deaf to the stop signals, with a child of
# its own; it notes its pid and its child's beside the repository.
ENDLESS_HOOK = """#!/bin/sh
trap '' INT TERM HUP
sleep 300 &
echo $! > {dir}/hook-child.pid
echo $$ > {dir}/hook.pid
while :; do sleep 1; done
"""
# A pre-push hook that leaves a job of its own running, deaf to the stop
# signals (a cache warmer, a notifier), and ends once the test releases it.
LEAVING_HOOK = """#!/bin/sh
(trap '' INT TERM HUP; exec sleep 300) &
echo $! > {dir}/left.pid
echo $$ > {dir}/hook.pid
while [ ! -e {dir}/release ]; do sleep 0.05; done
exit 0
"""
# A reference-transaction hook that holds the push's lock on the
# remote-tracking branch for a while, so that a Ctrl+C lands while it is held.
SLOW_REF_HOOK = """#!/bin/sh
[ "$1" = prepared ] || exit 0
while read -r old new ref; do
  case "$ref" in refs/remotes/origin/*) echo "$ref" > {dir}/ref-locked; sleep 2;; esac
done
exit 0
"""


def left_running(sb):
    """What of this sandbox still runs once the program has ended: git, its
    hooks, the tool, helpers. What was killed along with the program gets
    the moment it takes to go."""
    deadline = time.monotonic() + 1
    while True:
        # The terminal itself (tmux and the pane's shell) is the harness's.
        running = [" ".join(argv) for _, argv in sb.processes()
                   if os.path.basename(argv[0]) != "tmux" and harness.PANE_END not in " ".join(argv)]
        if not running or time.monotonic() > deadline:
            return running
        time.sleep(0.05)


def runs(pid):
    """Whether the process runs still, once it had the moment it takes to
    go (an ended one's entry may stay until its new parent reaps it)."""
    deadline = time.monotonic() + 1
    while True:
        try:
            with open("/proc/%d/stat" % pid) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except (OSError, IndexError):
            return False
        if state in ("Z", "X"):
            return False
        if time.monotonic() > deadline:
            return True
        time.sleep(0.05)


def hook(sb, name, text):
    outside = os.path.dirname(sb.repo)  # beside the repository, out of git's sight
    path = os.path.join(sb.repo, ".git", "hooks", name)
    with open(path, "w") as f:
        f.write(text.format(dir=outside))
    os.chmod(path, 0o755)
    return lambda name: os.path.join(outside, name)


def execute_ready(sb):
    """A migration branch whose execute commits the state and pushes."""
    stops.execute_repo(sb)
    sb.tool_scenario({"commands": [{"command": "plan", "exit": 2, "stdout": [gits.plan_line()]},
                                   gits.apply_rule()]})


def tty(sb, args, steps):
    """Runs zn-migrate on a terminal; the result also tells what of the
    sandbox still ran once the program had ended (`left`), looked at before
    the terminal is closed, whose hang-up would end it."""
    env = ["env", "ZN_GIT_PAT_TOKEN=" + gits.GIT_TOKEN]
    seen = {}

    def ended(_screen):
        # The pane's shell notes the status once the program has ended.
        return (os.path.exists(os.path.join(sb.root, "tty.status"))
                or not any(argv[0] == BINARY for _, argv in sb.processes()))

    def look():
        seen["left"] = left_running(sb)

    r = sb.run_tty_program(env + [BINARY] + args, list(steps) + [(ended, look)], timeout=ENDS_WITHIN + 30)
    r.left = seen.get("left", ["(not looked at)"])
    return r


def check_nothing_left(test, sb, left, shown):
    test.assertEqual(left, [], shown)
    test.assertEqual(left_running(sb), [], shown)
    test.assertEqual(gits.locks(sb), [], shown)


# -- the push's scenarios: each gives the status, the seconds from the first
# signal to the end, what was left running and what was shown

def endless_push_terminated(sb):
    at = hook(sb, "pre-push", ENDLESS_HOOK)
    execute_ready(sb)
    p = sb.start([BINARY, "execute"], env={"ZN_GIT_PAT_TOKEN": gits.GIT_TOKEN})
    deadline = time.monotonic() + 60
    while not os.path.exists(at("hook-child.pid")) and p.poll() is None and time.monotonic() < deadline:
        time.sleep(0.05)
    t0 = time.monotonic()
    os.kill(p.pid, signal.SIGTERM)
    out, err = p.communicate(timeout=ENDS_WITHIN + 30)
    return p.returncode, time.monotonic() - t0, left_running(sb), out + err


def endless_push_ctrl_c(sb, twice):
    at = hook(sb, "pre-push", ENDLESS_HOOK)
    execute_ready(sb)
    marks = {}

    def hook_runs(_screen):
        if os.path.exists(at("hook-child.pid")):
            marks["t0"] = time.monotonic()
            return True
        return False

    steps = [(hook_runs, ["C-c"])]
    if twice:
        # A second one a moment later, while the push is let finish.
        steps.append((lambda _screen: time.monotonic() - marks["t0"] > 1, ["C-c"]))
    r = tty(sb, ["execute"], steps)
    return r.returncode, time.monotonic() - marks["t0"], r.left, r.screen


PUSH_SCENARIOS = {
    "SIGTERM to the program": (endless_push_terminated, -signal.SIGTERM, PUSH_LIMIT - 5),
    "Ctrl+C at the terminal": (lambda sb: endless_push_ctrl_c(sb, False), 130, PUSH_LIMIT - 5),
    "Ctrl+C twice at the terminal": (lambda sb: endless_push_ctrl_c(sb, True), 130, 0),
}


class Pushes(unittest.TestCase):
    def test_a_push_that_never_ends(self):
        """Let finish up to the limit, then killed with its hook and the
        hook's child; a second Ctrl+C kills them at once."""
        sandboxes = {name: harness.Sandbox(zn_migrate=BINARY, fixture=gits.fixture(), lifetime=900)
                     for name in PUSH_SCENARIOS}
        try:
            with concurrent.futures.ThreadPoolExecutor(len(PUSH_SCENARIOS)) as pool:
                runs = {name: pool.submit(run, sandboxes[name]) for name, (run, _, _) in PUSH_SCENARIOS.items()}
            for name, (_, status, at_least) in PUSH_SCENARIOS.items():
                with self.subTest(name):
                    sb = sandboxes[name]
                    got, took, left, shown = runs[name].result()
                    self.assertEqual(got, status, shown)
                    self.assertGreaterEqual(took, at_least, shown)
                    self.assertLess(took, ENDS_WITHIN if at_least else 10, shown)
                    check_nothing_left(self, sb, left, shown)
                    # The user's own push works after (without the hook).
                    os.remove(os.path.join(sb.repo, ".git", "hooks", "pre-push"))
                    sb.git("push", "-q", "-u", "origin", BRANCH)
        finally:
            for sb in sandboxes.values():
                sb.close()

    def test_ctrl_c_waits_for_the_push_not_for_what_its_hook_left(self):
        """The stop lets the push finish; once it has, what its hook left
        running is signalled and killed, and the program ends: it does not
        wait out the push's limit for it."""
        with harness.Sandbox(zn_migrate=BINARY, fixture=gits.fixture()) as sb:
            at = hook(sb, "pre-push", LEAVING_HOOK)
            execute_ready(sb)
            marks = {}

            # The push's own line comes first: what a Ctrl+C does to it.
            def told(screen):
                if os.path.exists(at("hook.pid")) and "stop the run: git is let finish" in " ".join(screen.split()):
                    marks["c"] = time.monotonic()
                    return True
                return False

            def release():
                with open(at("release"), "w"):
                    pass
                marks["released"] = time.monotonic()

            # Released a moment after the Ctrl+C, while the stop lets it finish.
            steps = [(told, ["C-c"]), (lambda _screen: time.monotonic() - marks["c"] > 1, release)]
            r = tty(sb, ["execute"], steps)
            took = time.monotonic() - marks["released"]
            self.assertEqual(r.returncode, 130, r.screen)
            self.assertLess(took, 10, r.screen)
            screen = " ".join(r.screen.split())
            self.assertIn("Git has not finished 'git push -u origin %s' after 10 seconds: it may be waiting on the "
                          "remote 'origin', on a hook" % BRANCH, screen)
            # Why the program does not end at once, and how to end it.
            self.assertIn("Stopping: git is let finish its write to the repository, for up to 30 seconds, so that it "
                          "leaves the repository whole. Press Ctrl+C again to end it at once.", screen)
            check_nothing_left(self, sb, r.left, r.screen)
            with open(at("left.pid")) as f:
                left = int(f.read())
            self.assertFalse(runs(left), r.screen)
            # The push was let finish: the remote has the branch.
            self.assertEqual(sb.git("rev-parse", "origin/" + BRANCH), sb.git("rev-parse", BRANCH))

    def test_ctrl_c_while_the_push_holds_its_lock(self):
        """The push is let finish: its lock goes, its upstream is recorded,
        and the hook holding the lock ends as it would."""
        with harness.Sandbox(zn_migrate=BINARY, fixture=gits.fixture()) as sb:
            at = hook(sb, "reference-transaction", SLOW_REF_HOOK)
            execute_ready(sb)
            lock = os.path.join(sb.repo, ".git", "refs", "remotes", "origin", BRANCH + ".lock")
            seen = {}

            def locked(_screen):
                seen["lock"] = os.path.exists(lock)
                return os.path.exists(at("ref-locked"))

            r = tty(sb, ["execute"], [(locked, ["C-c"])])
            self.assertEqual(r.returncode, 130, r.screen)
            self.assertTrue(seen["lock"] or os.path.exists(at("ref-locked")), r.screen)
            check_nothing_left(self, sb, r.left, r.screen)
            self.assertIn("branch.%s.remote=origin" % BRANCH, sb.git("config", "--list", "--local"))
            self.assertEqual(sb.git("rev-parse", "origin/" + BRANCH), sb.git("rev-parse", BRANCH))
            sb.git("config", "user.note", "after the interrupt")


# -- the tool's runs outside its driver, stopped by SIGTERM to the program alone

TOOL_SCENARIOS = [
    # title, arguments, tool rules, answers before the moment, tool run
    ("stacks init: the workspace listing", ["stacks", "init"],
     [stops.slow("workspace list", stdout=["* app"])], [], "workspace"),
    ("stacks prepare: the sanity check", stops.STACKS_PREPARE,
     [stops.LIST_APP, stops.slow("stacks validate")], stops.STACK_ANSWERS + [("create variable sets", "no\r")],
     "stacks"),
]


class ToolRuns(unittest.TestCase):
    def test_termination_while_the_tool_holds_a_helper(self):
        for title, args, rules, answers, tool_run in TOOL_SCENARIOS:
            with self.subTest(title), harness.Sandbox(zn_migrate=BINARY, fixture=stops.fixture()) as sb:
                stops.stacks_repo(sb)
                sb.tool_scenario({"version": "1.13.2", "commands": rules})
                helper = os.path.join(sb.repo, "_stacks_generated" if tool_run == "stacks" else "", "helper.pid")
                r = tty(sb, args, answers + [(lambda _s: os.path.exists(helper),
                                              lambda: stops.signal_program(sb, signal.SIGTERM))])
                self.assertEqual(r.returncode, 128 + signal.SIGTERM, r.screen)
                runs = [x for x in sb.tool_calls() if x["args"] and x["args"][0] == tool_run]
                self.assertEqual([x["interrupted"] for x in runs][-1:], ["SIGTERM"], sb.tool_calls())
                # Gone when the program is: the helper too, not left to its parent.
                self.assertEqual(r.left, [], r.screen)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    gits.BINARY = stops.BINARY = BINARY
    unittest.main()
