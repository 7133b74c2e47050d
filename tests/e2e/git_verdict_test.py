"""Git's verdict and git's settings, end to end. A repository git refuses
(a value git cannot take, a repository of another owner, a `.git` file
that names none) stops `prepare` and `execute` with git's own words and
git's remedy, before anything is written or applied; and the settings that
lead git's walk of the work tree (core.excludesFile, core.attributesFile,
core.ignoreCase) count however git is given them, so a FIFO they lead to is
refused by name, never waited on."""
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import harness  # noqa: E402

BINARY = None
GIT_TOKEN = "ghp_e2eGitVerdictTokenThatMustNeverShowIt"
CRASH = harness.CRASH
# Well above the slowest run under the sanitizers; far below a hang.
MAX_SECONDS = 60
BACKEND = 'zarnith {\n  backend "s3" {\n    bucket = "state"\n  }\n}\n'
ENV = {"ZN_GIT_PAT_TOKEN": GIT_TOKEN, "NO_COLOR": "1"}
CONFIGS = "_ulv-migrate-configs"



def sandbox(test):
    return harness.case_sandbox(test, BINARY, GIT_TOKEN, BACKEND)


def timed_run(test, sb, args, answers="", env=None, cwd=None):
    t0 = time.monotonic()
    r = sb.run(args, input=answers, env=dict(ENV, **(env or {})), cwd=cwd, timeout=MAX_SECONDS)
    shown = r.stdout + r.stderr
    test.assertIsNone(CRASH.search(shown), shown[-3000:])
    test.assertLess(time.monotonic() - t0, MAX_SECONDS)
    return r, shown


class GitsVerdict(unittest.TestCase):
    def test_a_repository_git_refuses_stops_prepare_and_execute_in_git_s_words(self):
        # name, set-up (sandbox -> where to run, environment), git's words,
        # git's remedy ("" for none), what of git's is refused.
        def value(key, text):
            def set_up(sb):
                sb.git("config", key, text)
                return sb.repo, {}
            return set_up

        def other_owner(sb):
            return sb.repo, {"GIT_TEST_ASSUME_DIFFERENT_OWNER": "1"}

        def garbage_git_file(sb):
            sub = os.path.join(sb.repo, "sub")
            os.makedirs(sub)
            with open(os.path.join(sub, ".git"), "w") as f:
                f.write("garbage\n")
            return sub, {}

        # Git names no file for a value it cannot take: the remedy says how
        # to find where it is set.
        setting = ("Correct the setting git names where it is given ('git config --list --show-origin' shows where "
                   "each comes from), and run the command again.")
        cases = [
            ("a value git cannot take for core.autocrlf", value("core.autocrlf", "maybe"),
             "bad boolean config value 'maybe' for 'core.autocrlf'", setting, "its configuration"),
            ("a value git cannot take for core.filemode", value("core.filemode", "sometimes"),
             "bad boolean config value 'sometimes' for 'core.filemode'", setting, "its configuration"),
            ("a repository of another owner", other_owner,
             "detected dubious ownership in repository at '@REPO@'",
             "To add an exception for this directory, call: 'git config --global --add safe.directory @REPO@'. Then "
             "run the command again.",
             "the repository"),
            ("a .git file that names no repository", garbage_git_file,
             "invalid gitfile format: @REPO@/sub/.git", "", "the repository"),
        ]
        for name, set_up, words, remedy, what in cases:
            with self.subTest(name):
                sb = sandbox(self)
                sb.commit("configuration")
                sb.git("push", "-q", "origin", "main")
                where, env = set_up(sb)
                words = words.replace("@REPO@", sb.repo)
                remedy = remedy.replace("@REPO@", sb.repo)

                r, shown = timed_run(self, sb, ["prepare"], "no\nyes\nno\n", env, where)
                self.assertEqual(r.returncode, 1, shown)
                self.assertIn("Git cannot read %s: %s." % (what, words), shown)
                if remedy:
                    self.assertIn(remedy, shown)
                self.assertNotIn("git init", shown)
                self.assertNotIn("Migration config generation completed", shown)
                self.assertFalse(os.path.exists(os.path.join(where, CONFIGS)), shown)

                os.makedirs(os.path.join(where, CONFIGS))
                sb.tool_scenario({"commands": [{"command": "plan", "exit": 2, "stdout": []},
                                               {"command": "apply", "stdout": []}]})
                r, shown = timed_run(self, sb, ["execute"], "", env, where)
                self.assertEqual(r.returncode, 1, shown)
                self.assertIn("git cannot read %s: %s." % (what, words), shown)
                if remedy:
                    self.assertIn(remedy, shown)
                self.assertNotIn("Unable to commit", shown)
                self.assertEqual([c for c in sb.tool_calls() if "apply" in str(c)], [])

                # Git's own command, typed as it reads, and the run again.
                typed = re.search(r"call: '([^']*)'\. Then run the command again\.", shown)
                if typed:
                    subprocess.run(typed.group(1), shell=True, cwd=where, env=dict(sb.env, **env), check=True,
                                   capture_output=True)
                    shutil.rmtree(os.path.join(where, CONFIGS))
                    r, shown = timed_run(self, sb, ["prepare"], "no\nyes\nno\n", env, where)
                    self.assertNotIn(words, shown)
                    self.assertIn("Successfully created branch ulv-migrate-main", shown)
                    # Git takes the remote (a folder here) for another
                    # owner's too: told in git's words, its path as it is.
                    self.assertIn("err: detected dubious ownership in repository at '%s'" % sb.remote, shown)


class GitsSettings(unittest.TestCase):
    def test_a_fifo_a_setting_leads_to_is_refused_however_git_is_given_it(self):
        sb = sandbox(self)
        # Every folder at the top is excluded but "Keep", which only folding
        # re-includes: git reads keep/.gitignore only with core.ignoreCase.
        sb.write(".gitignore", "/*/\n!/Keep/\n")
        sb.commit("configuration")
        sb.git("push", "-q", "origin", "main")
        os.makedirs(os.path.join(sb.repo, "keep"))
        os.mkfifo(os.path.join(sb.repo, "keep", ".gitignore"))
        excludes = os.path.join(sb.root, "endless-excludes")
        attributes = os.path.join(sb.root, "endless-attributes")
        for fifo in (excludes, attributes):
            os.mkfifo(fifo)
        gitconfig = os.path.join(sb.home, ".gitconfig")
        with open(gitconfig) as f:
            home_config = f.read()
        conditional = os.path.join(sb.root, "taken-in-by-the-remote.inc")
        settings = [
            ("core.excludesFile", excludes, excludes),
            ("core.attributesFile", attributes, attributes),
            ("core.ignoreCase", "true", "keep/.gitignore"),
        ]

        def in_the_repository(key, value):
            sb.git("config", key, value)
            return {}

        def by_count(key, value):
            return {"GIT_CONFIG_COUNT": "1", "GIT_CONFIG_KEY_0": key, "GIT_CONFIG_VALUE_0": value}

        def by_parameters(key, value):
            return {"GIT_CONFIG_PARAMETERS": "'%s=%s'" % (key, value)}

        def by_remote_condition(key, value):
            section, name = key.split(".")
            with open(conditional, "w") as f:
                f.write("[%s]\n\t%s = %s\n" % (section, name, value))
            with open(gitconfig, "a") as f:
                f.write('[includeIf "hasconfig:remote.*.url:**/github.com/**"]\n\tpath = %s\n' % conditional)
            return {}

        ways = [("the repository's configuration", in_the_repository), ("GIT_CONFIG_COUNT", by_count),
                ("GIT_CONFIG_PARAMETERS", by_parameters), ("an include on the remote's address", by_remote_condition)]
        for key, value, refused in settings:
            for way, give in ways:
                with self.subTest(setting=key, way=way):
                    env = give(key, value)
                    try:
                        r, shown = timed_run(self, sb, ["prepare"], "no\nno\n", env)
                    finally:
                        if give is in_the_repository:
                            sb.git("config", "--unset-all", key)
                        with open(gitconfig, "w") as f:
                            f.write(home_config)
                    self.assertEqual(r.returncode, 1, shown)
                    self.assertIn(refused + " is not a regular file", shown)
                    self.assertFalse(os.path.exists(os.path.join(sb.repo, CONFIGS)), shown)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
