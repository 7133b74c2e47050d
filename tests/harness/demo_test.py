#!/usr/bin/env python3
"""The demo driver that `scripts/demo` runs, against a built zn-migrate.

Usage: demo_test.py path/to/zn-migrate
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # leave no cache files in the source tree

import demo  # noqa: E402
import harness  # noqa: E402

ZN_MIGRATE = None


def working_in(root, grace=5):
    """The live processes whose working directory lies in `root`."""
    deadline = time.monotonic() + grace
    while True:
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                cwd = os.readlink("/proc/%s/cwd" % pid)
                with open("/proc/%s/stat" % pid) as f:
                    zombie = f.read().rsplit(")", 1)[1].split()[0] == "Z"
            except OSError:
                continue
            if not zombie and (cwd + "/").startswith(root + "/"):
                found.append(int(pid))
        if not found or time.monotonic() > deadline:
            return found
        time.sleep(0.1)


class DemoTest(unittest.TestCase):
    def start(self):
        p = subprocess.Popen([sys.executable, os.path.join(HERE, "demo.py"), ZN_MIGRATE],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.addCleanup(lambda: p.poll() is None and p.kill())
        return p

    def sandbox_of(self, out):
        m = re.search(r"^==> The sandbox is (\S+)$", out, re.M)
        self.assertIsNotNone(m, out)
        root = m.group(1)
        self.addCleanup(shutil.rmtree, root, True)
        return root

    def test_sample_migration_ends_on_the_emulator(self):
        p = self.start()
        out, _ = p.communicate(timeout=400)
        self.assertEqual(p.returncode, 0, out)
        for shown in ("Found 3 directories with Zarnith files", "docs/example",
                      "Branch ulv-migrate-main pushed to remote", "Migration Summary",
                      "project app (", "  workspace app_dev (", "  workspace app_prod (",
                      "  workspace network_default (", "variable db_password = (sensitive)",
                      "variable image_tag = v1.4.2", "variable cidr = 10.20.0.0/16",
                      "variable region = eu-west-1", "  ulv-migrate-main"):
            self.assertIn(shown, out)
        self.assertRegex(out, r"Number of Directories Skipped\s*\S\s*1\b")
        for secret in (harness.DEFAULT_TOKEN, demo.GIT_TOKEN, "demo-only-password"):
            self.assertNotIn(secret, out)
        self.assertIn("==> What the runs left behind\n  no token in any file, log or output;", out)
        # The stack migration: each command's work, then the stack the
        # emulator holds, with one variable set a deployment applied to it.
        for shown in ("Modularization process completed successfully",
                      "stacks migration configuration file generated at " + demo.STACK_CONFIG,
                      'stack_project_name = "%s"' % demo.STACK_PROJECT,
                      "The `zn-migrate stacks prepare` command completed successfully",
                      "Apply complete! Resources: 5 added, 0 changed, 0 destroyed.",
                      "Zarnith Migrate has successfully executed the migration plan for your stack.",
                      "project %s (" % demo.STACK_PROJECT,
                      "    variable set zn-migrate-stack_web-dev-deployment (",
                      "    variable set zn-migrate-stack_web-prod-deployment ("):
            self.assertIn(shown, out)
        stack = re.search(r"^  stack %s \((st-[\w-]+)\)$" % demo.STACK_NAME, out, re.M)
        self.assertIsNotNone(stack, out)
        # The address that stacks execute reports is the stack's on the service.
        self.assertRegex(out, r"Stack\s*\S\s*https://%s/app/%s/projects/prj-[\w-]+/stacks/%s\b"
                         % (re.escape(harness.SERVICE_HOST), demo.ORG, stack.group(1)))
        root = self.sandbox_of(out)
        # The sandbox stays for a look, under the system's temporary folder.
        self.assertTrue(os.path.isfile(os.path.join(root, "work", demo.REPO, demo.CONFIGS, "variables.zn")))
        self.assertEqual(os.path.dirname(root), tempfile.gettempdir())
        stack_root = os.path.join(root, "work", demo.STACK_ROOT)
        for rel in ("_stacks_generated/deployment.zndeploy.ozm", demo.INFRA + "/zarnith.znstate"):
            self.assertTrue(os.path.isfile(os.path.join(stack_root, demo.MODULARIZED, rel)), rel)
        # The commands wrote beside the sample root, never over it.
        for name, text in demo.STACK_SAMPLE.items():
            with open(os.path.join(stack_root, name)) as f:
                self.assertEqual(f.read(), text, name)

    def test_reads_the_generated_infrastructure(self):
        variables = ('variable "organization_name" {\n  default = "acme"\n}\n\n'
                     'variable "project_name" {\n  default = "web \\"x\\""\n}\n\n'
                     'variable "workspace_deployment_mapping" {\n  default = {\n'
                     '    "say\\"hi" = "say\\"hi-deployment"\n    web-dev  = "dev"\n  }\n}\n\n'
                     'variable "stack_name" {\n  default = "web"\n}\n')
        self.assertEqual(demo.infra_variables(variables), {
            "organization_name": "acme", "project_name": 'web "x"', "stack_name": "web",
            "workspace_deployment_mapping": {'say"hi': 'say"hi-deployment', "web-dev": "dev"}})
        outputs = demo.infra_outputs('output "stack_url" {\n  value = "https://h/app/${var.organization_name}'
                                     '/projects/${zne_project.stack_project.id}/stacks/${zne_stack.stack.id}"\n}\n')
        link = ('resource "zne_stack_variable_set" "varset_link_for_deployment_dev" {\n'
                '  variable_set_id = "varset-9"\n  stack_id        = zne_stack.stack.id\n}\n')
        imported = '\nimport {\n  to = zne_project.stack_project\n  id = "prj-old"\n}\n'
        cases = [
            # (main.zn, the requests' paths, the project in the stack's address, the plan's actions)
            ("", ["organizations/acme/projects", "organizations/acme/stacks"], "${prj}",
             ["create", "create", "create"]),
            (link, ["organizations/acme/projects", "organizations/acme/stacks",
                    "varsets/varset-9/relationships/stacks"], "${prj}", ["create"] * 4),
            # An existing project is imported, not made again.
            (link + imported, ["organizations/acme/stacks", "varsets/varset-9/relationships/stacks"], "prj-old",
             ["import", "create", "create", "create"]),
        ]
        for main, paths, project, actions in cases:
            with self.subTest(main=main):
                plan, apply = demo.stack_apply_rule(demo.infra_variables(variables), main, outputs)["commands"]
                self.assertEqual([r["path"] for r in apply["requests"]], paths)
                stack = [r for r in apply["requests"] if r["path"].endswith("/stacks")][0]
                self.assertEqual(stack["body"]["data"]["relationships"]["project"]["data"]["id"], project)
                url = apply["stdout"][1]["outputs"]["stack_url"]["value"]
                self.assertEqual(url, "https://h/app/acme/projects/%s/stacks/${stack}" % project)
                self.assertEqual([c["change"]["action"] for c in plan["stdout"]], actions)
                summary = apply["stdout"][0]["@message"]
                self.assertEqual(summary, "Apply complete! Resources: %s%d added, 0 changed, 0 destroyed." % (
                    "1 imported, " if "import" in actions else "", actions.count("create")))

    def test_terminated_demo_stops_what_it_started(self):
        p = self.start()
        seen = ""
        deadline = time.monotonic() + 120
        while "$ zn-migrate prepare" not in seen and time.monotonic() < deadline:
            line = p.stdout.readline()
            if not line:
                break
            seen += line
        self.assertIn("$ zn-migrate prepare", seen)
        p.send_signal(signal.SIGTERM)
        out, _ = p.communicate(timeout=60)
        self.assertEqual(p.returncode, 128 + signal.SIGTERM, seen + out)
        root = self.sandbox_of(seen + out)
        self.assertEqual(working_in(root), [], "processes of the sandbox outlived the demo")


if __name__ == "__main__":
    ZN_MIGRATE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
