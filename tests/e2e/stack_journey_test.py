"""The stack migration as a user runs it, one command after the other in one
sandbox: `modules create` on a root whose module calls another module and
whose files include a link, the stand-in tool's `init` in the new root,
`stacks init`, the names filled in by hand, `stacks prepare` and `stacks
execute`. No step's input is written by the test except what the user or
the tool would write; each command reads what the one before it left."""
import os
import re
import sys
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import demo  # noqa: E402
import harness  # noqa: E402

BINARY = None
ENV = {"NO_COLOR": "1"}
ORG = "acme"
MODULARIZED = "modularized_config"
CONFIG = "stack-migrate-config.ozm"
WORKSPACES = ["web-dev", "web-prod"]

ROOT = {
    "zarnith.zn": 'zarnith {\n  cloud {\n    organization = "%s"\n    workspaces {\n      tags = ["web"]\n'
                  '    }\n  }\n}\n' % ORG,
    "main.zn": 'variable "region" {\n  default = "eu-west-1"\n}\n\n'
               'resource "null_resource" "web" {\n  triggers = {\n    app = module.app.id\n  }\n}\n\n'
               'module "app" {\n  source = "./modules/app"\n  region = var.region\n}\n\n'
               'output "web_id" {\n  value = null_resource.web.id\n}\n\n'
               'locals {\n  policy = file("${path.module}/policies/x.json")\n}\n',
    # Read by the root through its own path: `modules create` copies only the
    # root's .zn files, so it names this one and the fix.
    "policies/x.json": "{}\n",
    "modules/app/main.zn": 'variable "region" {}\n\nmodule "lib" {\n  source = "../../shared/lib"\n}\n\n'
                           'locals {\n  t = file("${path.module}/templates/t.json")\n'
                           '  user_data = {\n    linux = "${path.module}/../../templates/linux_user_data.tpl"\n  }\n}\n\n'
                           'resource "null_resource" "node" {\n'
                           '  triggers = {\n    user_data = templatefile(local.user_data.linux, {})\n  }\n}\n',
    # Read by a module inside its own folder, which every copy carries whole.
    "modules/app/templates/t.json": "{}\n",
    # Kept by the module in a local and read through it later, from a folder
    # of the root that no copy carries until the printed fix names it.
    "templates/linux_user_data.tpl": "#!/bin/sh\n",
    "shared/lib/main.zn": 'provider "null" {}\n\nresource "null_resource" "lib" {}\n\n'
                          'output "id" {\n  value = null_resource.lib.id\n}\n',
    # The module's outputs live in a file the repository shares by a link.
    "shared/app_outputs.zn": 'output "id" {\n  value = module.lib.id\n}\n',
    ".zarnith.lock.ozm": 'provider "registry.ulvzarnith.io/quorvane/null" {\n  version     = "3.2.0"\n'
                         '  constraints = "~> 3.0"\n}\n',
}
LINK, LINK_TARGET = "modules/app/outputs.zn", "../../shared/app_outputs.zn"
# What the tool's `init` records in the new root: the child module and the
# modules it calls in turn, at the places `modules create` copied them to.
MODULES_JSON = {"Modules": [
    {"Key": "", "Source": "", "Dir": "."},
    {"Key": "zarnith_module", "Source": "./zarnith_modules", "Dir": "zarnith_modules"},
    {"Key": "zarnith_module.app", "Source": "./modules/app", "Dir": "zarnith_modules/modules/app"},
    {"Key": "zarnith_module.app.lib", "Source": "../../shared/lib", "Dir": "zarnith_modules/shared/lib"}]}


def fixture():
    f = harness.default_fixture()
    for name in WORKSPACES:
        state = {"version": 4, "serial": 3, "lineage": "l-" + name,
                 "outputs": {"web_id": {"type": "string", "value": "web-%s-1" % name}}}
        f.setdefault("workspaces", []).append({
            "id": "ws-" + name, "name": name, "organization": ORG, "project": "prj-default",
            "attributes": {"tag-names": ["web"]}, "state": state})
    return f


class StackJourney(unittest.TestCase):
    def setUp(self):
        self.sb = harness.Sandbox(zn_migrate=BINARY, fixture=fixture())
        self.sb.__enter__()
        self.addCleanup(self.sb.__exit__, None, None, None)
        for rel, text in ROOT.items():
            self.sb.write(rel, text)
        os.symlink(LINK_TARGET, os.path.join(self.sb.repo, LINK))
        self.new_root = os.path.join(self.sb.repo, MODULARIZED)

    def path(self, rel):
        return os.path.join(self.new_root, rel)

    def read(self, rel):
        with open(self.path(rel)) as f:
            return f.read()

    def step(self, args, answers="", cwd=None):
        r = self.sb.run(args, input=answers, env=ENV, cwd=cwd, timeout=120)
        self.assertEqual(r.returncode, 0, "%s\n%s%s" % (args, r.stdout, r.stderr))
        self.assertNotIn("<nil>", r.stdout + r.stderr)
        return r

    def test_modules_create_then_the_stack_commands(self):
        self.sb.tool_scenario({"version": demo.STACKS_TOOL_VERSION, "commands": [
            {"command": "workspace list", "stdout": ["* " + WORKSPACES[0], "  " + WORKSPACES[1]]},
            {"command": "init", "dir": MODULARIZED, "default_output": True,
             "files": {".zarnith/modules/modules.json": MODULES_JSON,
                       ".zarnith.lock.ozm": ROOT[".zarnith.lock.ozm"]}}]})

        # The first run names what the copy would leave behind and prints the
        # configuration file that carries it; the user stops, saves the file
        # as it stands and runs again with it.
        r = self.step(["modules", "create"], "no\n")
        self.assertIn("policies/x.json (read in main.zn, line 21)", r.stderr)
        self.assertIn("templates/linux_user_data.tpl (read in modules/app/main.zn, line 10)", r.stderr)
        self.assertNotIn("templates/t.json", r.stdout + r.stderr)
        head = "-config-file=zn-migrate.ozm:\n\n"
        start = r.stderr.index(head) + len(head)
        printed = r.stderr[start:r.stderr.index("\nWith a configuration file", start)]
        self.assertEqual(printed, 'organization_name              = "%s"\n'
                                  'workspaces                     = ["%s", "%s"]\n'
                                  'additional_directories_to_copy = ["policies", "templates"]\n'
                         % (ORG, WORKSPACES[0], WORKSPACES[1]))
        self.sb.write("zn-migrate.ozm", printed)
        r = self.step(["modules", "create", "-config-file=zn-migrate.ozm"], "yes\n")
        self.assertNotIn("will not be copied", r.stderr)
        child = "zarnith_modules/"
        self.assertEqual(self.read(child + "templates/linux_user_data.tpl"), "#!/bin/sh\n")
        self.assertEqual(self.read(child + "policies/x.json"), "{}\n")
        self.assertEqual(self.read(child + "modules/app/templates/t.json"), "{}\n")
        self.assertEqual(self.read(child + "modules/app/main.zn"), ROOT["modules/app/main.zn"])
        self.assertEqual(self.read(child + "shared/lib/main.zn"), ROOT["shared/lib/main.zn"])
        self.assertFalse(os.path.islink(self.path(child + LINK)))
        self.assertEqual(self.read(child + LINK), ROOT["shared/app_outputs.zn"])

        r = self.sb.run_program(["zarnith", "init"], cwd=self.new_root)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

        self.step(["stacks", "init"], cwd=self.new_root)
        text = self.read(CONFIG)
        for key, value in (("stack_project_name", "web-stacks"), ("stack_name", "web")):
            text, n = re.subn(r'^%s = ""' % key, '%s = "%s"' % (key, value), text, count=1, flags=re.M)
            self.assertEqual(n, 1, text)
        with open(self.path(CONFIG), "w") as f:
            f.write(text)

        r = self.step(["stacks", "prepare"], "yes\n", cwd=self.new_root)
        # The module's file went along; the root's, left behind before, is
        # not named again (the copy it would come from does not hold it).
        self.assertNotIn("will not be copied", r.stdout + r.stderr)
        generated = "_stacks_generated/"
        self.assertEqual(self.read(generated + "zarnith_modules/modules/app/templates/t.json"), "{}\n")
        # Every module of the chain is in the stack configuration, the linked
        # file by its content, each provider block commented out.
        for rel in ("zarnith_modules/modules/app/main.zn", "zarnith_modules/shared/lib/main.zn",
                    "zarnith_modules/" + LINK):
            self.assertTrue(os.path.isfile(self.path(generated + rel)), rel)
            self.assertFalse(os.path.islink(self.path(generated + rel)), rel)
        self.assertIn("/* commented by zn-migrate", self.read(generated + "zarnith_modules/shared/lib/main.zn"))
        self.assertIn('output "id"', self.read(generated + "zarnith_modules/" + LINK))
        # The user's repository is as it was, the link included.
        self.assertEqual(os.readlink(os.path.join(self.sb.repo, LINK)), LINK_TARGET)
        for rel, text in ROOT.items():
            with open(os.path.join(self.sb.repo, rel)) as f:
                self.assertEqual(f.read(), text, rel)

        infra = self.path(demo.INFRA)
        texts = {}
        for name in ("variables.zn", "main.zn", "output.zn"):
            with open(os.path.join(infra, name)) as f:
                texts[name] = f.read()
        self.sb.tool_scenario(demo.stack_apply_rule(demo.infra_variables(texts["variables.zn"]), texts["main.zn"],
                                                    demo.infra_outputs(texts["output.zn"])))
        self.step(["stacks", "execute"], cwd=self.new_root)
        stacks = [q for q in self.sb.requests(method="POST") if q["path"].endswith("/organizations/%s/stacks" % ORG)]
        self.assertEqual(len(stacks), 1, self.sb.requests(method="POST"))
        self.assertIn('"name": "web"', stacks[0]["body"])


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
