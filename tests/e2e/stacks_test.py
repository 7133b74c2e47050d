"""`zn-migrate stacks init` and `stacks delete` end to end: a root
configuration in the sandbox's repository, the stand-in tool's workspace
list, and the service emulator."""
import os
import sys
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import harness  # noqa: E402

BINARY = None
ENV = {"NO_COLOR": "1"}
CONFIG = "stack-migrate-config.ozm"
CLOUD = 'zarnith {\n  cloud {\n    organization = "acme"\n    workspaces {\n      tags = ["app"]\n    }\n  }\n}\n'
ENTRY_TAIL = (' # You can customize the deployment name as needed for this workspace here.\n'
              '    # zn_vars_file    = [""] # You can specify a list of comma-separated Zarnith variables files'
              ' to use for configuring the workspace. \n'
              '                           # Each file must end with either .znvars or znvars.json.'
              ' You must specify zarnith-vars, env-vars\n'
              '\t# env_vars        = { } # You can specify a map of environment variables to set during the'
              ' migration. Each key must start with ZN_VAR.\n}\n')


class StacksInit(unittest.TestCase):
    def setUp(self):
        self.sb = harness.Sandbox(zn_migrate=BINARY)
        self.sb.__enter__()

    def tearDown(self):
        self.sb.__exit__(None, None, None)

    def workspaces(self, *lines):
        self.sb.tool_scenario({"commands": [{"command": "workspace list", "stdout": list(lines)}]})

    def read(self, rel):
        with open(os.path.join(self.sb.repo, rel)) as f:
            return f.read()

    def init(self, args=(), env=None):
        return self.sb.run(["stacks", "init"] + list(args), env=dict(ENV, **(env or {})))

    def test_writes_the_starter_file_from_the_cloud_block_and_the_workspaces(self):
        self.sb.write("main.zn", CLOUD)
        self.workspaces("  app-dev", "", '* say"hi')
        r = self.init(["ignored", "-x"])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("This is a beta release.", r.stdout)
        self.assertIn("stacks migration configuration file generated at " + CONFIG, r.stdout)
        self.assertIn("Next Steps:\n  1. Review and customize the generated configuration file at " + CONFIG,
                      r.stdout)
        text = self.read(CONFIG)
        self.assertTrue(text.startswith('organization_name = "acme"\n\nstack_project_name = ""'), text)
        self.assertIn('workspace_config = {\n"app-dev" = {\n    deployment_name = "app-dev-deployment"'
                      + ENTRY_TAIL + '\n"say\\"hi" = {\n    deployment_name = "say\\"hi-deployment"'
                      + ENTRY_TAIL + "}\n", text)
        self.assertTrue(text.endswith("}\n}\n"), text)

    def test_organization_from_the_environment_or_a_placeholder(self):
        placeholder = 'organization_name = "" # Populate with your Quorvane Zarnith Cloud organization name.\n'
        cases = [
            ("environment without cloud block", 'variable "x" {}\n', {"ZN_CLOUD_ORGANIZATION": "envorg"},
             'organization_name = "envorg"\n\nstack_project_name'),
            ("cloud block wins over the environment", CLOUD, {"ZN_CLOUD_ORGANIZATION": "envorg"},
             'organization_name = "acme"\n\nstack_project_name'),
            ("neither", 'variable "x" {}\n', {}, placeholder + "stack_project_name"),
        ]
        for name, root, env, want in cases:
            with self.subTest(name):
                self.sb.write("main.zn", root)
                self.workspaces()
                r = self.init(env=env)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                text = self.read(CONFIG)
                self.assertTrue(text.startswith(want), text)
                self.assertTrue(text.endswith("workspace_config = {}\n"), text)

    def test_an_existing_file_is_kept_as_a_backup(self):
        self.sb.write("main.zn", CLOUD)
        self.sb.write(CONFIG, "# my edits\n")
        self.sb.write(CONFIG + ".bak", "# an older backup\n")
        self.workspaces("  app")
        r = self.init()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("The existing %s was kept as %s.bak.1." % (CONFIG, CONFIG), r.stderr)
        self.assertEqual(self.read(CONFIG + ".bak.1"), "# my edits\n")
        self.assertEqual(self.read(CONFIG + ".bak"), "# an older backup\n")
        self.assertIn('"app" = {', self.read(CONFIG))

    def test_links_in_the_repository_lead_no_write_out_of_it(self):
        outside = os.path.join(self.sb.root, "outside")
        os.makedirs(outside)
        theirs = os.path.join(outside, "theirs.ozm")
        with open(theirs, "w") as f:
            f.write("# the user's own file\n")
        self.sb.write("main.zn", CLOUD)
        self.workspaces("  app")
        # The configuration file a link out: refused, the file it names unchanged.
        os.symlink(theirs, os.path.join(self.sb.repo, CONFIG))
        r = self.init()
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("Error while writing stacks migration configuration file at " + CONFIG, r.stderr)
        self.assertIn("is a symbolic link", r.stderr)
        with open(theirs) as f:
            self.assertEqual(f.read(), "# the user's own file\n")
        # A dangling link where the backup would go: another name is taken,
        # and the link's target is not created.
        for name in (CONFIG, CONFIG + ".bak"):  # the refused run kept the link as its backup
            if os.path.lexists(os.path.join(self.sb.repo, name)):
                os.remove(os.path.join(self.sb.repo, name))
        self.sb.write(CONFIG, "# my edits\n")
        os.symlink(os.path.join(outside, "new.bak"), os.path.join(self.sb.repo, CONFIG + ".bak"))
        r = self.init()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(self.read(CONFIG + ".bak.1"), "# my edits\n")
        self.assertEqual(sorted(os.listdir(outside)), ["theirs.ozm"])

    def test_a_workspace_list_beyond_any_real_size_is_refused(self):
        self.sb.write("main.zn", CLOUD)
        line = "  ws-" + "x" * 1019 + "\n"  # 1 KiB a name, 100 MiB in all
        self.sb.tool_scenario({"commands": [{"command": "workspace list", "stdout": line,
                                             "stdout_repeat": 100 * 1024}]})
        r = self.init()
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("Error while fetching workspaces using Zarnith CLI", r.stderr)
        self.assertIn("output too large", r.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.sb.repo, CONFIG)))

    def test_failures(self):
        cases = [
            ("no zarnith files", None, None, 0,
             "No Zarnith files found in the current directory"),
            ("unparsable cloud settings", 'zarnith {\n  cloud {\n    organization = 12 +\n  }\n}\n', None, 1,
             "Error while parsing"),
            ("workspace list fails", CLOUD, {"command": "workspace list", "exit": 1, "stderr": "boom"}, 1,
             "Error while fetching workspaces using Zarnith CLI. err: "),
        ]
        for name, root, tool, status, want in cases:
            with self.subTest(name):
                if root is not None:
                    self.sb.write("main.zn", root)
                if tool is not None:
                    self.sb.tool_scenario({"commands": [tool]})
                r = self.init()
                self.assertEqual(r.returncode, status, r.stdout + r.stderr)
                self.assertIn(want, r.stderr)
                if status:
                    self.assertIn("Init failed: ", r.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.sb.repo, CONFIG)))


def delete_fixture():
    f = harness.default_fixture()
    f["projects"].append({"id": "prj-mig", "name": "migration", "organization": "acme"})
    f["stacks"] = [{"id": "st-1", "name": "net", "organization": "acme", "project": "prj-mig", "deployments": 1},
                   {"id": "st-2", "name": "web", "organization": "acme", "project": "prj-default"},
                   {"id": "st-3", "name": "lost", "organization": "acme", "project": "prj-gone"}]
    return f


class StacksDelete(unittest.TestCase):
    def setUp(self):
        self.sb = harness.Sandbox(zn_migrate=BINARY, fixture=delete_fixture())
        self.sb.__enter__()

    def tearDown(self):
        self.sb.__exit__(None, None, None)

    def delete(self, args=(), input=None):
        return self.sb.run(["stacks", "delete"] + list(args), input=input, env=ENV)

    def deletes(self):
        return self.sb.requests(method="DELETE")

    def test_force_deletes_and_names_a_project_other_than_the_default(self):
        r = self.delete(["-stackID", "st-1"])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("Using provided stack ID: st-1", r.stdout)
        self.assertIn("Successfully deleted stack with ID: st-1", r.stdout)
        self.assertIn("The stack is part of project migration in org acme.", r.stderr)
        self.assertIn("1. Open https://app.ulvzarnith.io/app/acme/projects/prj-mig in your browser.", r.stderr)
        dels = self.deletes()
        self.assertEqual([(d["path"], d["query"]) for d in dels], [("/api/v2/stacks/st-1", "force=true")])

    def test_a_prompted_id_in_the_default_project_gets_no_reminder(self):
        r = self.delete(input="  st-2  \n")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("Please enter the Stack ID to delete:", r.stdout)
        self.assertIn("Successfully deleted stack with ID: st-2", r.stdout)
        self.assertNotIn("The stack is part of project", r.stderr)

    def test_nothing_is_deleted_on_failure(self):
        cases = [
            ("blank answer", [], "   \n", "Error getting stack ID: no stack ID provided"),
            # Standard input ends before an answer (a script, a closed pipe).
            ("no answer", [], "", "Error getting stack ID: "),
            ("unknown stack", ["-stackID", "st-404"], None, "Error fetching stack details with id: st-404, err: "),
            ("project cannot be read", ["-stackID", "st-3"], None,
             "Error fetching project details for stack with id: st-3"),
            # A stack ID that names a directory is sent escaped, as one path
            # segment, and the service's answer decides.
            ("dot", ["-stackID", "."], None, "Error fetching stack details with id: ., err: "),
            ("dot dot", ["-stackID", ".."], None, "Error fetching stack details with id: .., err: "),
        ]
        for name, args, answer, want in cases:
            with self.subTest(name):
                r = self.delete(args, input=answer)
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                self.assertIn(want, r.stderr)
                # The failure and its remedy, once each.
                self.assertEqual(r.stderr.count(want), 1, r.stderr)
                if args:
                    self.assertIn("Cleanup failed: ", r.stderr)
                else:
                    self.assertEqual(r.stderr.count("Provide --stackID flag or enter when prompted."), 1, r.stderr)
                self.assertEqual(self.deletes(), [])
        reads = [d["path"] for d in self.sb.requests(method="GET") if "/stacks/" in d["path"]]
        self.assertIn("/api/v2/stacks/%2E", reads)
        self.assertIn("/api/v2/stacks/%2E%2E", reads)

    def test_a_timeout_setting_that_does_not_parse_is_named_once(self):
        r = self.sb.run(["stacks", "delete", "-stackID", "st-1"], env=dict(ENV, ZNE_TIMEOUT="2S"))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        warning = ('Warning: ignoring ZNE_TIMEOUT "2S": not a positive duration such as "90s" or "10m"; '
                   "the default of 5m0s holds\n")
        self.assertEqual(r.stderr.count(warning), 1, r.stderr)
        self.assertIn("Successfully deleted stack with ID: st-1", r.stdout)

    def test_the_timeout_warning_is_the_commands_own_on_the_screen_and_in_the_log(self):
        r = self.sb.run(["stacks", "delete", "-stackID", "st-1"],
                        env=dict(ENV, ZNE_TIMEOUT="2S", ZN_MIGRATE_ENABLE_LOG="true"))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        text = ('ignoring ZNE_TIMEOUT "2S": not a positive duration such as "90s" or "10m"; '
                "the default of 5m0s holds")
        self.assertEqual(r.stderr.count("Warning: " + text + "\n"), 1, r.stderr)
        self.assertEqual(r.stdout.count(text), 0, r.stdout)
        logs = os.path.join(self.sb.home, ".zn-migrate", "logs", "stacks-cleanup")
        lines = []
        for n in os.listdir(logs):
            with open(os.path.join(logs, n)) as f:
                lines += [line for line in f.read().splitlines() if text in line]
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("[WARN]", lines[0])

    def test_missing_credentials_names_the_file(self):
        os.remove(os.path.join(self.sb.home, ".zarnith.d", "credentials.znrc.json"))
        r = self.delete(["-stackID", "st-1"])
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("Error reading Ulv Zarnith token err: error reading Ulv Zarnith token details: ", r.stderr)
        self.assertIn("Zarnith Migrate cannot read " + os.path.join(self.sb.home, ".zarnith.d",
                                                                  "credentials.znrc.json"), r.stderr)
        self.assertEqual(self.sb.requests(), [])


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main()
