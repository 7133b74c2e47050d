"""Files that never end: git keeps a symbolic link, so a cloned repository
can hold a link to /dev/zero where a configuration file belongs, and a
FIFO can stand there in a working copy. Every command that reads the file
refuses it at once, naming it: a status of 0 or 1 within seconds, memory
bounded, no crash and no hang."""
import json
import os
import re
import resource
import sys
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import harness  # noqa: E402

BINARY = None
GIT_TOKEN = "ghp_endlessFilesSuiteTokenThatMustNotShow1"
REFUSED = "not a regular file"
CRASH = re.compile(r"Sanitizer|runtime error:|bad_alloc|Panic|Segmentation fault|core dumped")
# Far below what reading /dev/zero takes before it fails, far above a run.
MAX_RSS_KB = 1 << 20
# Well above the slowest of these runs under the sanitizers.
MAX_SECONDS = 45

CLOUD = 'zarnith {\n  cloud {\n    organization = "acme"\n    workspaces {\n      name = "app"\n    }\n  }\n}\n'
# A root that each command takes as it is; each case spoils one file of it.
ROOTS = {
    # prepare: one directory with a back end it migrates, and its values.
    "workspaces": {
        "main.zn": 'zarnith {\n  backend "local" {}\n}\nvariable "region" {}\n',
        "zarnith.znvars": 'region = "eu-west-1"\n',
        "prod.auto.znvars": 'region = "eu-west-2"\n',
        "prepare.ozm": 'projects = [{ dir = ".", workspaces = [{ name = "default",'
                       ' zarnith-vars = ["extra.znvars"] }] }]\n',
        "extra.znvars": 'region = "eu-west-3"\n',
    },
    # modules create and stacks init: a root with resources.
    "resources": {
        "zarnith.zn": CLOUD,
        "main.zn": 'resource "null_resource" "web" {}\n',
        ".zarnith.lock.ozm": "# lock\n",
        "zn-migrate.ozm": 'organization_name = "acme"\nworkspaces = ["app"]\n',
    },
    # stacks prepare: a root that only calls a module.
    "modular": {
        "zarnith.zn": CLOUD,
        "main.zn": 'variable "region" {\n  default = "eu-west-1"\n}\n'
                   'module "net" {\n  source = "./modules/net"\n  region = var.region\n}\n',
        "modules/net/main.zn": 'variable "region" {}\noutput "vpc" {\n  value = "v-1"\n}\n',
        ".zarnith.lock.ozm": 'provider "registry.ulvzarnith.io/quorvane/null" {\n  version     = "3.2.0"\n'
                             '  constraints = "~> 3.0"\n}\n',
        ".zarnith/modules/modules.json": json.dumps(
            {"Modules": [{"Key": "", "Source": "", "Dir": "."},
                         {"Key": "net", "Source": "./modules/net", "Dir": "modules/net"}]}),
        "stack-migrate-config.ozm": 'organization_name = "acme"\nstack_project_name = "infra"\nstack_name = "net"\n'
                                    'workspace_config = {\n  app = { zn_vars_file = ["app.znvars"] }\n}\n',
        "app.znvars": 'region = "eu-west-1"\n',
    },
}

# The commands, with the answers they may ask for.
COMMANDS = {
    "prepare": (["prepare"], "no\nno\n"),
    "prepare -config-file": (["prepare", "-config-file", "prepare.ozm"], "no\nno\n"),
    "stacks init": (["stacks", "init"], ""),
    "stacks prepare": (["stacks", "prepare"], "no\n"),
    "modules create": (["modules", "create"], "yes\n"),
    "modules create -config-file": (["modules", "create", "-config-file", "zn-migrate.ozm"], "yes\n"),
}

# (root, the file that never ends, the commands that read it)
CASES = [
    ("workspaces", "sub.zn", ["prepare"]),
    ("workspaces", "zarnith.znvars", ["prepare"]),
    ("workspaces", "zarnith.znvars.json", ["prepare"]),
    ("workspaces", "prod.auto.znvars", ["prepare"]),
    ("workspaces", "prepare.ozm", ["prepare -config-file"]),
    ("workspaces", "extra.znvars", ["prepare -config-file"]),
    ("resources", "sub.zn", ["stacks init", "modules create"]),
    ("resources", "sub.zn.json", ["modules create"]),
    ("resources", "zn-migrate.ozm", ["modules create -config-file"]),
    ("modular", "sub.zn", ["stacks prepare"]),
    ("modular", "sub.zn.json", ["stacks prepare"]),
    ("modular", "stack-migrate-config.ozm", ["stacks prepare"]),
    ("modular", ".zarnith.lock.ozm", ["stacks prepare"]),
    ("modular", ".zarnith/modules/modules.json", ["stacks prepare"]),
    ("modular", "modules/net/main.zn", ["stacks prepare"]),
    ("modular", "app.znvars", ["stacks prepare"]),
]

# What stands in the file's place: committed, as a cloned repository has
# it, or made in the working copy (git keeps no FIFO).
SHAPES = {
    "a link to /dev/zero": lambda path: os.symlink("/dev/zero", path),
    "a FIFO": os.mkfifo,
}


def unwrapped(text):
    """The text without white space, each table row on one line with the
    parts of its cells joined across the lines that wrap them."""
    lines, row = [], None
    for line in text.splitlines() + [""]:
        if line.startswith("\u2502"):
            cells = line.split("\u2502")[1:-1]
            row = cells if row is None else [a + b for a, b in zip(row, cells)]
            continue
        if row is not None:
            lines.append("".join(row))
            row = None
        lines.append(line)
    return "\n".join("".join(line.split()) for line in lines)


def fixture():
    f = harness.default_fixture()
    f["github"]["tokens"] = [GIT_TOKEN]
    state = {"version": 4, "serial": 1, "outputs": {"vpc": {"type": "string", "value": "v-1"}}}
    f["workspaces"] = [{"id": "ws-app", "name": "app", "organization": "acme", "project": "prj-default",
                        "state": state}]
    return f


FIGURES = {"runs": 0, "slowest": 0.0}


class EndlessFiles(unittest.TestCase):
    @classmethod
    def tearDownClass(cls):
        print("\nruns: %d, the slowest %.1f s, the largest child %d MB"
              % (FIGURES["runs"], FIGURES["slowest"], resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss >> 10),
              file=sys.stderr)

    def lay(self, sb, files):
        for rel, content in files.items():
            path = os.path.join(sb.repo, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if os.path.lexists(path):
                os.remove(path)
            if callable(content):
                content(path)
                continue
            with open(path, "w") as f:
                f.write(content)

    def test_every_reader_refuses_a_file_that_never_ends(self):
        for root, rel, commands in CASES:
            for shape, make in SHAPES.items():
                for command in commands:
                    with self.subTest(file=rel, shape=shape, command=command):
                        self.run_one(root, rel, make, command)

    def run_one(self, root, rel, make, command):
        args, answers = COMMANDS[command]
        with harness.Sandbox(zn_migrate=BINARY, fixture=fixture()) as sb:
            sb.tool_scenario({"version": "1.13.2",
                              "commands": [{"command": "workspace list", "stdout": ["* default"]}]})
            self.lay(sb, ROOTS[root])
            self.lay(sb, {rel: make})
            sb.commit("configuration")
            t0 = time.monotonic()
            r = sb.run(args, input=answers, timeout=MAX_SECONDS,
                       env={"NO_COLOR": "1", "ZN_GIT_PAT_TOKEN": GIT_TOKEN, "COLUMNS": "400"})
            took = time.monotonic() - t0
            FIGURES["runs"] += 1
            FIGURES["slowest"] = max(FIGURES["slowest"], took)
            shown = r.stdout + r.stderr
            self.assertIsNone(CRASH.search(shown), shown[-3000:])
            self.assertIn(r.returncode, (0, 1), shown[-3000:])
            # The file is named with the reason, whichever reader met it
            # (prepare's table of failed directories wraps long details).
            self.assertRegex(unwrapped(shown), re.escape(os.path.basename(rel)) + r"[^\n]*"
                             + "".join(REFUSED.split()), shown[-3000:])
            self.assertLess(took, MAX_SECONDS)
            self.assertLess(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, MAX_RSS_KB)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
