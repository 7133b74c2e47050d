"""The command frame end to end: statuses, help, version, suggestions, completion."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BINARY = None


def run(args, env=None, prefix=()):
    e = dict(os.environ)
    e.pop("COMP_LINE", None)
    e.update(env or {})
    p = subprocess.run(list(prefix) + [BINARY] + args, capture_output=True, text=True, env=e,
                       timeout=30)
    return p.returncode, p.stdout, p.stderr


class Frame(unittest.TestCase):
    def test_statuses_and_streams(self):
        cases = [
            # args, status, stdout fragment, stderr fragment
            ([], 127, "", "Welcome to Zarnith Migrate"),
            (["-h"], 0, "Welcome to Zarnith Migrate", ""),
            (["prepare", "-h"], 0, "Usage: zn-migrate [global options] prepare [options]", ""),
            (["stacks"], 1, "", "Subcommands:\n    delete     "),
            (["stacks", "-h"], 0, "Subcommands:\n    delete     ", ""),
            (["stacks", "foo"], 1, "", "Subcommands:"),
            (["modules"], 1, "This is a beta release.", "    create    Create a single module"),
            (["-x", "prepare"], 1, "", "Invalid flags before the subcommand."),
            (["version", "-x"], 1, "",
             "Error parsing command-line flags: flag provided but not defined: -x"),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                code, stdout, stderr = run(args)
                self.assertEqual(code, status)
                self.assertIn(out, stdout)
                self.assertIn(err, stderr)

    def test_version_everywhere(self):
        for args in (["-v"], ["--version"], ["-version"], ["prepare", "-version"], ["version", "extra"]):
            with self.subTest(args=args):
                code, stdout, _ = run(args)
                self.assertEqual(code, 0)
                lines = stdout.splitlines()
                self.assertEqual(len(lines), 2)
                self.assertEqual(lines[0], "zn-migrate v2.0.0-beta3")
                self.assertRegex(lines[1], r"^on linux_(amd64|arm64|arm|386)$")

    def test_unknown_words(self):
        hint = "\n\nTo see all of zn-migrate's top-level commands, run:\n  zn-migrate -help\n"
        cases = [
            ("prepar", 'zn-migrate has no command named "prepar".  Did you mean "prepare"?' + hint),
            ("stacksinit", 'zn-migrate has no command named "stacksinit".  Did you mean "stacks init"?' + hint),
            ("foo", 'zn-migrate has no command named "foo". ' + hint),
        ]
        for word, want in cases:
            with self.subTest(word=word):
                code, stdout, stderr = run([word])
                self.assertEqual(code, 1)
                self.assertEqual(stderr, want)
                self.assertEqual(stdout, "")

    def test_general_help_lists_five_commands(self):
        _, stdout, _ = run(["-h"])
        listed = [l.split()[0] for l in stdout.split("Commands:\n")[1].split("\n\n")[0].splitlines()]
        self.assertEqual(listed, ["prepare", "execute", "version", "stacks", "modules"])
        self.assertIn("\n  stacks   Advanced", stdout)
        self.assertTrue(stdout.endswith("\u2500" * 68 + "\n"))

    def test_stacks_init_help_is_shown_as_written(self):
        want = (
            "\nUsage:\n  zn-migrate [global options] stacks init [options]\n\n"
            "Creates a file named stack-migrate-config.ozm that contains an initial configuration for "
            "generating the configuration and \ninfrastructure files required to migrate existing Zarnith "
            "Cloud workspaces to Ulv Zarnith Stacks.\n\n"
            "The command scans the current directory for Zarnith configuration files and attempts to "
            "detect a \nconfiguredZarnith Cloud backend. If a backend is found, the associated "
            "organization is extracted.\n"
            "To identify workspaces,the command runs zarnith workspace list and includes representative "
            "sample\nvalues for each workspace in the generated configuration file.\n\n"
            "By default, the generated configuration assumes that a new project will be created in Ulv "
            "Zarnith,\nunder which the stacks will be provisioned. To migrate stacks into an existing Ulv "
            "Zarnith project, \nset the existing_project attribute to true in the generated configuration "
            "file.\n"
            # the frame's own line feed after the help
            "\n")
        self.assertEqual(run(["stacks", "init", "-h"]), (0, want, ""))

    def test_stacks_help_names_the_execute_command(self):
        _, stdout, _ = run(["stacks", "-h"])
        self.assertIn("then run zn-migrate stacks prepare\n"
                      "followed by zn-migrate stacks execute to migrate\n\nSubcommands:", stdout)
        self.assertNotIn("stacks migrate", stdout)

    @unittest.skipUnless(shutil.which("taskset"), "needs taskset")
    def test_parallelism_default_counts_the_processors_the_process_may_use(self):
        _, stdout, _ = run(["prepare", "-h"], prefix=["taskset", "-c", "0"])
        self.assertIn("parallel execution of directory scan, defaults to 1.\n", stdout)

    def test_completion(self):
        cases = [
            ("zn-migrate st", "stacks\n"),
            ("zn-migrate stacks ", "delete\nexecute\ninit\nprepare\n"),
            ("zn-migrate nosuch ", "execute\nmodules\nprepare\nstacks\nversion\n"),
        ]
        for line, want in cases:
            with self.subTest(line=line):
                code, stdout, stderr = run([], {"COMP_LINE": line})
                self.assertEqual((code, stdout, stderr), (0, want, ""))

    def test_completion_install_and_uninstall(self):
        with tempfile.TemporaryDirectory() as home:
            open(os.path.join(home, ".bashrc"), "w").close()
            open(os.path.join(home, ".zshrc"), "w").close()
            os.makedirs(os.path.join(home, ".config", "fish"))
            env = {"HOME": home, "XDG_CONFIG_HOME": ""}
            self.assertEqual(run(["-install-autocomplete"], env)[0], 0)
            with open(os.path.join(home, ".zshrc")) as f:
                zsh = f.read()
            self.assertEqual(zsh.count("bashcompinit"), 2)  # "autoload ... && bashcompinit", once
            code, _, stderr = run(["--install-autocomplete"], env)
            self.assertEqual(code, 1)
            self.assertIn("already installed", stderr)
            self.assertEqual(run(["--uninstall-autocomplete"], env)[0], 0)
            with open(os.path.join(home, ".bashrc")) as f:
                self.assertNotIn("complete -C", f.read())


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main()
