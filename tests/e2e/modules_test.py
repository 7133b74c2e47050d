"""`zn-migrate modules create` end to end: a root configuration in the
sandbox's repository, the stand-in tool, the service emulator, and the
confirmation on standard input."""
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

    def test_a_name_built_from_the_working_directorys_name_is_named_with_its_fix(self):
        # Under modularized_config the tool gives that folder's name: the
        # user declines, writes the name the warning gives and runs again.
        self.sb.write("names.zn", 'locals {\n  prefix = "${basename(path.cwd)}-web"\n}\n')
        r = self.create(answers="no\n")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("We have found the following names built from the name of the current working directory: "
                      "the new root in modularized_config is planned and applied there, where basename(path.cwd) "
                      'gives "modularized_config" instead of "repo", so each name changes and what it names may be '
                      "replaced:\n  \u2022 basename(path.cwd) (read in names.zn, line 2)\n"
                      'Write the text "repo" in place of each to keep the names as they are.', r.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.sb.repo, "modularized_config")))

        self.sb.write("names.zn", self.read("names.zn").replace("basename(path.cwd)", '"repo"'))
        again = self.create()
        self.assertEqual(again.returncode, 0, again.stdout + again.stderr)
        self.assertNotIn("basename(path.cwd)", again.stderr)
        self.assertIn("Modularization process completed successfully", again.stdout)
        self.assertIn('prefix = "${"repo"}-web"', self.read("modularized_config/zarnith_modules/names.zn"))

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

    def call(self, rel, name, source):
        self.sb.write(rel, 'module "%s" {\n  source = "%s"\n}\n' % (name, source))

    def test_a_module_that_calls_a_module_beside_it(self):
        self.call("app.zn", "app", "./modules/app")
        self.call("modules/app/main.zn", "lib", "../../shared/lib")
        self.sb.write("shared/lib/main.zn", 'output "name" {\n  value = "lib"\n}\n')
        self.sb.write("shared/notes.txt", "not called\n")
        r = self.create()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("Modularization process completed successfully", r.stdout)
        child = "modularized_config/zarnith_modules/"
        # The called folder lands where the copied call leads.
        self.assertEqual(self.read(child + "modules/app/main.zn"),
                         'module "lib" {\n  source = "../../shared/lib"\n}\n')
        self.assertEqual(self.read(child + "shared/lib/main.zn"), 'output "name" {\n  value = "lib"\n}\n')
        self.assertFalse(os.path.exists(os.path.join(self.sb.repo, child + "shared/notes.txt")))

    def test_nested_calls_out_of_the_working_directory_are_refused_all_at_once(self):
        # Two modules the root calls, each calling out: one run names every
        # such call, and once the user has moved those modules in, the next
        # run goes through.
        self.call("app.zn", "app", "./modules/app")
        self.call("db.zn", "db", "./modules/db")
        self.call("modules/app/main.zn", "lib", "../../../outside/lib")
        self.sb.write("modules/db/main.zn", 'module "pg" {\n  source = "../../../outside/pg"\n}\n\n'
                                            'module "net" {\n  source = "../../../outside/net"\n}\n')
        before = self.tree()
        r = self.create()
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn('3 module calls lead outside the current working directory:\n'
                      '  \u2022 the module call "lib" in modules/app/main.zn, line 1, has the source '
                      '"../../../outside/lib"\n'
                      '  \u2022 the module call "net" in modules/db/main.zn, line 5, has the source '
                      '"../../../outside/net"\n'
                      '  \u2022 the module call "pg" in modules/db/main.zn, line 1, has the source '
                      '"../../../outside/pg"', r.stderr)
        self.assertNotIn("Modularization process completed successfully", r.stdout)
        # The remedy of a call that leaves: moving the module.
        self.assertIn("Please ensure that every module called by a local path, also from inside another module, is "
                      "located within the current working directory", r.stdout)
        self.assertEqual(self.tree(), before)

        for name in ("lib", "pg", "net"):
            self.sb.write("shared/%s/main.zn" % name, 'output "name" {\n  value = "%s"\n}\n' % name)
        for rel in ("modules/app/main.zn", "modules/db/main.zn"):
            self.sb.write(rel, self.read(rel).replace("../../../outside/", "../../shared/"))
        again = self.create()
        self.assertEqual(again.returncode, 0, again.stdout + again.stderr)
        self.assertIn("Modularization process completed successfully", again.stdout)
        for name in ("lib", "pg", "net"):
            self.assertTrue(os.path.isfile(os.path.join(
                self.sb.repo, "modularized_config/zarnith_modules/shared/%s/main.zn" % name)), name)

    def test_files_read_by_the_modules_path_that_the_copy_leaves_behind(self):
        # The root reads a policy beside it and a file above the working
        # directory; a module it calls reads a folder of templates beside
        # itself. The run succeeds as before, but each is named, with the fix.
        self.sb.write("reads.zn", 'locals {\n'
                                  '  policy = file("${path.module}/policies/x.json")\n'
                                  '  shared = file("${path.module}/../shared/y.json")\n'
                                  '}\n')
        self.sb.write("policies/x.json", "{}\n")
        above = os.path.dirname(self.sb.repo)
        os.makedirs(os.path.join(above, "shared"))
        with open(os.path.join(above, "shared", "y.json"), "w") as f:
            f.write("{}\n")
        self.call("app.zn", "app", "./modules/app")
        self.sb.write("modules/app/main.zn",
                      'locals {\n  configs = fileset("${path.module}/../../templates/runner-configs", "*.yaml")\n}\n')
        self.sb.write("templates/runner-configs/a.yaml", "a: 1\n")
        r = self.create()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("Modularization process completed successfully", r.stdout)
        self.assertIn("We have found the following files that the configuration reads through path.module and that "
                      "will not be copied into modularized_config:\n"
                      "  \u2022 policies/x.json (read in reads.zn, line 2)\n"
                      "  \u2022 templates/runner-configs (read in modules/app/main.zn, line 2)\n"
                      "To copy them, answer no below, save these lines as zn-migrate.ozm and run zn-migrate "
                      "modules create -config-file=zn-migrate.ozm:\n\n"
                      'organization_name              = "acme"\n'
                      'workspaces                     = ["default"]\n'
                      'additional_directories_to_copy = ["policies", "templates"]\n', r.stderr)
        self.assertIn("reads through path.module outside the current working directory; they cannot be carried into "
                      "modularized_config:\n  \u2022 ../shared/y.json (read in reads.zn, line 3)\n", r.stderr)
        # The warning came before the question, while the user can still stop.
        self.assertLess(r.stderr.index("policies/x.json"), r.stderr.index("You're about to begin"))

        # With the fix the folders arrive and only what cannot be carried is named.
        shutil.rmtree(os.path.join(self.sb.repo, "modularized_config"))
        self.sb.write("zn-migrate.ozm", 'organization_name = "acme"\nworkspaces = ["app"]\n'
                                        'additional_directories_to_copy = ["policies", "templates"]\n')
        again = self.create(["-config-file", "zn-migrate.ozm"])
        self.assertEqual(again.returncode, 0, again.stdout + again.stderr)
        self.assertNotIn("will not be copied", again.stderr)
        self.assertIn("../shared/y.json (read in reads.zn, line 3)", again.stderr)
        child = "modularized_config/zarnith_modules/"
        self.assertEqual(self.read(child + "policies/x.json"), "{}\n")
        self.assertEqual(self.read(child + "templates/runner-configs/a.yaml"), "a: 1\n")

    def test_the_printed_configuration_file_carries_folders_and_scripts(self):
        # The root reads a folder at the top through fileset and runs a
        # script through a local-exec; neither lies in a copied folder. The
        # user answers no, saves the printed file as it stands and runs
        # again with it.
        self.sb.tool_scenario({"commands": [{"command": "workspace list", "stdout": ["* app"]}]})
        self.sb.write("reads.zn", 'locals {\n'
                                  '  configs = fileset("${path.module}/configs", "*.yaml")\n'
                                  '}\n\n'
                                  'resource "null_resource" "deploy" {\n'
                                  '  provisioner "local-exec" {\n'
                                  '    command    = "${path.module}/bin/update-app.sh -e ${var.region}"\n'
                                  '    on_failure = continue\n'
                                  '  }\n'
                                  '}\n')
        self.sb.write("configs/a.yaml", "a: 1\n")
        self.sb.write("bin/update-app.sh", "echo update\n")
        r = self.create(answers="no\n")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("  \u2022 configs (read in reads.zn, line 2)\n"
                      "  \u2022 bin/update-app.sh (read in reads.zn, line 7)\n", r.stderr)
        # A folder at the top is carried as it is: nothing to move.
        self.assertNotIn("Move each into a folder", r.stderr)
        self.assertIn("With a configuration file the run writes no backend.zn", r.stderr)
        head = "-config-file=zn-migrate.ozm:\n\n"
        start = r.stderr.index(head) + len(head)
        printed = r.stderr[start:r.stderr.index("\nWith a configuration file", start)]
        self.assertIn('additional_directories_to_copy = ["configs", "bin"]', printed)
        self.assertFalse(os.path.exists(os.path.join(self.sb.repo, "modularized_config")))

        self.sb.write("zn-migrate.ozm", printed)
        again = self.create(["-config-file=zn-migrate.ozm"])
        self.assertEqual(again.returncode, 0, again.stdout + again.stderr)
        self.assertIn("Modularization process completed successfully", again.stdout)
        self.assertNotIn("will not be copied", again.stderr)
        child = "modularized_config/zarnith_modules/"
        self.assertEqual(self.read(child + "configs/a.yaml"), "a: 1\n")
        self.assertEqual(self.read(child + "bin/update-app.sh"), "echo update\n")
        # What the printed line said the run with a file writes differently.
        self.assertFalse(os.path.exists(os.path.join(self.sb.repo, "modularized_config/backend.zn")))
        self.assertIn("cloud {", self.read("modularized_config/zarnith.zn"))
        self.assertEqual(self.read(child + "zarnith.zn"), CLOUD)

    def test_a_plain_file_at_the_top_is_carried_as_the_printed_fix_says(self):
        # A packaging script beside the root's files, read on three lines;
        # no folder entry can carry a file at the top. The user answers no,
        # does what the warning says word for word and runs again with the
        # printed file.
        self.sb.tool_scenario({"commands": [{"command": "workspace list", "stdout": ["* app"]}]})
        self.sb.write("lambda.zn", 'locals {\n  source_hash = filemd5("${path.module}/package.py")\n}\n\n'
                                   'resource "null_resource" "package" {\n'
                                   '  triggers = {\n    code = filebase64sha256("${path.module}/package.py")\n  }\n'
                                   '  provisioner "local-exec" {\n'
                                   '    command = "python3 ${path.module}/package.py --out build"\n  }\n}\n')
        self.sb.write("package.py", "print('package')\n")
        r = self.create(answers="no\n")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        head = ("We have found the following files that the configuration reads through path.module directly in the "
                "current working directory, where only the .zn files are copied into modularized_config:\n"
                "  \u2022 package.py (read in lambda.zn, lines 2, 7, 10)\n"
                "To copy them, answer no below, make the folder files, move each file into it (package.py to "
                "files/package.py) and change each read named to the new place (\"${path.module}/package.py\" "
                "becomes \"${path.module}/files/package.py\"), save these lines as zn-migrate.ozm and run zn-migrate "
                "modules create -config-file=zn-migrate.ozm:\n\n")
        printed = ('organization_name              = "acme"\n'
                   'workspaces                     = ["app"]\n'
                   'additional_directories_to_copy = ["files"]\n')
        self.assertIn(head + printed + "\nWith a configuration file the run writes no backend.zn", r.stderr)
        self.assertNotIn("given with -config-file", r.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.sb.repo, "modularized_config")))

        os.makedirs(os.path.join(self.sb.repo, "files"))
        os.rename(os.path.join(self.sb.repo, "package.py"), os.path.join(self.sb.repo, "files/package.py"))
        self.sb.write("lambda.zn", self.read("lambda.zn").replace("${path.module}/package.py",
                                                                  "${path.module}/files/package.py"))
        self.sb.write("zn-migrate.ozm", printed)
        again = self.create(["-config-file=zn-migrate.ozm"])
        self.assertEqual(again.returncode, 0, again.stdout + again.stderr)
        self.assertIn("Modularization process completed successfully", again.stdout)
        self.assertNotIn("package.py", again.stderr)
        child = "modularized_config/zarnith_modules/"
        self.assertEqual(self.read(child + "files/package.py"), "print('package')\n")
        self.assertEqual(self.read(child + "lambda.zn").count("${path.module}/files/package.py"), 3)

    def follow_the_files_at_the_top(self, stderr):
        """Does what the warning of the files at the top says, word for
        word: the folder, each move, each read changed as it "becomes"."""
        steps = re.search(r"make the folder (\S+), move each file into it \((.*?)\) and change each read named to "
                          r"the new place \((.*?)\), save these lines", stderr)
        self.assertIsNotNone(steps, stderr)
        folder, moves, reads = steps.groups()
        os.makedirs(os.path.join(self.sb.repo, folder))
        for move in moves.split(", "):
            src, dst = move.split(" to ")
            os.rename(os.path.join(self.sb.repo, src), os.path.join(self.sb.repo, dst))
        changes = re.findall(r'("[^"]*") becomes ("[^"]*")', reads)
        for name in os.listdir(self.sb.repo):
            if name.endswith(".zn"):
                text = self.read(name)
                for old, new in changes:
                    text = text.replace(old, new)
                self.sb.write(name, text)
        return folder, changes

    def printed_config(self, stderr):
        head = "-config-file=zn-migrate.ozm:\n\n"
        self.assertEqual(stderr.count(head), 1, stderr)
        self.assertEqual(stderr.count("additional_directories_to_copy"), 1, stderr)
        start = stderr.index(head) + len(head)
        return stderr[start:stderr.index("\nWith a configuration file", start)]

    def test_folders_and_files_at_the_top_are_carried_by_one_printed_file(self):
        # The root reads a policy in a folder and two plain files beside its
        # own files, each in its own way. One run prints one configuration
        # file; the user follows the warnings in turn, word for word, saves
        # that file and runs again with it: everything arrives.
        self.sb.tool_scenario({"commands": [{"command": "workspace list", "stdout": ["* app"]}]})
        self.sb.write("reads.zn", 'locals {\n'
                                  '  policy = file("${path.module}/policies/x.json")\n'
                                  '  hash   = filemd5("${path.module}/package.py")\n'
                                  '  hooks  = jsondecode(file("${path.module}/hooks.json"))\n'
                                  '}\n')
        self.sb.write("policies/x.json", "{}\n")
        self.sb.write("package.py", "print('package')\n")
        self.sb.write("hooks.json", "[]\n")
        r = self.create(answers="no\n")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("  \u2022 policies/x.json (read in reads.zn, line 2)\n"
                      "To copy them, answer no below and follow the next warning: the configuration file it prints "
                      "carries their folders too.", r.stderr)
        self.assertIn("  \u2022 package.py (read in reads.zn, line 3)\n"
                      "  \u2022 hooks.json (read in reads.zn, line 4)\n", r.stderr)
        printed = self.printed_config(r.stderr)
        self.assertEqual(printed, 'organization_name              = "acme"\n'
                                  'workspaces                     = ["app"]\n'
                                  'additional_directories_to_copy = ["policies", "files"]\n')
        folder, changes = self.follow_the_files_at_the_top(r.stderr)
        self.assertEqual(folder, "files")
        self.assertEqual(len(changes), 2, changes)
        self.assertFalse(os.path.exists(os.path.join(self.sb.repo, "modularized_config")))

        self.sb.write("zn-migrate.ozm", printed)
        again = self.create(["-config-file=zn-migrate.ozm"])
        self.assertEqual(again.returncode, 0, again.stdout + again.stderr)
        self.assertIn("Modularization process completed successfully", again.stdout)
        self.assertNotIn("We have found the following files", again.stderr)
        child = "modularized_config/zarnith_modules/"
        self.assertEqual(self.read(child + "policies/x.json"), "{}\n")
        self.assertEqual(self.read(child + "files/package.py"), "print('package')\n")
        self.assertEqual(self.read(child + "files/hooks.json"), "[]\n")

    def test_the_path_root_advice_and_the_printed_file_are_one_fix(self):
        # The root reads a template through path.root and a policy through
        # path.module. The user writes path.module where the warning names
        # path.root, saves the printed file and runs again with it: the
        # template arrives too, without a run in between.
        self.sb.tool_scenario({"commands": [{"command": "workspace list", "stdout": ["* app"]}]})
        self.sb.write("reads.zn", 'locals {\n'
                                  '  policy = file("${path.module}/policies/x.json")\n'
                                  '  user   = templatefile("${path.root}/templates/x.tpl", {})\n'
                                  '}\n')
        self.sb.write("policies/x.json", "{}\n")
        self.sb.write("templates/x.tpl", "#!/bin/sh\n")
        r = self.create(answers="no\n")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn('  \u2022 "${path.root}/templates/x.tpl" (read in reads.zn, line 3)\n'
                      "Write path.module in place of path.root in each", r.stderr)
        # The change comes first, the file that carries what it then reads last.
        self.assertLess(r.stderr.index("Write path.module in place of path.root"),
                        r.stderr.index("save these lines as zn-migrate.ozm"))
        printed = self.printed_config(r.stderr)
        self.assertIn('additional_directories_to_copy = ["policies", "templates"]', printed)
        self.sb.write("reads.zn", self.read("reads.zn").replace("path.root", "path.module"))
        self.sb.write("zn-migrate.ozm", printed)
        again = self.create(["-config-file=zn-migrate.ozm"])
        self.assertEqual(again.returncode, 0, again.stdout + again.stderr)
        self.assertNotIn("We have found", again.stderr)
        child = "modularized_config/zarnith_modules/"
        self.assertEqual(self.read(child + "templates/x.tpl"), "#!/bin/sh\n")
        self.assertEqual(self.read(child + "policies/x.json"), "{}\n")

    def test_provider_blocks_that_refer_to_more_than_variables(self):
        # The new root receives the provider blocks as written but declares
        # only the variables: a block that reads a local or a module output is
        # named before the question; one that reads only variables is not.
        self.sb.write("providers.zn", 'locals {\n  region = "eu-west-1"\n}\n\n'
                                      'provider "aws" {\n  region = local.region\n}\n\n'
                                      'provider "kubernetes" {\n  alias = "eks"\n'
                                      '  host  = "https://${module.cluster.endpoint}"\n}\n\n'
                                      'provider "aws" {\n  alias  = "east"\n  region = var.region\n}\n')
        self.call("cluster.zn", "cluster", "./modules/cluster")
        self.sb.write("modules/cluster/main.zn", 'output "endpoint" {\n  value = "k8s.example.com"\n}\n')
        r = self.create()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("Modularization process completed successfully", r.stdout)
        # A block that reads only locals: input variables can stand for them.
        self.assertIn("We have found the following provider blocks that refer to names other than input variables; "
                      "they are copied as written into modularized_config/providers.zn, where only the input "
                      "variables are declared and providers must be configured through them:\n"
                      '  \u2022 provider "aws" in providers.zn, line 5: local.region\n'
                      "Configure each of these providers through input variables only", r.stderr)
        # One that reads a module's output: only the child's outputs can.
        self.assertIn("We have found the following provider blocks that refer to what the configuration itself makes "
                      "or reads", r.stderr)
        self.assertIn('  \u2022 provider "kubernetes" (alias "eks") in providers.zn, line 9: module.cluster.endpoint\n'
                      "Each of these blocks has to be rewritten by hand on the child module's outputs.", r.stderr)
        self.assertNotIn('(alias "east")', r.stderr)
        self.assertLess(r.stderr.index("provider blocks that refer"), r.stderr.index("You're about to begin"))
        # The copy itself is as before.
        providers = self.read("modularized_config/providers.zn")
        self.assertIn("region = local.region", providers)
        self.assertIn('host  = "https://${module.cluster.endpoint}"', providers)

    def test_a_provider_block_on_a_cluster_is_rewritten_as_the_warning_says(self):
        # A cluster's endpoint and certificate from a module and a short-lived
        # token from a data source: what only the child module has. The user
        # follows the warning: the outputs it prints into the root, a second
        # run, then the references it names in the new root's providers.zn.
        self.call("cluster.zn", "cluster", "./modules/cluster")
        self.sb.write("cluster.zn", self.read("cluster.zn") +
                      '\noutput "endpoint" {\n  value = module.cluster.endpoint\n}\n')
        self.sb.write("modules/cluster/main.zn", 'output "name" {\n  value = "eks"\n}\n\n'
                      'output "endpoint" {\n  value = "https://k8s.example.com"\n}\n\n'
                      'output "ca" {\n  value = "Y2E="\n}\n')
        self.sb.write("providers.zn", 'data "aws_eks_cluster_auth" "this" {\n  name = module.cluster.name\n}\n\n'
                                      'provider "kubernetes" {\n'
                                      '  host                   = module.cluster.endpoint\n'
                                      '  cluster_ca_certificate = base64decode(module.cluster.ca)\n'
                                      '  token                  = data.aws_eks_cluster_auth.this.token\n}\n')
        r = self.create(answers="no\n")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        lead = ("We have found the following provider blocks that refer to what the configuration itself makes or "
                "reads (a module's outputs, a data source, a resource); they are copied as written into "
                "modularized_config/providers.zn, but what they refer to stays in the child module, which the new "
                'root calls as module "zarnith_module", and no input variable can stand for it:\n'
                '  \u2022 provider "kubernetes" in providers.zn, line 5: module.cluster.endpoint, module.cluster.ca, '
                "data.aws_eks_cluster_auth.this.token\n"
                "Each of these blocks has to be rewritten by hand on the child module's outputs.\n")
        replacements = ("write in modularized_config/providers.zn, in place of each reference, the child module's "
                        "output that returns it:\n"
                        "  \u2022 module.cluster.endpoint: module.zarnith_module.endpoint\n"
                        "  \u2022 module.cluster.ca: module.zarnith_module.cluster_ca\n"
                        "  \u2022 data.aws_eks_cluster_auth.this.token: "
                        "module.zarnith_module.aws_eks_cluster_auth_this_token\n")
        outputs = ('output "cluster_ca" {\n  value     = module.cluster.ca\n  sensitive = true\n}\n\n'
                   'output "aws_eks_cluster_auth_this_token" {\n  value     = data.aws_eks_cluster_auth.this.token\n'
                   '  sensitive = true\n}\n')
        self.assertIn(lead + "1. Answer no below, add these outputs to the root configuration (the child module keeps "
                      "them; each is sensitive, as such a value may be a secret) and run zn-migrate modules create "
                      "again:\n\n" + outputs + "\n2. After that run, " + replacements, r.stderr)
        self.assertNotIn("Configure each of these providers through input variables only", r.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.sb.repo, "modularized_config")))

        # 1. The printed outputs, into the root as they stand; the run again.
        self.sb.write("provider_outputs.zn", outputs)
        again = self.create()
        self.assertEqual(again.returncode, 0, again.stdout + again.stderr)
        self.assertIn("Modularization process completed successfully", again.stdout)
        self.assertIn(lead + "After the run, " + replacements, again.stderr)
        # 2. Each reference replaced as named.
        providers = self.read("modularized_config/providers.zn")
        for line in replacements.splitlines()[1:]:
            ref, new = line.strip("  \u2022").split(": ")
            self.assertIn(ref, providers)
            providers = providers.replace(ref, new)
        self.sb.write("modularized_config/providers.zn", providers)
        # The new root calls the child by the name the warning gives, and
        # every output the rewritten block reads is one the child declares
        # and the new root returns.
        self.assertIn('module "zarnith_module" {', self.read("modularized_config/main.zn"))
        child = "".join(self.read(os.path.join("modularized_config/zarnith_modules", f))
                        for f in os.listdir(os.path.join(self.sb.repo, "modularized_config/zarnith_modules"))
                        if f.endswith(".zn"))
        read = re.findall(r"\b(module|data|local)\.([\w-]+)(?:\.([\w-]+))?", providers)
        self.assertEqual(sorted(set(read)), [("module", "zarnith_module", "aws_eks_cluster_auth_this_token"),
                                             ("module", "zarnith_module", "cluster_ca"),
                                             ("module", "zarnith_module", "endpoint")])
        new_outputs = self.read("modularized_config/outputs.zn")
        for _, _, name in read:
            self.assertIn('output "%s" {' % name, child)
            self.assertIn('output "%s" {' % name, new_outputs)

    def test_a_folder_whose_name_ends_in_two_dots_is_named_whole(self):
        self.call("app.zn", "app", "./modules/app")
        self.call("modules/app/main.zn", "lib", "../c..")
        r = self.create()
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        closing = [l for l in r.stderr.splitlines() if l.startswith("Unable to complete")]
        self.assertEqual(len(closing), 1, r.stderr)
        self.assertIn("modules/c.. does not exist or cannot be read.", closing[0])
        self.assertNotIn("c. does", r.stdout + r.stderr)

    def test_a_called_module_that_cannot_be_read(self):
        # The folder would lie inside the working directory: the remedy is to
        # mend the configuration, not to move the module.
        self.call("app.zn", "app", "./modules/app")
        self.call("modules/app/main.zn", "lib", "../lib")
        cases = [
            ("missing", lambda: None),
            ("a dangling link", lambda: (os.makedirs(os.path.join(self.sb.repo, "modules/lib")),
                                         os.symlink("gone.zn", os.path.join(self.sb.repo, "modules/lib/main.zn")))),
        ]
        for title, plant in cases:
            with self.subTest(title):
                plant()
                r = self.create()
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                self.assertIn("Error inspecting the module in modules/lib, called from modules/app/main.zn", r.stderr)
                self.assertIn("Please check the configuration and try again.", r.stdout)
                self.assertNotIn("is located within the current working directory", r.stdout)
                closing = [l for l in r.stderr.splitlines() if l.startswith("Unable to complete")]
                self.assertEqual(len(closing), 1, r.stderr)
                self.assertFalse(closing[0].endswith(".."), closing[0])
                self.assertTrue(closing[0].endswith("."), closing[0])
                self.assertFalse(os.path.exists(os.path.join(self.sb.repo, "modularized_config")))

    def test_linked_files_are_copied_by_content(self):
        common = 'resource "null_resource" "shared" {}\n\noutput "shared_id" {\n  value = null_resource.shared.id\n}\n'
        self.sb.write("shared/common.zn", common)
        os.symlink("shared/common.zn", os.path.join(self.sb.repo, "common.zn"))
        self.call("app.zn", "app", "./modules/app")
        self.sb.write("shared/app.zn", 'output "app" {\n  value = "a"\n}\n')
        os.makedirs(os.path.join(self.sb.repo, "modules/app"))
        os.symlink("../../shared/app.zn", os.path.join(self.sb.repo, "modules/app/main.zn"))
        r = self.create()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        child = os.path.join(self.sb.repo, "modularized_config/zarnith_modules")
        for rel, text in (("common.zn", common), ("modules/app/main.zn", 'output "app" {\n  value = "a"\n}\n')):
            self.assertFalse(os.path.islink(os.path.join(child, rel)), rel)
            self.assertEqual(self.read("modularized_config/zarnith_modules/" + rel), text)
        # The new root re-exports what the child now declares.
        self.assertIn("value = module.zarnith_module.shared_id", self.read("modularized_config/outputs.zn"))

    def test_links_that_cannot_be_copied_are_refused_by_name(self):
        outside = os.path.join(self.sb.root, "outside.zn")
        with open(outside, "w") as f:
            f.write('locals {\n  x = 1\n}\n')
        self.call("app.zn", "app", "./modules/app")
        self.sb.write("modules/app/main.zn", "")
        cases = [
            ("extra.zn", outside, "Failed to copy Zarnith files: extra.zn is a link to %s, outside the working "
                                  "directory" % outside),
            ("modules/app/extra.zn", "../../../../outside.zn",
             "Failed to copy local module directories: modules/app/extra.zn is a link to ../../../../outside.zn, "
             "outside the working directory"),
            ("modules/app/loop", "..",
             "Failed to copy local module directories: modules/app/loop is a link to .., which is not a regular "
             "file"),
        ]
        for rel, target, message in cases:
            with self.subTest(rel):
                link = os.path.join(self.sb.repo, rel)
                os.symlink(target, link)
                before = self.tree()
                r = self.create()
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                self.assertIn(message, r.stderr)
                self.assertEqual(self.tree(), before)
                self.assertFalse(os.path.exists(os.path.join(self.sb.repo, "modularized_config")))
                os.remove(link)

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
