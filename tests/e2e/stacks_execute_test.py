"""`zn-migrate stacks execute` end to end: a hand-made `stacks_migration_infra`
and `_stacks_generated` as `stacks prepare` leaves them, the stand-in tool's
scripted plan and apply lines (the apply's requests reach the emulator), and
the tool's state file after a failed apply."""
import json
import os
import sys
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import harness  # noqa: E402

BINARY = None
ENV = {"NO_COLOR": "1"}
INFRA = "stacks_migration_infra"
GENERATED = "_stacks_generated"
# Output to a pipe is never coloured.
CHECK = "\u2713"
PROJECT_URL = "https://app.ulvzarnith.io/app/acme/projects/${prj}"
STACK_URL = "https://app.ulvzarnith.io/app/acme/projects/${prj}/stacks/st-9"

MAIN = """resource "zne_project" "stack_project" {
  name         = "net"
  organization = "acme"
}

resource "znmigrate_stack_migration" "stack_migration" {
  config_file_dir = %s
  organization    = "acme"
}
"""
VARIABLES = """variable "stacks_config_file_dir" {
  type    = string
  default = "%s"
}
"""
DEPLOYMENT = 'deployment "dev" {\n  inputs = {\n    region = "eu-west-1"\n  }\n}\n'

CREATE_PROJECT = {"method": "POST", "path": "organizations/acme/projects", "save": "prj",
                  "body": {"data": {"type": "projects", "attributes": {"name": "net"}}}}


def outputs_line(project, stack):
    return {"type": "outputs", "@level": "info", "@message": "Outputs: 2", "outputs": {
        "project_url": {"sensitive": False, "type": "string", "value": project},
        "stack_url": {"sensitive": False, "type": "string", "value": stack}}}


def summary_line(message):
    return {"type": "change_summary", "@level": "info", "@message": message}


class StacksExecute(unittest.TestCase):
    def setUp(self):
        self.sb = harness.Sandbox(zn_migrate=BINARY)
        self.sb.__enter__()
        self.addCleanup(self.sb.__exit__, None, None, None)
        self.generated = os.path.join(os.path.realpath(self.sb.repo), GENERATED)
        self.infra = os.path.join(os.path.realpath(self.sb.repo), INFRA)
        self.sb.write(GENERATED + "/deployments.zndeploy.ozm", DEPLOYMENT)

    def infra_files(self, config_file_dir, default):
        self.sb.write(INFRA + "/main.zn", MAIN % config_file_dir)
        self.sb.write(INFRA + "/variables.zn", VARIABLES % default)

    def run_execute(self):
        return self.sb.run(["stacks", "execute", "ignored"], env=ENV)

    def calls(self):
        return [c["args"][0] for c in self.sb.tool_calls() if c["args"] and c["args"][0] != "version"]

    def test_plans_and_applies_and_shows_the_project_and_stack(self):
        cases = [
            ("quoted absolute path", '"%s"' % os.path.join(os.path.realpath(self.sb.repo), GENERATED), "unused"),
            ("variable with an absolute default", "var.stacks_config_file_dir", None),
        ]
        for i, (name, expr, default) in enumerate(cases):
            with self.subTest(name):
                if i:
                    self.setUp()
                self.infra_files(expr, default or self.generated)
                self.sb.tool_scenario({"commands": [
                    {"command": "plan", "exit": 2, "stdout": [summary_line("Plan: 3 to add, 0 to change.")]},
                    {"command": "apply", "requests": [CREATE_PROJECT], "stdout": [
                        summary_line("Apply complete! Resources: 3 added, 0 changed, 0 destroyed."),
                        outputs_line(PROJECT_URL, [STACK_URL])]}]})
                before = self.sb.snapshot()
                r = self.sb.run(["stacks", "execute", "ignored"],
                                env=dict(ENV, ZN_MIGRATE_ENABLE_LOG="true", ZN_MIGRATE_LOG_LEVEL="trace"))
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                # No token in the log or on the screen, nothing written elsewhere.
                self.assertEqual(self.sb.audit(before, outputs=[r.stdout, r.stderr]), [])
                logs = os.path.join(self.sb.home, ".zn-migrate", "logs", "stacks-execute")
                log = ""
                for n in os.listdir(logs):
                    with open(os.path.join(logs, n)) as f:
                        log += f.read()
                self.assertRegex(log, r"\[zarnith-apply\]: zarnith-apply command ran successfully in \S+s\b")
                out = r.stdout
                self.assertIn("This is a beta release.", out)
                self.assertIn("%s Stack configuration path found: %s" % (CHECK, self.generated), out)
                self.assertIn("%s Successfully validated stack configuration found in dir: %s"
                              % (CHECK, self.generated), out)
                self.assertIn("%s Using dir: %s for zarnith operations" % (CHECK, self.infra), out)
                for step in ("Init command ran successfully",
                             "Plan command ran successfully and changes are detected",
                             "Apply command ran successfully in "):
                    self.assertIn(CHECK + " " + step, out)
                # Only the apply's change summary, not the plan's.
                self.assertIn("Apply complete! Resources: 3 added", out)
                self.assertNotIn("Plan: 3 to add", out)
                created = [e for e in self.sb.requests(method="POST")
                           if e["path"] == "/api/v2/organizations/acme/projects"]
                self.assertEqual([e["status"] for e in created], [201])
                prj = json.loads(created[0]["body"])["data"]["attributes"]["name"]
                self.assertEqual(prj, "net")
                self.assertIn("Migration Summary", out)
                self.assertRegex(out, r"Project\s*\S\s*https://app\.ulvzarnith\.io/app/acme/projects/prj-\S+")
                # The list of one address is shown bare.
                self.assertRegex(out, r"Stack\s*\S\s*https://app\.ulvzarnith\.io/app/acme/projects/prj-\S+/stacks/st-9")
                self.assertNotIn('["', out)
                self.assertRegex(out, r"  1\. Visit https://app\.ulvzarnith\.io/app/acme/projects/prj-\S+/stacks/st-9\.")
                self.assertEqual(self.calls(), ["init", "plan", "apply"])
                # One version query serves both of the chain's drivers.
                self.assertEqual([c["args"][0] for c in self.sb.tool_calls()], ["version", "init", "plan", "apply"])
                apply = [c for c in self.sb.tool_calls() if c["args"][0] == "apply"][0]
                self.assertIn("-parallelism=1", apply["args"])
                self.assertEqual(os.path.realpath(apply["cwd"]), self.infra)

    def test_a_relative_default_skips_the_check_and_still_runs_the_tool(self):
        self.infra_files("var.stacks_config_file_dir", GENERATED)
        self.sb.tool_scenario({"commands": [
            {"command": "plan", "exit": 2, "stdout": []},
            {"command": "apply", "stdout": [outputs_line("p", "s")]}]})
        r = self.run_execute()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("variable stacks_config_file_dir does not have an absolute path", r.stderr)
        self.assertIn("Please ensure that the variable stacks_config_file_dir has an absolute path defined in the de "
                      "zarnith config", r.stdout)
        self.assertNotIn("Stack configuration path found", r.stdout)
        self.assertNotIn("Successfully validated", r.stdout)
        self.assertEqual(self.calls(), ["init", "plan", "apply"])

    def test_a_failed_apply_after_creation_shows_what_the_state_holds(self):
        self.infra_files("var.stacks_config_file_dir", self.generated)
        state = {"version": 4, "outputs": {
            "project_url": {"type": "string", "value": "https://app.ulvzarnith.io/app/acme/projects/prj-7"},
            "stack_url": {"type": "string", "value": "https://app.ulvzarnith.io/app/acme/projects/prj-7/stacks/st-7"}},
            "resources": []}
        self.sb.tool_scenario({"commands": [
            {"command": "plan", "exit": 2, "stdout": [
                {"type": "diagnostic", "@level": "warn", "@message": "Warning: deprecated",
                 "diagnostic": {"severity": "warning", "summary": "deprecated", "detail": "use the new argument"}}]},
            {"command": "apply", "exit": 1, "files": {"zarnith.znstate": state}, "stdout": [
                {"type": "diagnostic", "@level": "error", "@message": "Error: migration failed",
                 "diagnostic": {"severity": "error", "summary": "migration failed",
                                "detail": "workspace dev could not be read"}}]}]})
        r = self.run_execute()
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        out, err = r.stdout, r.stderr
        self.assertRegex(out, r"Project\s*\S\s*https://app\.ulvzarnith\.io/app/acme/projects/prj-7\s")
        self.assertRegex(out, r"Stack\s*\S\s*https://app\.ulvzarnith\.io/app/acme/projects/prj-7/stacks/st-7\s")
        self.assertIn("\u26A0\uFE0F Execute command failed.\n", out)
        self.assertIn("  - Stacks configuration directory:\n\t%s.\n" % self.generated, out)
        self.assertIn("  - Zarnith configuration directory: \n\t%s\n" % self.infra, out)
        lines = [l for l in err.splitlines() if l]  # the driver's error ends with the tool's (empty) stderr
        first = next(i for i, l in enumerate(lines) if l.startswith("Error running execute command: "))
        self.assertEqual(lines[first + 1:first + 4],
                         ["use the new argument", "Error: migration failed", "workspace dev could not be read"])
        self.assertNotIn("Warning: deprecated", err)
        self.assertIn("The execute command failed. Please address the error(s) and try again.", err)
        self.assertIn("checking the configuration in stacks_migration_infra and _stacks_generated directory.", err)
        # On a terminal, where both streams meet: what the state holds comes first.
        t = self.sb.run_tty(["stacks", "execute"], height=80)
        self.assertEqual(t.returncode, 1, t.screen)
        marks = [t.screen.index(m) for m in ("Migration Summary", "Execute command failed.",
                                             "Error running execute command: ", "Error: migration failed",
                                             "The execute command failed.")]
        self.assertEqual(marks, sorted(marks), t.screen)

    def test_a_plan_without_changes_applies_nothing(self):
        self.infra_files("var.stacks_config_file_dir", self.generated)
        self.sb.tool_scenario({"commands": [{"command": "plan", "exit": 0, "stdout": []}]})
        r = self.run_execute()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("No changes detected", r.stderr)
        self.assertIn("Migration incomplete: no changes were applied, please review your configuration in "
                      "stacks_migration_infra directory", r.stderr)
        self.assertNotIn("Migration Summary", r.stdout)
        self.assertEqual(self.calls(), ["init", "plan"])

    def test_without_the_migration_infrastructure(self):
        r = self.run_execute()
        self.assertEqual(r.returncode, 1)
        self.assertIn("error running NewZarnith: ", r.stderr)
        self.assertIn("run 'zn-migrate stacks prepare' first", r.stdout)
        self.assertEqual(self.calls(), [])


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
