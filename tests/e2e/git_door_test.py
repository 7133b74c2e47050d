"""Every way into git passes one check of what git reads first: the leftover
sweep of the four commands that have one, with a FIFO among git's
configuration files, ends (`prepare` refuses by name, the others finish
and say how to take the leftover out of the index by hand); a configuration
git cannot read is named in git's words and stops `prepare`; and a git step
that only reads and goes on says so, with how to stop the run."""
import json
import os
import re
import shutil
import sys
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import harness  # noqa: E402

BINARY = None
GIT_TOKEN = "ghp_e2eGitDoorTokenThatMustNeverShowItself1"
ENV = {"NO_COLOR": "1", "ZN_GIT_PAT_TOKEN": GIT_TOKEN}
BACKEND = 'zarnith {\n  backend "s3" {\n    bucket = "state"\n  }\n}\n'
CLOUD = 'zarnith {\n  cloud {\n    organization = "acme"\n    workspaces {\n      tags = ["app"]\n    }\n  }\n}\n'
CLOUD_ONE = ('zarnith {\n  cloud {\n    organization = "acme"\n    workspaces {\n      name = "app"\n    }\n'
             '  }\n}\n')
STACK_ROOT = ('variable "region" {\n  default = "eu-west-1"\n}\n\n'
              'module "net" {\n  source = "./modules/net"\n  region = var.region\n}\n\n'
              'output "vpc" {\n  value = module.net.vpc\n}\n')
STACK_MODULE = 'variable "region" {}\n\noutput "vpc" {\n  value = "v-1"\n}\n'
STACK_CONFIG = ('organization_name = "acme"\nstack_project_name = "infra"\nstack_name = "net"\n'
                'workspace_config = {\n  dev = {}\n}\n')
STACK_LOCK = ('provider "registry.ulvzarnith.io/quorvane/null" {\n  version     = "3.2.0"\n'
              '  constraints = "~> 3.0"\n}\n')
MODULES_JSON = {"Modules": [{"Key": "", "Source": "", "Dir": "."},
                            {"Key": "net", "Source": "./modules/net", "Dir": "modules/net"}]}


def fixture():
    f = harness.default_fixture()
    f["github"]["tokens"] = [GIT_TOKEN]
    state = {"version": 4, "serial": 1, "outputs": {"vpc": {"type": "string", "value": "v-1"}}}
    f["workspaces"] = [
        {"id": "ws-app", "name": "app", "organization": "acme", "project": "prj-default"},
        {"id": "ws-dev", "name": "dev", "organization": "acme", "project": "prj-default", "state": state}]
    return f


def set_up_prepare(sb):
    sb.write("main.zn", BACKEND)


def set_up_modules(sb):
    sb.write("zarnith.zn", CLOUD_ONE)
    sb.write("main.zn", 'module "net" {\n  source = "./modules/net"\n}\n')
    sb.write(".zarnith.lock.ozm", "# lock\n")
    sb.write("modules/net/main.zn", 'output "id" {\n  value = "net"\n}\n')


def set_up_stacks_init(sb):
    sb.write("main.zn", CLOUD)
    sb.tool_scenario({"commands": [{"command": "workspace list", "stdout": ["  dev"]}]})


def set_up_stacks_prepare(sb):
    sb.write("zarnith.zn", CLOUD)
    sb.write("main.zn", STACK_ROOT)
    sb.write("modules/net/main.zn", STACK_MODULE)
    sb.write(".zarnith.lock.ozm", STACK_LOCK)
    sb.write(".zarnith/modules/modules.json", json.dumps(MODULES_JSON))
    sb.write("stack-migrate-config.ozm", STACK_CONFIG)
    sb.tool_scenario({"version": "1.13.2"})


# command, its set-up, a killed run's leftover (a folder, or a file), what
# the run writes (removed before the next run), the answers it is given.
SWEEPS = [
    (["prepare"], set_up_prepare, "._ulv-migrate-configs.tmp-abc123/main.zn", (), "no\nyes\nno\n"),
    (["modules", "create"], set_up_modules, ".modularized_config.tmp-abc123/main.zn", ("modularized_config",),
     "yes\n"),
    (["stacks", "init"], set_up_stacks_init, ".stack-migrate-config.ozm.tmp-abc123", ("stack-migrate-config.ozm",),
     ""),
    (["stacks", "prepare"], set_up_stacks_prepare, "._stacks_generated.tmp-abc123/deployment.zndeploy.ozm",
     ("_stacks_generated", "stacks_migration_infra"), "yes\n"),
]


class TheSweepWithAFifoConfiguration(unittest.TestCase):
    def test_none_of_the_four_commands_waits_on_it(self):
        for argv, set_up, leftover, outputs, answers in SWEEPS:
            with harness.Sandbox(zn_migrate=BINARY, fixture=fixture()) as sb:
                set_up(sb)
                sb.commit("configuration")
                gitconfig = os.path.join(sb.home, ".gitconfig")
                include = os.path.join(sb.repo, ".git", "extra.inc")
                top = leftover.split("/")[0]
                for fifo, shown in ((gitconfig, gitconfig), (include, ".git/extra.inc")):
                    with self.subTest(command=" ".join(argv), fifo=shown):
                        # The user staged everything after the killed run.
                        sb.write(leftover, "# half written\n")
                        sb.git("add", "-A")
                        if fifo == gitconfig:
                            os.rename(gitconfig, gitconfig + ".saved")
                        else:
                            sb.git("config", "include.path", "extra.inc")
                        os.mkfifo(fifo)
                        try:
                            t0 = time.monotonic()
                            r = sb.run(argv, input=answers, env=ENV, timeout=60)
                            took = time.monotonic() - t0
                        finally:
                            os.remove(fifo)  # git itself would wait on it
                            if fifo == gitconfig:
                                os.rename(gitconfig + ".saved", gitconfig)
                            else:
                                sb.git("config", "--unset", "include.path")
                        shown_text = r.stdout + r.stderr
                        self.assertLess(took, 30, shown_text)
                        self.assertFalse(os.path.exists(os.path.join(sb.repo, top)), shown_text)
                        # The index is left alone, and the user told how.
                        # To be run once git can read again: typed now it would wait on the FIFO.
                        self.assertIn("Once git can read the files it reads first, run 'git rm -r -q --cached "
                                      "--ignore-unmatch -- %s' before your next commit." % top, r.stderr)
                        self.assertIn(top, sb.git("ls-files", "--", top))
                        if argv == ["prepare"]:
                            self.assertEqual(r.returncode, 1, shown_text)
                            self.assertIn(shown + " is not a regular file", shown_text)
                        else:
                            self.assertEqual(r.returncode, 0, shown_text)
                        sb.git("rm", "-r", "-q", "--cached", "--ignore-unmatch", "--", top)
                        for out in outputs:
                            path = os.path.join(sb.repo, out)
                            if os.path.isdir(path):
                                shutil.rmtree(path)
                            elif os.path.exists(path):
                                os.remove(path)


class AConfigurationGitCannotRead(unittest.TestCase):
    def test_is_named_in_git_s_words_and_stops_prepare(self):
        with harness.Sandbox(zn_migrate=BINARY, fixture=fixture()) as sb:
            sb.write("main.zn", BACKEND)
            sb.commit("configuration")
            gitconfig = os.path.join(sb.home, ".gitconfig")
            with open(gitconfig) as f:
                good = f.read()
            lines = good.count("\n") + 1
            cases = [
                ("a bad last line", good + "[broken\n",
                 "bad config line %d in file %s" % (lines, gitconfig)),
                ("an include cycle", good + "[include]\n\tpath = ~/.gitconfig\n",
                 "exceeded maximum include depth"),
                ("a folder", None, "unable to access '%s': Is a directory" % gitconfig),
            ]
            for name, content, words in cases:
                with self.subTest(name):
                    os.remove(gitconfig)
                    if content is None:
                        os.mkdir(gitconfig)
                    else:
                        with open(gitconfig, "w") as f:
                            f.write(content)
                    try:
                        r = sb.run(["prepare"], input="no\nyes\nno\n", env=ENV, timeout=60)
                    finally:
                        if content is None:
                            os.rmdir(gitconfig)
                        with open(gitconfig, "w") as f:
                            f.write(good)
                    shown = r.stdout + r.stderr
                    self.assertEqual(r.returncode, 1, shown)
                    self.assertIn("Git cannot read its configuration: " + words, shown)
                    self.assertNotIn("git init", shown)
                    self.assertNotIn("Migration config generation completed", shown)
                    self.assertFalse(os.path.exists(os.path.join(sb.repo, "_ulv-migrate-configs")), shown)


class ASlowReadingGitStep(unittest.TestCase):
    def test_says_so_after_ten_seconds_with_how_to_stop(self):
        """git's status asks the configured file-system monitor twice; one
        that takes six seconds each time keeps the clean-tree step going."""
        with harness.Sandbox(zn_migrate=BINARY, fixture=fixture()) as sb:
            sb.write("main.zn", BACKEND)
            sb.commit("configuration")
            sb.git("push", "-q", "origin", "main")
            monitor = os.path.join(sb.root, "slow-monitor")
            with open(monitor, "w") as f:
                f.write("#!/bin/sh\nsleep 6\nexit 1\n")
            os.chmod(monitor, 0o755)
            sb.git("config", "core.fsmonitor", monitor)
            p = sb.start([BINARY, "prepare"], env=ENV)
            out, err = p.communicate("no\nyes\nno\n", timeout=120)
            line = ("Git has not finished 'git --no-optional-locks status --porcelain -z' after 10 seconds: it may be "
                    "waiting on a hook, on a command its configuration names or on a file that never ends. Press "
                    "Ctrl+C to stop the run.")
            self.assertIn(line, err, out + err)
            # Once for each slow step (git's own checkout of the new branch
            # asks the monitor too).
            slow = re.findall("Git has not finished '([^']*)'", err)
            self.assertEqual(len(slow), len(set(slow)), err)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
