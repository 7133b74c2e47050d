"""`zn-migrate modules create` end to end: a root configuration in the
sandbox's repository, the stand-in tool, the service emulator, and the
confirmation on standard input."""
import os
import sys
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import harness  # noqa: E402

BINARY = None

CLOUD = ('zarnith {\n  cloud {\n    organization = "acme"\n    workspaces {\n      name = "app"\n    }\n  }\n}\n')
ROOT = ('variable "region" {\n  default = "eu-west-1"\n}\n\n'
        'resource "null_resource" "web" {}\n\n'
        'output "id" {\n  value = null_resource.web.id\n}\n')


def fixture():
    f = harness.default_fixture()
    f["workspaces"] = [{"id": "ws-app", "name": "app", "organization": "acme", "project": "prj-default"}]
    return f


class ModulesCreate(unittest.TestCase):
    def setUp(self):
        self.sb = harness.Sandbox(zn_migrate=BINARY, fixture=fixture())
        self.sb.__enter__()
        self.env = {"NO_COLOR": "1"}
        self.sb.write("zarnith.zn", CLOUD)
        self.sb.write("main.zn", ROOT)
        self.sb.write(".zarnith.lock.ozm", "# lock\n")
        self.sb.write("scripts/setup.sh", "echo setup\n")

    def tearDown(self):
        self.sb.__exit__(None, None, None)

    def create(self, args=(), answers="yes\n"):
        return self.sb.run(["modules", "create"] + list(args), input=answers, env=self.env, timeout=120)

    def read(self, rel):
        with open(os.path.join(self.sb.repo, rel)) as f:
            return f.read()

    def tree(self):
        out = {}
        for d, dirs, files in os.walk(self.sb.repo):
            dirs[:] = [x for x in dirs if x != ".git"]
            for name in files:
                path = os.path.join(d, name)
                with open(path, "rb") as f:
                    out[os.path.relpath(path, self.sb.repo)] = f.read()
        return out

    def test_cloud_block_moves_to_the_new_root(self):
        r = self.create()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("Found 2 zarnith files in the root directory", r.stdout)
        self.assertIn("Found 1 Ulv Zarnith workspaces associated with the configuration.", r.stdout)
        self.assertIn("Modularization process completed successfully", r.stdout)
        self.assertEqual(self.read("modularized_config/main.zn"),
                         'module "zarnith_module" {\n  source = "./zarnith_modules"\n  region = var.region\n}\n')
        self.assertIn('organization = "acme"', self.read("modularized_config/backend.zn"))
        self.assertNotIn("cloud", self.read("modularized_config/zarnith.zn"))
        self.assertIn("value = module.zarnith_module.id", self.read("modularized_config/outputs.zn"))
        child = self.read("modularized_config/zarnith_modules/zarnith.zn")
        self.assertIn("replicated in the backend.zn file", child)
        self.assertIn("/*", child)
        self.assertEqual(self.read("modularized_config/zarnith_modules/main.zn"), ROOT)
        self.assertFalse(os.path.exists(os.path.join(self.sb.repo, "modularized_config/zarnith_modules/scripts")))
        calls = [c["args"][:2] for c in self.sb.tool_calls()]
        self.assertIn("validate", [c[0] for c in calls])
        self.assertIn(["workspace", "list"], calls)
        # Nothing was asked of the service without a configuration file.
        self.assertEqual(self.sb.requests(method="GET"), [])

        again = self.create()
        self.assertEqual(again.returncode, 1, again.stdout + again.stderr)
        self.assertIn('Remove or rename the existing "modularized_config" directory and try again.', again.stdout)

    def test_configuration_file_reads_the_workspaces_from_the_service(self):
        self.sb.write("zn-migrate.ozm", 'organization_name = "acme"\nworkspaces = ["app", "ghost"]\n'
                                        'additional_directories_to_copy = ["scripts"]\n')
        r = self.create(["-config-file", "zn-migrate.ozm"])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("Configuration file parsed successfully", r.stdout)
        self.assertIn("The following workspaces could not be backed up:", r.stderr)
        self.assertIn("ghost", r.stdout)
        self.assertIn("Found 1 Ulv Zarnith workspaces associated with the configuration.", r.stdout)
        paths = [q["path"] for q in self.sb.requests(method="GET")]
        self.assertIn("/api/v2/organizations/acme/workspaces/app", paths)
        self.assertIn("/api/v2/organizations/acme/workspaces/ghost", paths)
        # The cloud block stays where it was: no back-end file, the child unchanged.
        self.assertFalse(os.path.exists(os.path.join(self.sb.repo, "modularized_config/backend.zn")))
        self.assertIn("cloud {", self.read("modularized_config/zarnith.zn"))
        self.assertEqual(self.read("modularized_config/zarnith_modules/zarnith.zn"), CLOUD)
        self.assertEqual(self.read("modularized_config/zarnith_modules/scripts/setup.sh"), "echo setup\n")

    def test_refusals_leave_the_tree_untouched(self):
        cases = [
            ("additional_directories_to_copy = [\".\"]\n", "is the current working directory itself"),
            ("additional_directories_to_copy = [\"../repo\"]\n", "lies outside the current working directory"),
        ]
        for extra, message in cases:
            with self.subTest(extra=extra):
                self.sb.write("zn-migrate.ozm", 'organization_name = "acme"\nworkspaces = ["app"]\n' + extra)
                before = self.tree()
                r = self.create(["-config-file", "zn-migrate.ozm"])
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                self.assertIn(message, r.stderr)
                self.assertEqual(self.tree(), before)
        os.remove(os.path.join(self.sb.repo, "zn-migrate.ozm"))
        self.sb.write("extra.zn", 'variable "count" {\n  default = 1\n}\n')
        before = self.tree()
        r = self.create()
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn('Root variable "count" cannot be passed to the module call', r.stderr)
        self.assertEqual(self.tree(), before)

    def test_declining_changes_nothing(self):
        before = self.tree()
        r = self.create(answers="no\n")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("If you wish to modularize your configuration later, rerun:", r.stdout)
        self.assertEqual(self.tree(), before)

    def test_help(self):
        r = self.sb.run(["modules", "create", "-h"], env=self.env)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("'modularized_config' directory", r.stdout)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main()
