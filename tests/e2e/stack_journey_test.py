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


def fixture(more_outputs=None):
    """The workspaces; their last state records web_id and `more_outputs`."""
    f = harness.default_fixture()
    for name in WORKSPACES:
        outputs = {"web_id": {"type": "string", "value": "web-%s-1" % name}}
        outputs.update(more_outputs or {})
        state = {"version": 4, "serial": 3, "lineage": "l-" + name, "outputs": outputs}
        f.setdefault("workspaces", []).append({
            "id": "ws-" + name, "name": name, "organization": ORG, "project": "prj-default",
            "attributes": {"tag-names": ["web"]}, "state": state})
    return f


class Journey(unittest.TestCase):
    """A sandbox with the files of `root`, and the steps of a user in it."""

    def begin(self, sandbox_fixture, root):
        self.sb = harness.Sandbox(zn_migrate=BINARY, fixture=sandbox_fixture)
        self.sb.__enter__()
        self.addCleanup(self.sb.__exit__, None, None, None)
        for rel, text in root.items():
            self.sb.write(rel, text)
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

    def stand_in(self, modules_json, lock):
        """The tool's workspace list, and its init in the new root."""
        self.sb.tool_scenario({"version": demo.STACKS_TOOL_VERSION, "commands": [
            {"command": "workspace list", "stdout": ["* " + WORKSPACES[0], "  " + WORKSPACES[1]]},
            {"command": "init", "dir": MODULARIZED, "default_output": True,
             "files": {".zarnith/modules/modules.json": modules_json, ".zarnith.lock.ozm": lock}}]})

    def init_the_new_root(self):
        """The tool's init, `stacks init` and the names filled in by hand."""
        r = self.sb.run_program(["zarnith", "init"], cwd=self.new_root)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.step(["stacks", "init"], cwd=self.new_root)
        text = self.read(CONFIG)
        for key, value in (("stack_project_name", "web-stacks"), ("stack_name", "web")):
            text, n = re.subn(r'^%s = ""' % key, '%s = "%s"' % (key, value), text, count=1, flags=re.M)
            self.assertEqual(n, 1, text)
        with open(self.path(CONFIG), "w") as f:
            f.write(text)

    def execute(self):
        """`stacks execute`, the stand-in applying what prepare wrote; the
        stack is made once."""
        infra = self.path(demo.INFRA)
        texts = {}
        for name in ("variables.zn", "main.zn", "output.zn"):
            with open(os.path.join(infra, name)) as f:
                texts[name] = f.read()
        self.sb.tool_scenario(demo.stack_apply_rule(demo.infra_variables(texts["variables.zn"]), texts["main.zn"],
                                                    demo.infra_outputs(texts["output.zn"])))
        r = self.step(["stacks", "execute"], cwd=self.new_root)
        stacks = [q for q in self.sb.requests(method="POST") if q["path"].endswith("/organizations/%s/stacks" % ORG)]
        self.assertEqual(len(stacks), 1, self.sb.requests(method="POST"))
        return r, stacks[0]


class StackJourney(Journey):
    def setUp(self):
        self.begin(fixture(), ROOT)
        os.symlink(LINK_TARGET, os.path.join(self.sb.repo, LINK))

    def test_modules_create_then_the_stack_commands(self):
        self.stand_in(MODULES_JSON, ROOT[".zarnith.lock.ozm"])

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

        self.init_the_new_root()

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

        _, stack = self.execute()
        self.assertIn('"name": "web"', stack["body"])


# A root whose provider block reads a module's outputs: the remedy of
# `modules create` adds an output that no workspace's state records yet.
CLUSTER_ROOT = {
    "zarnith.zn": ROOT["zarnith.zn"],
    "main.zn": 'resource "null_resource" "web" {}\n\n'
               'module "cluster" {\n  source = "./modules/cluster"\n}\n\n'
               'output "web_id" {\n  value = null_resource.web.id\n}\n\n'
               'output "endpoint" {\n  value = module.cluster.endpoint\n}\n',
    "providers.zn": 'provider "null" {\n  alias = "cluster"\n  host  = module.cluster.endpoint\n'
                    '  ca    = base64decode(module.cluster.ca)\n}\n',
    "modules/cluster/main.zn": 'output "endpoint" {\n  value = "https://k8s.example.com"\n}\n\n'
                               'output "ca" {\n  value = "Y2E="\n}\n',
    ".zarnith.lock.ozm": ROOT[".zarnith.lock.ozm"],
}
CLUSTER_MODULES_JSON = {"Modules": [
    {"Key": "", "Source": "", "Dir": "."},
    {"Key": "zarnith_module", "Source": "./zarnith_modules", "Dir": "zarnith_modules"},
    {"Key": "zarnith_module.cluster", "Source": "./modules/cluster", "Dir": "zarnith_modules/modules/cluster"}]}


class ProviderRemedyJourney(Journey):
    """The provider remedy of `modules create` followed word for word, through
    `stacks prepare` to `stacks execute`."""

    def setUp(self):
        # The last apply knew the endpoint output, not the one the remedy adds.
        self.begin(fixture({"endpoint": {"type": "string", "value": "https://k8s.example.com"}}), CLUSTER_ROOT)

    def test_the_outputs_the_provider_remedy_adds_reach_the_stack_with_a_type(self):
        self.stand_in(CLUSTER_MODULES_JSON, CLUSTER_ROOT[".zarnith.lock.ozm"])
        r = self.step(["modules", "create"], "no\n")
        step1 = re.search(r"1\. Answer no below, add these outputs to the root configuration .*? and run zn-migrate "
                          r"modules create again:\n\n(.*?)\n2\. After that run, write in (\S+), in place of each "
                          r"reference, the child module's output that returns it:\n((?:  \u2022 .*\n)+)"
                          r"3\. (.*)", r.stderr, re.S)
        self.assertIsNotNone(step1, r.stderr)
        outputs, providers_file, replacements, step3 = step1.groups()
        self.assertEqual(outputs, 'output "cluster_ca" {\n  value     = module.cluster.ca\n  sensitive = true\n}\n')
        self.assertTrue(step3.startswith(
            "No workspace state records these outputs yet (a state records an output once a run applies it), and "
            "zn-migrate stacks prepare takes each output's type from that state: it writes the output \"cluster_ca\" "
            "into modularized_config/_stacks_generated/outputs.zncomponent.ozm with a \"# type =\" line instead of a "
            "type. Before zn-migrate stacks execute, write in place of that line the type of what the output returns "
            "(type = string for a host, a certificate or a token)."), step3)

        # 1. The outputs into the root as printed, and the run again.
        self.sb.write("provider_outputs.zn", outputs)
        self.step(["modules", "create"], "yes\n")
        # 2. Each reference replaced as named.
        self.assertEqual(providers_file, MODULARIZED + "/providers.zn")
        text = self.read("providers.zn")
        for line in replacements.splitlines():
            ref, new = line[len("  \u2022 "):].split(": ")
            text = text.replace(ref, new)
        with open(self.path("providers.zn"), "w") as f:
            f.write(text)

        self.init_the_new_root()
        self.step(["stacks", "prepare"], "yes\n", cwd=self.new_root)

        # 3. The output's type where the line stands, as step 3 says.
        rel = "_stacks_generated/outputs.zncomponent.ozm"
        generated = self.read(rel)
        block = re.search(r'output "cluster_ca" \{\n(.*?)\n\}\n', generated, re.S).group(1)
        mark = [l for l in block.splitlines() if l.strip().startswith("# type =")]
        self.assertEqual(len(mark), 1, block)
        self.assertIn("the workspace state records no such output", mark[0])
        self.assertNotIn("complexity", mark[0])
        self.assertRegex(generated[generated.index('output "endpoint"'):], r"\n  type\s+= string\n")
        # As it stands, the stack is refused for that output alone.
        refused = self.sb.run(["stacks", "execute"], env=ENV, cwd=self.new_root, timeout=120)
        self.assertEqual(refused.returncode, 1, refused.stdout + refused.stderr)
        missing = re.findall(r"block: (\S+), line: \d+ is missing 'type' attribute", refused.stdout + refused.stderr)
        self.assertEqual(set(missing), {"cluster_ca"}, refused.stdout + refused.stderr)
        with open(self.path(rel), "w") as f:
            f.write(generated.replace(mark[0], "  type      = string"))

        r, _ = self.execute()
        self.assertNotIn("missing 'type' attribute", r.stdout + r.stderr)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
