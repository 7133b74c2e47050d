"""Input that is not what it should be, through every command that reads it:
configuration with a syntax error, 100,000-deep nesting, binary files where
configuration belongs, a credentials file that is not JSON, configuration
files whose attributes all have the wrong type. Each run ends with a
diagnostic and status 1: no crash, no sanitizer report, no stack overflow,
and nothing written."""
import json
import os
import re
import sys
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import harness  # noqa: E402

BINARY = None
GIT_TOKEN = "ghp_badInputSuiteTokenThatMustNeverShow001"
DEEP = 100000
CREDENTIALS = "~/.zarnith.d/credentials.znrc.json"

# A root that every command accepts as it is; each input then spoils one file.
GOOD = {
    "zarnith.zn": 'zarnith {\n  cloud {\n    organization = "acme"\n    workspaces {\n      name = "app"\n'
                  '    }\n  }\n}\n',
    "main.zn": 'resource "null_resource" "web" {}\n',
    ".zarnith.lock.ozm": "# lock\n",
    ".zarnith/modules/modules.json": json.dumps({"Modules": [{"Key": "", "Source": "", "Dir": "."}]}),
    "stack-migrate-config.ozm": 'organization_name = "acme"\nstack_project_name = "infra"\nstack_name = "web"\n'
                                'workspace_config = {\n  app = {}\n}\n',
    "zn-migrate.ozm": 'organization_name = "acme"\nworkspaces = ["app"]\n',
    "prepare.ozm": 'skip-dir = []\n',
}

# The commands, with the answers they may ask for.
READERS = {
    "prepare": (["prepare"], "no\nno\n"),
    "prepare -config-file": (["prepare", "-config-file", "prepare.ozm"], "no\nno\n"),
    "stacks init": (["stacks", "init"], ""),
    "stacks prepare": (["stacks", "prepare"], "no\n"),
    "stacks delete": (["stacks", "delete", "-stackID", "st-1"], ""),
    "modules create": (["modules", "create"], "yes\n"),
    "modules create -config-file": (["modules", "create", "-config-file", "zn-migrate.ozm"], "yes\n"),
}

NOISE = bytes(range(256)) * 16 + b"\0\xff\xfe"
DEEP_BRACKETS = "locals {\n  x = " + "[" * DEEP + "]" * DEEP + "\n}\n"
DEEP_BLOCKS = "a {\n" * DEEP + "}\n" * DEEP
DEEP_TEMPLATE = 'locals {\n  x = "' + '${"' * DEEP + "a" + '"}' * DEEP + '"\n}\n'
DEEP_JSON = '{"locals": {"x": ' + "[" * DEEP + "]" * DEEP + "}}"
DEEP_OBJECTS = "{a = " * DEEP + "1" + "}" * DEEP

SYNTAX = "Invalid expression"
TOO_DEEP = "Too deeply nested"
BAD_CHAR = "Invalid character"
# prepare shows the directory's diagnostics in its table and ends with this.
PREPARE_HAS_ERRORS = "No migration config will be generated for the following 1 directories as they have errors."
NOT_JSON = "valid JSON"
NOT_REGULAR = ".zarnith.d/credentials.znrc.json: not a regular file"
WRONG_TYPE = "Inappropriate value for attribute"

# (title, files laid over the good root (bytes or text; "~/" is the home
# directory), [(reader, what its diagnostic must say)])
INPUTS = [
    ("syntax error", {"main.zn": 'resource "null_resource" "web" {\n  count = \n}\n'},
     [("prepare", PREPARE_HAS_ERRORS), ("stacks init", SYNTAX), ("stacks prepare", SYNTAX),
      ("modules create", SYNTAX)]),
    ("100,000-deep brackets", {"main.zn": DEEP_BRACKETS},
     [("prepare", PREPARE_HAS_ERRORS), ("stacks init", TOO_DEEP), ("stacks prepare", TOO_DEEP),
      ("modules create", TOO_DEEP)]),
    # The commands read configuration through one parser: the other shapes
    # of nesting go through two of them.
    ("100,000-deep blocks", {"main.zn": DEEP_BLOCKS}, [("stacks init", TOO_DEEP), ("modules create", TOO_DEEP)]),
    ("100,000-deep template", {"main.zn": DEEP_TEMPLATE}, [("prepare", PREPARE_HAS_ERRORS), ("stacks init", TOO_DEEP)]),
    ("100,000-deep JSON configuration", {"main.zn.json": DEEP_JSON},
     [("stacks prepare", "Nesting too deep"), ("modules create", "Nesting too deep")]),
    ("binary main.zn", {"main.zn": NOISE},
     [("prepare", PREPARE_HAS_ERRORS), ("stacks init", BAD_CHAR), ("stacks prepare", BAD_CHAR),
      ("modules create", BAD_CHAR)]),
    ("binary file named .zn", {".zn": NOISE},
     [("stacks init", BAD_CHAR), ("stacks prepare", BAD_CHAR)]),
    ("credentials not JSON", {CREDENTIALS: 'credentials "app.ulvzarnith.io" {\n  token = "tok-sandbox-user"\n}\n'},
     [("prepare", NOT_JSON), ("stacks delete", NOT_JSON), ("stacks prepare", NOT_JSON),
      ("modules create -config-file", NOT_JSON)]),
    # One reader of the credentials file serves every command.
    ("credentials binary", {CREDENTIALS: NOISE}, [("stacks delete", NOT_JSON)]),
    # Not a regular file: refused at once, never waited on or read without end.
    ("credentials a FIFO", {CREDENTIALS: os.mkfifo},
     [("prepare", NOT_REGULAR), ("stacks delete", NOT_REGULAR), ("stacks prepare", NOT_REGULAR),
      ("modules create -config-file", NOT_REGULAR)]),
    ("credentials a link to /dev/zero", {CREDENTIALS: lambda path: os.symlink("/dev/zero", path)},
     [("prepare", NOT_REGULAR), ("stacks delete", NOT_REGULAR)]),
    ("credentials of megabytes", {CREDENTIALS: '{"credentials": {}, "pad": "' + "x" * (2 << 20) + '"}'},
     [("stacks delete", "file too large")]),
    ("credentials 100,000-deep", {CREDENTIALS: '{"credentials": ' + "[" * DEEP + "]" * DEEP + "}"},
     [("prepare", NOT_JSON), ("stacks delete", NOT_JSON)]),
    ("stack configuration: every attribute of the wrong type",
     {"stack-migrate-config.ozm": 'organization_name = ["acme"]\nstack_project_name = { a = 1 }\n'
                                  'stack_name = ["web"]\nworkspace_config = "app"\n'},
     [("stacks prepare", WRONG_TYPE)]),
    ("stack configuration: every deployment attribute of the wrong type",
     {"stack-migrate-config.ozm": 'organization_name = "acme"\nstack_project_name = "infra"\nstack_name = "web"\n'
                                  'workspace_config = {\n  app = { deployment_name = ["d"], zn_vars_file = { a = 1 },'
                                  ' env_vars = ["ZN_VAR_x"] }\n  other = "dev"\n}\n'},
     [("stacks prepare", WRONG_TYPE)]),
    ("stack configuration 100,000-deep", {"stack-migrate-config.ozm": "workspace_config = " + DEEP_OBJECTS + "\n"},
     [("stacks prepare", TOO_DEEP)]),
    ("stack configuration binary", {"stack-migrate-config.ozm": NOISE}, [("stacks prepare", BAD_CHAR)]),
    ("prepare configuration: every attribute of the wrong type",
     {"prepare.ozm": 'skip-dir = { a = 1 }\nprojects = "app"\n'}, [("prepare -config-file", WRONG_TYPE)]),
    ("prepare configuration: every project attribute of the wrong type",
     {"prepare.ozm": 'projects = [{ dir = ["."], workspaces = [{ name = ["dev"], env-vars = ["x"],'
                     ' zarnith-vars = { a = 1 } }] }]\n'}, [("prepare -config-file", WRONG_TYPE)]),
    ("prepare configuration 100,000-deep", {"prepare.ozm": "skip-dir = " + "[" * DEEP + "]" * DEEP + "\n"},
     [("prepare -config-file", TOO_DEEP)]),
    ("prepare configuration binary", {"prepare.ozm": NOISE}, [("prepare -config-file", BAD_CHAR)]),
    ("modules configuration: every attribute of the wrong type",
     {"zn-migrate.ozm": 'organization_name = ["acme"]\nworkspaces = "app"\nadditional_directories_to_copy = 3\n'},
     [("modules create -config-file", "Unsuitable value")]),
    ("modules configuration 100,000-deep", {"zn-migrate.ozm": "workspaces = " + DEEP_OBJECTS + "\n"},
     [("modules create -config-file", TOO_DEEP)]),
]

# Outputs a run may make; none may be there after a refused run.
OUTPUTS = ("_ulv-migrate-configs", "_stacks_generated", "stacks_migration_infra", "modularized_config",
           "stack-migrate-config.ozm.bak")
CRASH = re.compile(r"Sanitizer|runtime error:|stack-overflow|Segmentation fault|core dumped")

FIGURES = {"scenarios": 0}


def fixture():
    f = harness.default_fixture()
    f["github"]["tokens"] = [GIT_TOKEN]
    f["workspaces"] = [{"id": "ws-app", "name": "app", "organization": "acme", "project": "prj-default",
                        "state": {"version": 4, "serial": 1, "outputs": {}}}]
    f["stacks"] = [{"id": "st-1", "name": "net", "organization": "acme", "project": "prj-default"}]
    return f


class BadInput(unittest.TestCase):
    @classmethod
    def tearDownClass(cls):
        print("\nbad-input scenarios: %d, the slowest %.1f s" % (FIGURES["scenarios"], FIGURES.get("slowest", 0)),
              file=sys.stderr)

    def lay(self, sb, files):
        for rel, content in files.items():
            if rel.startswith("~/"):
                path = os.path.join(sb.home, rel[2:])
            else:
                path = os.path.join(sb.repo, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if os.path.lexists(path):
                os.remove(path)
            if callable(content):  # what is no file's content: a FIFO, a link
                content(path)
                continue
            with open(path, "wb") as f:
                f.write(content if isinstance(content, bytes) else content.encode())

    def test_every_reader_gives_a_diagnostic_and_status_1(self):
        for title, files, readers in INPUTS:
            for reader, diagnostic in readers:
                with self.subTest(input=title, command=reader):
                    self.run_one(files, reader, diagnostic)

    def run_one(self, files, reader, diagnostic):
        args, answers = READERS[reader]
        with harness.Sandbox(zn_migrate=BINARY, fixture=fixture()) as sb:
            sb.tool_scenario({"version": "1.13.2",
                              "commands": [{"command": "workspace list", "stdout": ["* app"]}]})
            self.lay(sb, GOOD)
            self.lay(sb, files)
            sb.commit("configuration")
            before = sb.snapshot()
            t0 = time.monotonic()
            r = sb.run(args, input=answers, timeout=120,
                       env={"NO_COLOR": "1", "ZN_GIT_PAT_TOKEN": GIT_TOKEN, "ZN_MIGRATE_ENABLE_LOG": "true",
                            "ZN_MIGRATE_LOG_LEVEL": "trace"})
            FIGURES["scenarios"] += 1
            FIGURES["slowest"] = max(FIGURES.get("slowest", 0), time.monotonic() - t0)
            shown = r.stdout + r.stderr
            self.assertIsNone(CRASH.search(r.stderr), r.stderr[-3000:])
            self.assertEqual(r.returncode, 1, shown[-3000:])
            self.assertIn(diagnostic, shown)
            for name in OUTPUTS:
                self.assertFalse(os.path.exists(os.path.join(sb.repo, name)), name)
            self.assertEqual(sb.git("status", "--porcelain", "--untracked-files=all"), "")
            self.assertEqual(sb.audit(before, outputs=[r.stdout, r.stderr]), [])


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
