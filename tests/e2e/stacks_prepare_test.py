"""`zn-migrate stacks prepare` end to end: a modular root in the sandbox's
repository with a migration configuration file, the stand-in tool and the
service emulator."""
import json
import os
import re
import shutil
import sys
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import harness  # noqa: E402

BINARY = None

CLOUD = ('zarnith {\n  cloud {\n    organization = "acme"\n    workspaces {\n      tags = ["app"]\n    }\n  }\n}\n')
ROOT = ('variable "region" {\n  default = "eu-west-1"\n}\n\n'
        'variable "db_password" {\n  type      = string\n  sensitive = true\n}\n\n'
        'module "net" {\n  source = "./modules/net"\n  region = var.region\n}\n\n'
        'output "vpc" {\n  value = module.net.vpc\n}\n')
MODULE = ('variable "region" {}\n\nprovider "null" {\n  alias = "x"\n}\n\n'
          'output "vpc" {\n  value = "v-1"\n}\n')
CONFIG = ('organization_name = "acme"\nstack_project_name = "infra"\nstack_name = "net"\n'
          'workspace_config = {\n  dev = {}\n  prod = { deployment_name = "live" }\n}\n')
LOCK = ('provider "registry.ulvzarnith.io/quorvane/null" {\n  version     = "3.2.0"\n'
        '  constraints = "~> 3.0"\n}\n')
# The registry module "eks" as the tool's init leaves it in .zarnith/modules.
EKS = ('variable "region" {}\n\nvariable "name" {}\n\nvariable "create_cmd_entrypoint" {}\n\n'
       'zarnith {\n  required_providers {\n    null = {\n      source = "quorvane/null"\n    }\n  }\n}\n\n'
       'output "vpc" {\n  value = "v-1"\n}\n')
MODULES_JSON = {"Modules": [{"Key": "", "Source": "", "Dir": "."},
                            {"Key": "net", "Source": "./modules/net", "Dir": "modules/net"}]}


def fixture():
    f = harness.default_fixture()
    state = {"version": 4, "serial": 1, "outputs": {"vpc": {"type": "string", "value": "v-1"}}}
    f["workspaces"] = [
        {"id": "ws-dev", "name": "dev", "organization": "acme", "project": "prj-default", "state": state},
        {"id": "ws-prod", "name": "prod", "organization": "acme", "project": "prj-default", "state": state}]
    return f


class StacksPrepare(unittest.TestCase):
    def setUp(self):
        self.sb = harness.Sandbox(zn_migrate=BINARY, fixture=fixture())
        self.sb.__enter__()
        self.env = {"NO_COLOR": "1"}
        self.sb.write("zarnith.zn", CLOUD)
        self.sb.write("main.zn", ROOT)
        self.sb.write("modules/net/main.zn", MODULE)
        self.sb.write(".zarnith.lock.ozm", LOCK)
        self.sb.write(".zarnith/modules/modules.json", json.dumps(MODULES_JSON))
        self.sb.write("stack-migrate-config.ozm", CONFIG)
        self.sb.tool_scenario({"version": "1.13.2"})

    def tearDown(self):
        self.sb.__exit__(None, None, None)

    def read(self, rel):
        with open(os.path.join(self.sb.repo, rel)) as f:
            return f.read()

    def test_writes_both_directories_and_one_variable_set_per_deployment(self):
        # A killed run's staging folders, one with the values of sensitive
        # variables: removed and named before anything else.
        leftovers = ("._stacks_generated.tmp-abc123", ".stacks_migration_infra.tmp-def456")
        self.sb.write(leftovers[0] + "/deployment.zndeploy.ozm", "# half written\n")
        self.sb.write(leftovers[1] + "/main.zn", "# half written\n")
        r = self.sb.run(["stacks", "prepare"], input="yes\n", env=self.env, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("Removed the staging folders %s, %s that an interrupted run left behind\n" % leftovers,
                      r.stderr)
        for name in leftovers:
            self.assertFalse(os.path.lexists(os.path.join(self.sb.repo, name)), name)
        # NO_COLOR: the check marks of every step come plain.
        self.assertIn("\u2713 Created variable set(s) for sensitive variables", r.stdout)
        self.assertNotIn("\033[", r.stdout)
        for name in ("variables.zncomponent.ozm", "providers.zncomponent.ozm", "outputs.zncomponent.ozm",
                     "components.zncomponent.ozm", "deployment.zndeploy.ozm", ".zarnith-version"):
            self.assertTrue(os.path.exists(os.path.join(self.sb.repo, "_stacks_generated", name)), name)
        for name in ("main.zn", "output.zn", "variables.zn"):
            self.assertTrue(os.path.exists(os.path.join(self.sb.repo, "stacks_migration_infra", name)), name)
        self.assertIn('component "net"', self.read("_stacks_generated/components.zncomponent.ozm"))
        self.assertIn("/* commented by zn-migrate", self.read("_stacks_generated/modules/net/main.zn"))
        deploy = self.read("_stacks_generated/deployment.zndeploy.ozm")
        self.assertIn("store.varset.zn-migrate-stack_live.stable.db_password", deploy)
        created = sorted(json.loads(q["body"])["data"]["attributes"]["name"]
                         for q in self.sb.requests(method="POST") if q["path"].endswith("/varsets"))
        self.assertEqual(created, ["zn-migrate-stack_dev", "zn-migrate-stack_live"])
        main = self.read("stacks_migration_infra/main.zn")
        self.assertIn("varset_link_for_deployment_live", main)
        calls = [c["args"][:2] for c in self.sb.tool_calls()]
        for word in ("init", "fmt", "validate"):
            self.assertIn(["stacks", word], calls)
        # Three steps talk to the service through one client: one ping.
        pings = [q for q in self.sb.requests(method="GET") if q["path"] == "/api/v2/ping"]
        self.assertEqual(len(pings), 1, [q["path"] for q in self.sb.requests()])

    def test_an_output_the_state_does_not_record_is_marked_and_said(self):
        # "web_id" was added after the workspaces' last apply (or was null
        # then, which the state does not keep either): their state has no
        # entry for it, so no type can be written.
        self.sb.write("main.zn", ROOT + '\noutput "web_id" {\n  value = module.net.vpc\n}\n')
        r = self.sb.run(["stacks", "prepare"], input="no\n", env=self.env, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("output web_id is not recorded in the workspace state, so its type could not be rendered",
                      r.stderr)
        self.assertNotIn("output vpc", r.stderr)
        outputs = self.read("_stacks_generated/outputs.zncomponent.ozm")
        web = outputs[outputs.index('output "web_id" {'):]
        self.assertEqual(web[:web.index("\n}\n") + 3],
                         'output "web_id" {\n  value = component.net.vpc\n'
                         "  # type =  # the workspace state records no such output (it was added after the last "
                         "apply, or its value was null then), so zn-migrate has no type to write: write its type here "
                         "before zn-migrate stacks execute\n}\n")
        vpc = outputs[outputs.index('output "vpc" {'):]
        self.assertIn("type  = string", vpc[:vpc.index("\n}\n")])
    def prepare(self):
        return self.sb.run(["stacks", "prepare"], input="yes\n", env=self.env, timeout=120)

    def test_a_linked_module_file_is_copied_by_content(self):
        self.sb.write("shared/net.zn", MODULE)
        path = os.path.join(self.sb.repo, "modules/net/main.zn")
        os.remove(path)
        os.symlink("../../shared/net.zn", path)
        r = self.prepare()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertNotIn("<nil>", r.stdout + r.stderr)
        copy = os.path.join(self.sb.repo, "_stacks_generated/modules/net/main.zn")
        self.assertFalse(os.path.islink(copy))
        self.assertIn("/* commented by zn-migrate", self.read("_stacks_generated/modules/net/main.zn"))
        self.assertEqual(self.read("shared/net.zn"), MODULE)

    def test_the_modules_a_module_calls_are_copied_beside_it(self):
        self.sb.write("modules/net/lib.zn", 'module "lib" {\n  source = "../../shared/lib"\n}\n')
        self.sb.write("shared/lib/main.zn", 'provider "null" {}\n\noutput "x" {\n  value = 1\n}\n')
        r = self.prepare()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        lib = self.read("_stacks_generated/shared/lib/main.zn")
        self.assertIn("/* commented by zn-migrate", lib)
        self.assertIn('output "x"', lib)

    def test_files_read_by_the_modules_path_that_the_copy_leaves_behind(self):
        # The component's inputs read a policy beside the root and a file
        # above the working directory; neither lies in a copied module
        # folder. The run succeeds as before, and each is named.
        self.sb.write("main.zn", ROOT.replace(
            "  region = var.region\n",
            '  region = var.region\n  policy = file("${path.module}/policies/x.json")\n'
            '  shared = file("${path.module}/../shared/y.json")\n'))
        # The module runs a script of the root's by a local-exec.
        self.sb.write("modules/net/main.zn", MODULE + 'variable "policy" {}\n\nvariable "shared" {}\n\n'
                      'resource "null_resource" "d" {\n  provisioner "local-exec" {\n'
                      '    command = "${path.module}/../../scripts/deploy.sh --now"\n  }\n}\n')
        self.sb.write("policies/x.json", "{}\n")
        self.sb.write("scripts/deploy.sh", "echo deploy\n")
        above = os.path.dirname(self.sb.repo)
        os.makedirs(os.path.join(above, "shared"))
        with open(os.path.join(above, "shared", "y.json"), "w") as f:
            f.write("{}\n")
        r = self.prepare()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("We have found the following files that the configuration reads through path.module and that "
                      "will not be copied into _stacks_generated:\n"
                      "  \u2022 policies/x.json (read in main.zn, line 13)\n"
                      "  \u2022 scripts/deploy.sh (read in modules/net/main.zn, line 16)\n"
                      "Keep each inside the folder of the module that reads it (a file the root configuration reads, "
                      "inside the folder of a module it calls): those folders are copied whole.", r.stderr)
        # No fix that the next run's check of leftover folders would undo.
        self.assertNotIn("before running zn-migrate stacks execute", r.stderr)
        self.assertIn("reads through path.module outside the current working directory; they cannot be carried into "
                      "_stacks_generated:\n  \u2022 ../shared/y.json (read in main.zn, line 14)\n", r.stderr)
        self.assertIn('file("${path.module}/policies/x.json")', self.read("_stacks_generated/components.zncomponent.ozm"))

    def registry_root(self, call, reference, eks):
        """The root calls only the registry module "eks" by `call`, refers to
        its output by `reference`, and hands it a script of its own."""
        root = ROOT.replace('module "net" {\n  source = "./modules/net"\n  region = var.region\n}\n', call)
        self.sb.write("main.zn", root.replace("module.net.vpc", reference))
        shutil.rmtree(os.path.join(self.sb.repo, "modules"))
        self.sb.write(".zarnith/modules/eks/main.zn", eks)
        self.sb.write(".zarnith/modules/modules.json", json.dumps({"Modules": [
            {"Key": "", "Source": "", "Dir": "."},
            {"Key": "eks", "Source": "registry.ulvzarnith.io/quorvane-modules/eks/aws", "Dir": ".zarnith/modules/eks"}]}))
        self.sb.write("scripts/script.sh", "echo create\n")

    def prepare_wrapped(self, eks):
        """Once the call is wrapped in modules/eks: zarnith init (the stand-in
        writes the manifest the real one would), the generated folders
        removed as the warning says, and prepare again."""
        manifest = {"Modules": [
            {"Key": "", "Source": "", "Dir": "."},
            {"Key": "eks", "Source": "./modules/eks", "Dir": "modules/eks"},
            {"Key": "eks.eks", "Source": "registry.ulvzarnith.io/quorvane-modules/eks/aws",
             "Dir": ".zarnith/modules/eks.eks"}]}
        self.sb.tool_scenario({"version": "1.13.2", "commands": [{"command": "init", "default_output": True, "files": {
            ".zarnith/modules/modules.json": manifest, ".zarnith/modules/eks.eks/main.zn": eks}}]})
        init = self.sb.run_program(["zarnith", "init"], env=self.env)
        self.assertEqual(init.returncode, 0, init.stdout + init.stderr)
        for name in ("_stacks_generated", "stacks_migration_infra"):
            shutil.rmtree(os.path.join(self.sb.repo, name))
        return self.sb.run(["stacks", "prepare"], input="no\n", env=self.env, timeout=120)

    def test_a_script_the_root_hands_a_registry_module_travels_in_a_wrapping_module(self):
        # The root calls only a registry module and hands it a script of its
        # own: no module folder of the root is copied, so the warning says
        # what lasts. The user follows it word for word, runs zarnith init
        # (the stand-in writes the manifest the real one would) and prepares
        # again: the script arrives in the generated folder.
        call = ('module "eks" {\n  source                = "quorvane-modules/eks/aws"\n'
                '  version               = "~> 20.0"\n  region                = var.region\n'
                '  create_cmd_entrypoint = "${path.module}/scripts/script.sh"\n}\n')
        eks = EKS.replace('variable "name" {}\n\n', "")
        self.registry_root(call, "module.eks.vpc", eks)
        r = self.sb.run(["stacks", "prepare"], input="no\n", env=self.env, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("We have found the following files that the configuration reads through path.module and that "
                      "will not be copied into _stacks_generated:\n"
                      "  \u2022 scripts/script.sh (read in main.zn, line 14)\n"
                      "The root configuration calls no local module, so no folder of it is copied into "
                      "_stacks_generated and a file it reads cannot be carried there as it stands. What lasts is a "
                      "local module folder that holds the file and wraps the call that reads it:\n"
                      '  \u2022 module "eks" (main.zn, line 10): make the folder modules/eks, move scripts/script.sh '
                      'to modules/eks/scripts/script.sh and the module "eks" block, unchanged, into '
                      'modules/eks/main.zn, and write in its place in main.zn: module "eks" { source = '
                      '"./modules/eks" }\n'
                      "In each new folder, declare a variable for each var.* the moved block uses (and set it in the "
                      "root's new call), a zarnith block with the required_providers of the providers the wrapped "
                      "module needs, and an output for each of the call's outputs the root refers to; then run "
                      "zarnith init and, once _stacks_generated and stacks_migration_infra are removed, zn-migrate "
                      "stacks prepare again.", r.stderr)
        self.assertNotIn("Keep each inside the folder of the module that reads it", r.stderr)

        os.makedirs(os.path.join(self.sb.repo, "modules/eks/scripts"))
        os.rename(os.path.join(self.sb.repo, "scripts/script.sh"),
                  os.path.join(self.sb.repo, "modules/eks/scripts/script.sh"))
        main = self.read("main.zn")
        self.sb.write("modules/eks/main.zn", call)
        self.sb.write("main.zn", main.replace(call, 'module "eks" { source = "./modules/eks" }\n'))
        self.sb.write("modules/eks/variables.zn", 'variable "region" {}\n')
        self.sb.write("main.zn", self.read("main.zn").replace(
            'module "eks" { source = "./modules/eks" }\n',
            'module "eks" {\n  source = "./modules/eks"\n  region = var.region\n}\n'))
        self.sb.write("modules/eks/zarnith.zn",
                      'zarnith {\n  required_providers {\n    null = {\n      source = "quorvane/null"\n    }\n  }\n}\n')
        self.sb.write("modules/eks/outputs.zn", 'output "vpc" {\n  value = module.eks.vpc\n}\n')
        again = self.prepare_wrapped(eks)
        self.assertEqual(again.returncode, 0, again.stdout + again.stderr)
        self.assertNotIn("will not be copied", again.stderr)
        self.assertEqual(self.read("_stacks_generated/modules/eks/scripts/script.sh"), "echo create\n")
        components = self.read("_stacks_generated/components.zncomponent.ozm")
        self.assertIn('source = "./modules/eks"', components)
        self.assertIn("null = provider.null.this", components)

    def test_a_repeated_registry_call_is_wrapped_with_its_repetition(self):
        # As above, but the call is repeated and the root refers to one of
        # its repetitions. The user follows the warning word for word: the
        # block moves without its count, the printed call (with the count)
        # takes its place, so module.eks[0] still names a repetition.
        call = ('module "eks" {\n  source                = "quorvane-modules/eks/aws"\n'
                '  version               = "~> 20.0"\n  count                 = 2\n'
                '  region                = var.region\n  name                  = "eks-${count.index}"\n'
                '  create_cmd_entrypoint = "${path.module}/scripts/script.sh"\n}\n')
        self.registry_root(call, "module.eks[0].vpc", EKS)
        r = self.sb.run(["stacks", "prepare"], input="no\n", env=self.env, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        step = re.search(r'  \u2022 module "eks" \(main\.zn, line 10\): make the folder (\S+), move (\S+) to (\S+) and the '
                         r'module "eks" block into (\S+) without its count line \(the new call repeats it\), writing '
                         r'var\.count_index in place of count\.index there and declaring that variable in the new '
                         r'folder, and write in its place in main\.zn:\n((?:      .*\n)+)', r.stderr)
        self.assertIsNotNone(step, r.stderr)
        folder, script, moved_script, target = step.group(1, 2, 3, 4)
        printed_call = "".join(line[6:] + "\n" for line in step.group(5).splitlines())
        self.assertEqual(printed_call, 'module "eks" {\n  source      = "./modules/eks"\n  count       = 2\n'
                                       '  count_index = count.index\n}\n')

        # Word for word: the folder, the script, the block without its count
        # line and with var.count_index, the printed call in its place.
        os.makedirs(os.path.join(self.sb.repo, os.path.dirname(moved_script)))
        os.rename(os.path.join(self.sb.repo, script), os.path.join(self.sb.repo, moved_script))
        moved = call.replace("  count                 = 2\n", "").replace("count.index", "var.count_index")
        self.sb.write(target, moved)
        self.sb.write("main.zn", self.read("main.zn").replace(call, printed_call))
        # What the closing lines ask of each new folder.
        self.sb.write(folder + "/variables.zn", 'variable "region" {}\n\nvariable "count_index" {}\n')
        self.sb.write("main.zn", self.read("main.zn").replace(
            "  count_index = count.index\n", "  count_index = count.index\n  region      = var.region\n"))
        self.sb.write(folder + "/zarnith.zn",
                      'zarnith {\n  required_providers {\n    null = {\n      source = "quorvane/null"\n    }\n  }\n}\n')
        self.sb.write(folder + "/outputs.zn", 'output "vpc" {\n  value = module.eks.vpc\n}\n')
        # The root's reference names a repetition of the new call, and the
        # moved block repeats nothing of its own.
        main = self.read("main.zn")
        self.assertIn("value = module.eks[0].vpc", main)
        self.assertIn('module "eks" {\n  source      = "./modules/eks"\n  count       = 2\n', main)
        self.assertNotIn("count ", self.read(target).replace("count_index", ""))
        again = self.prepare_wrapped(EKS)
        self.assertEqual(again.returncode, 0, again.stdout + again.stderr)
        self.assertNotIn("will not be copied", again.stderr)
        self.assertEqual(self.read("_stacks_generated/modules/eks/scripts/script.sh"), "echo create\n")

    def test_a_provider_block_that_refers_to_a_local_is_named(self):
        # A root as modules create leaves it when the block read a local of
        # the old root: the stack declares the root's variables and its
        # components, no locals, so the copied block refers to nothing. The
        # user writes the variable in its place, as the warning says.
        self.sb.write("providers.zn", 'provider "null" {\n  alias  = "regional"\n  region = local.region\n}\n')
        r = self.prepare()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("We have found the following provider blocks that refer to names other than input variables; "
                      "they are copied as written into _stacks_generated/providers.zncomponent.ozm, where the stack "
                      "declares none of these names:\n"
                      '  \u2022 provider "null" (alias "regional") in providers.zn, line 1: local.region\n'
                      "Before running zn-migrate stacks execute, write in _stacks_generated/providers.zncomponent.ozm "
                      "in place of each reference its value, a variable that _stacks_generated/variables.zncomponent.ozm "
                      "declares (for example region = var.region), or, for an output of a module call, that "
                      "component's output (component.<call>.<output>).", r.stderr)
        path = "_stacks_generated/providers.zncomponent.ozm"
        providers = self.read(path)
        self.assertIn("region = local.region", providers)
        self.sb.write(path, providers.replace("local.region", "var.region"))
        # What the block now reads, the stack declares.
        self.assertNotIn("local.", self.read(path))
        self.assertIn('variable "region" {', self.read("_stacks_generated/variables.zncomponent.ozm"))

    def test_path_root_in_the_root_configuration_is_named_with_its_advice(self):
        # In the stack the root's inputs no longer stand in this folder:
        # what path.root reads here is not where it names there.
        self.sb.write("main.zn", ROOT.replace(
            "  region = var.region\n",
            '  region = var.region\n  policy = file("${path.root}/policies/x.json")\n'))
        self.sb.write("modules/net/main.zn", MODULE + 'variable "policy" {}\n')
        self.sb.write("policies/x.json", "{}\n")
        r = self.prepare()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("We have found the following references to path.root in the root configuration: in "
                      "_stacks_generated path.root no longer names this folder, and no copy of what they read lies "
                      "where it names:\n"
                      '  \u2022 "${path.root}/policies/x.json" (read in main.zn, line 13)\n'
                      "Write path.module in place of path.root in each, and keep what it reads inside the folder of a "
                      "module the root configuration calls.", r.stderr)

    def test_what_cannot_be_copied_is_refused_before_anything_is_written(self):
        outside = os.path.join(self.sb.root, "outside.zn")
        with open(outside, "w") as f:
            f.write("# not the repository's\n")
        cases = [
            ("a nested call out of the working directory",
             lambda: self.sb.write("modules/net/lib.zn", 'module "lib" {\n  source = "../../../lib"\n}\n'),
             'the module call "lib" in modules/net/lib.zn, line 1, has the source "../../../lib", which leads '
             'outside the current working directory'),
            ("a linked module file out of the working directory",
             lambda: os.symlink(outside, os.path.join(self.sb.repo, "modules/net/extra.zn")),
             "modules/net/extra.zn is a link to %s, outside the working directory" % outside),
        ]
        for title, plant, message in cases:
            with self.subTest(title):
                plant()
                r = self.prepare()
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                self.assertIn(message, r.stdout + r.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.sb.repo, "_stacks_generated")))
                self.assertFalse(os.path.exists(os.path.join(self.sb.repo, "stacks_migration_infra")))
                # No variable set was made for a run that cannot finish.
                self.assertEqual([q for q in self.sb.requests(method="POST") if q["path"].endswith("/varsets")], [])
                for rel in ("modules/net/lib.zn", "modules/net/extra.zn"):
                    if os.path.lexists(os.path.join(self.sb.repo, rel)):
                        os.remove(os.path.join(self.sb.repo, rel))

    def test_module_outside_the_root_is_refused_and_nothing_written(self):
        self.sb.write("main.zn", ROOT.replace("./modules/net", "../shared"))
        before = self.read("main.zn")
        r = self.sb.run(["stacks", "prepare"], input="no\n", env=self.env, timeout=120)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertEqual(self.read("main.zn"), before)
        self.assertFalse(os.path.exists(os.path.join(self.sb.repo, "_stacks_generated")))
        self.assertFalse(os.path.exists(os.path.join(self.sb.repo, "stacks_migration_infra")))


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main()
