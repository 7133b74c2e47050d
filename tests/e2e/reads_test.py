"""The files a configuration reads by its module's path, as real modules
write them, end to end through `zn-migrate modules create`: each is named
in the warning before the question, the printed configuration file carries
it into the child module, and a read through path.root is named with the
advice to write path.module there."""
import os
import sys
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import harness  # noqa: E402

BINARY = None

CLOUD = ('zarnith {\n  cloud {\n    organization = "acme"\n    workspaces {\n      name = "app"\n    }\n  }\n}\n')
ROOT = ('variable "lambda_source_path" {\n  default = "lambda"\n}\n\n'
        'resource "null_resource" "web" {}\n')
# One read of each form on its own line; the comment after it names the
# file it reads.
READS = ('locals {\n'
         '  dir    = path.module\n'
         '  a      = file("${path.module}/files/my file.txt")\n'                  # 3: files/my file.txt
         '  b      = file("${path.module}/report (1).json")\n'                    # 4: a plain file at the top
         '  c      = templatefile("${path.module}/my templates/x.tpl", {})\n'     # 5: my templates/x.tpl
         '  d      = fileset(path.module, "configs/*.yaml")\n'                    # 6: configs
         '  e      = "${abspath(path.module)}/scripts/run.sh"\n'                  # 7: scripts/run.sh
         '  f      = "${local.dir}/bin/x.sh"\n'                                   # 8: bin/x.sh
         '  g      = join("/", [path.module, "lib", "util.py"])\n'                # 9: lib/util.py
         '  h      = format("python3 %s/tools/gen.py --all", path.module)\n'      # 10: tools/gen.py
         '  lambda = templatefile("${path.root}/templates/x.tpl", {})\n'          # 11: path.root
         '  src    = "${path.root}/${var.lambda_source_path}"\n'                  # 12: path.root
         '}\n\n'
         'data "archive_file" "lambda" {\n'
         '  type        = "zip"\n'
         '  source_dir  = "${path.module}/lambda src"\n'                          # 17: lambda src
         '  output_path = "${path.module}/build/lambda.zip"\n'                    # 18: a build output
         '}\n\n'
         'resource "null_resource" "run" {\n'
         '  provisioner "local-exec" {\n'
         '    command = "docker run -v ${path.module}/src:/app img"\n'            # 23: src
         '  }\n'
         '}\n')
JSON_READS = ('{\n  "locals": {\n'
              '    "j": "${file(\\"${path.module}/json data/a.json\\")}"\n'    # 3: json data/a.json
              '  }\n}\n')
FILES = ["files/my file.txt", "report (1).json", "my templates/x.tpl", "configs/a.yaml", "scripts/run.sh",
         "bin/x.sh", "lib/util.py", "tools/gen.py", "templates/x.tpl", "lambda/index.py", "lambda src/main.py",
         "src/app.py", "json data/a.json"]


def fixture():
    f = harness.default_fixture()
    f["workspaces"] = [{"id": "ws-app", "name": "app", "organization": "acme", "project": "prj-default"}]
    return f


class Reads(unittest.TestCase):
    def setUp(self):
        self.sb = harness.Sandbox(zn_migrate=BINARY, fixture=fixture())
        self.sb.__enter__()
        self.env = {"NO_COLOR": "1"}
        self.sb.tool_scenario({"commands": [{"command": "workspace list", "stdout": ["* app"]}]})
        self.sb.write("zarnith.zn", CLOUD)
        self.sb.write("main.zn", ROOT)
        self.sb.write("reads.zn", READS)
        self.sb.write("more.zn.json", JSON_READS)
        self.sb.write(".zarnith.lock.ozm", "# lock\n")
        for f in FILES:
            self.sb.write(f, "content of %s\n" % f)

    def tearDown(self):
        self.sb.__exit__(None, None, None)

    def create(self, args=(), answers="yes\n"):
        return self.sb.run(["modules", "create"] + list(args), input=answers, env=self.env, timeout=120)

    def read(self, rel):
        with open(os.path.join(self.sb.repo, rel)) as f:
            return f.read()

    def printed_config(self, stderr):
        head = "-config-file=zn-migrate.ozm:\n\n"
        start = stderr.index(head) + len(head)
        return stderr[start:stderr.index("\nWith a configuration file", start)]

    def test_every_form_is_named_and_carried_by_the_printed_file(self):
        r = self.create(answers="no\n")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("We have found the following files that the configuration reads through path.module and that "
                      "will not be copied into modularized_config:\n"
                      "  \u2022 files/my file.txt (read in reads.zn, line 3)\n"
                      "  \u2022 my templates/x.tpl (read in reads.zn, line 5)\n"
                      "  \u2022 configs (read in reads.zn, line 6)\n"
                      "  \u2022 scripts/run.sh (read in reads.zn, line 7)\n"
                      "  \u2022 bin/x.sh (read in reads.zn, line 8)\n"
                      "  \u2022 lib/util.py (read in reads.zn, line 9)\n"
                      "  \u2022 tools/gen.py (read in reads.zn, line 10)\n"
                      "  \u2022 templates/x.tpl (read in reads.zn, line 11)\n"
                      "  \u2022 lambda src (read in reads.zn, line 17)\n"
                      "  \u2022 src (read in reads.zn, line 23)\n"
                      "  \u2022 json data/a.json (read in more.zn.json, line 3)\n", r.stderr)
        self.assertIn("directly in the current working directory, where only the .zn files are copied into "
                      "modularized_config:\n  \u2022 report (1).json (read in reads.zn, line 4)\n", r.stderr)
        # path.root names the new root once the root is the child module.
        self.assertIn("We have found the following references to path.root in the root configuration, which becomes "
                      "the child module modularized_config/zarnith_modules: there path.root names the new root "
                      "modularized_config instead, where no copy of what they read lies:\n"
                      '  \u2022 "${path.root}/templates/x.tpl" (read in reads.zn, line 11)\n'
                      '  \u2022 "${path.root}/${var.lambda_source_path}" (read in reads.zn, line 12)\n'
                      "Write path.module in place of path.root in each: it names the folder of the file that holds "
                      "it, wherever that file is copied.", r.stderr)
        self.assertNotIn("build/lambda.zip", r.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.sb.repo, "modularized_config")))

        # The user follows the advice: path.module where path.root stood.
        self.sb.write("reads.zn", READS.replace("path.root", "path.module"))
        again = self.create(answers="no\n")
        self.assertEqual(again.returncode, 0, again.stdout + again.stderr)
        self.assertNotIn("path.root", again.stderr)
        self.assertIn("  \u2022 templates/x.tpl (read in reads.zn, line 11)\n", again.stderr)
        printed = self.printed_config(again.stderr)
        self.assertIn('additional_directories_to_copy = ["files", "my templates", "configs", "scripts", "bin", '
                      '"lib", "tools", "templates", "lambda src", "src", "json data", "files_2"]', printed)
        # The plain file at the top goes into the new folder the same file
        # carries ("files" is taken), its read with it.
        self.assertIn('make the folder files_2, move each file into it (report (1).json to files_2/report (1).json) '
                      'and change each read named to the new place ("${path.module}/report (1).json" becomes '
                      '"${path.module}/files_2/report (1).json")', again.stderr)
        os.makedirs(os.path.join(self.sb.repo, "files_2"))
        os.rename(os.path.join(self.sb.repo, "report (1).json"), os.path.join(self.sb.repo, "files_2/report (1).json"))
        self.sb.write("reads.zn", self.read("reads.zn").replace('"${path.module}/report (1).json"',
                                                                '"${path.module}/files_2/report (1).json"'))

        # Saved as printed, the file carries every folder into the child.
        self.sb.write("zn-migrate.ozm", printed)
        done = self.create(["-config-file=zn-migrate.ozm"])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("Modularization process completed successfully", done.stdout)
        self.assertNotIn("will not be copied", done.stderr)
        child = "modularized_config/zarnith_modules/"
        for f in FILES:
            if f == "lambda/index.py":
                continue  # a folder a variable names
            moved = "files_2/" + f if f == "report (1).json" else f
            self.assertEqual(self.read(child + moved), "content of %s\n" % f, f)
        self.assertNotIn("report (1).json", done.stderr)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main()
