#!/usr/bin/env python3
"""The sample migration that `scripts/demo` shows.

    demo.py path/to/zn-migrate

In a sandbox under the system's temporary folder (see harness.py): a sample
repository of several configuration directories with a bare remote, the
service emulator and the stand-in tool. It runs `zn-migrate prepare` with
scripted answers, then `zn-migrate execute`, whose apply (the stand-in's)
creates on the emulator what the generated `variables.zn` describes, and
shows what the emulator then holds.

Then the stack migration of a sample root configuration whose cloud block
names two workspaces the service holds with state: `modules create` turns
it into a module and a root that calls it, and in that root `stacks init`,
`stacks prepare` (through the configuration file that init wrote, with the
project and stack names filled in) and `stacks execute`, whose apply creates
on the emulator what the generated `stacks_migration_infra` describes: the
project, the stack and the variable sets applied to it.

At the end it audits what the runs left behind (harness.Sandbox.audit): no
token in any file, log or output, nothing anyone may write, nothing changed
outside the repository, the stack's modularized root and the log folder.
The sandbox is left for a look; the emulator is stopped on every way out.
Status 0 when both migrations went through and the audit found nothing.
"""

import json
import os
import re
import signal
import sys
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # leave no cache files in the source tree

import harness  # noqa: E402

ORG = "acme"
OWNER, REPO = "acme-labs", "sample-infra"
GIT_TOKEN = "ghp_demoCodeHostingTokenNeverShown000001"
CONFIGS = "_ulv-migrate-configs"
BACKEND = 'zarnith {\n  backend "s3" {\n    bucket = "acme-state"\n    key    = "%s.znstate"\n  }\n}\n'

# The sample repository: directory -> files. "docs/example" has no back end
# and is skipped; "app" has two workspaces of its own.
SAMPLE = {
    "network": {
        "main.zn": BACKEND % "network" + 'variable "region" {\n  default = "eu-west-1"\n}\n'
                   'variable "cidr" {}\n',
        "zarnith.znvars": 'cidr = "10.20.0.0/16"\n',
    },
    "app": {
        "main.zn": BACKEND % "app" + 'variable "image_tag" {}\n'
                   'variable "db_password" {\n  sensitive = true\n}\n',
        "zarnith.znvars": 'image_tag = "v1.4.2"\ndb_password = "demo-only-password"\n',
    },
    "docs/example": {
        "main.zn": 'resource "null" "example" {}\n',
    },
}
WORKSPACES = {"app": ["* dev", "  prod"]}
# CLI-driven workspaces rather than VCS-driven ones; the migration branch,
# pushed; no pull request (the emulator's code host takes none).
PREPARE_ANSWERS = "no\nyes\nno\n"

# The stack migration's sample: one root configuration beside the
# repository, its cloud block selecting the workspaces tagged "web", which
# the service holds with state.
STACK_ROOT = "web-platform"
MODULARIZED = "modularized_config"
STACK_PROJECT, STACK_NAME = "web-stacks", "web"
STACK_CONFIG = "stack-migrate-config.ozm"
INFRA = "stacks_migration_infra"
STACK_WORKSPACES = ["web-dev", "web-prod"]
STACKS_TOOL_VERSION = "1.13.2"  # the stack commands need a recent tool
STACK_SAMPLE = {
    "zarnith.zn": 'zarnith {\n  cloud {\n    organization = "%s"\n    workspaces {\n      tags = ["web"]\n'
                  '    }\n  }\n}\n' % ORG,
    "main.zn": 'variable "region" {\n  default = "eu-west-1"\n}\n\n'
               'variable "db_password" {\n  type      = string\n  sensitive = true\n}\n\n'
               'resource "null_resource" "web" {\n  triggers = {\n    region = var.region\n  }\n}\n\n'
               'output "web_id" {\n  value = null_resource.web.id\n}\n',
    ".zarnith.lock.ozm": 'provider "registry.ulvzarnith.io/quorvane/null" {\n  version     = "3.2.0"\n'
                         '  constraints = "~> 3.0"\n}\n',
}
# What `zarnith init` leaves in the modularized root: the module call's
# directory and the providers' lock.
MODULES_JSON = {"Modules": [{"Key": "", "Source": "", "Dir": "."},
                            {"Key": "zarnith_module", "Source": "./zarnith_modules", "Dir": "zarnith_modules"}]}
# Yes to going on with the modularization, and yes to keeping the
# sensitive values in variable sets.
MODULES_ANSWERS = "yes\n"
STACKS_PREPARE_ANSWERS = "yes\n"


def fixture():
    f = harness.default_fixture(owner=OWNER, repo=REPO)
    f["github"]["tokens"] = [GIT_TOKEN]
    for name in STACK_WORKSPACES:
        state = {"version": 4, "serial": 3, "lineage": "l-" + name,
                 "outputs": {"web_id": {"type": "string", "value": "web-%s-1" % name}}}
        f.setdefault("workspaces", []).append({
            "id": "ws-" + name, "name": name, "organization": ORG, "project": "prj-default",
            "attributes": {"tag-names": ["web"]}, "state": state})
    return f


# -- reading the generated variables file

def parse_migration_directories(text):
    """The default of `migration_directories` in variables.zn as nested dicts.

    The file is this program's own writer output: one attribute a line,
    objects opened by "name = {" and closed by "}". A value that is not
    plain JSON (an expression, a heredoc) is kept as its text.
    """
    start = re.search(r'^variable "migration_directories" \{$', text, re.M)
    if not start:
        raise ValueError("variables.zn has no migration_directories")
    root, stack, heredoc = {}, [], None
    for line in text[start.end():].splitlines():
        s = line.strip()
        if heredoc:
            if s == heredoc:
                heredoc = None
            continue
        m = re.match(r'^(\S+)\s*=\s*<<-?(\w+)$', s)
        if m:
            heredoc = m.group(2)
            continue
        if s == "default = {" and not stack:
            stack.append(root)
            continue
        if not stack:
            if s == "}":
                break
            continue
        if s == "}":
            stack.pop()
            if not stack:
                break
            continue
        m = re.match(r'^("?[^"=\s]+"?)\s*=\s*(.*)$', s)
        if not m:
            continue
        key, value = m.group(1).strip('"'), m.group(2)
        if value == "{":
            stack[-1][key] = {}
            stack.append(stack[-1][key])
            continue
        try:
            stack[-1][key] = json.loads(value)
        except ValueError:
            stack[-1][key] = value
    return root


def skipped_directories(text):
    """The default of `skipped_zn_dirs` in variables.zn."""
    m = re.search(r'^variable "skipped_zn_dirs" \{\n(?:.*\n)*?\s*default\s*=\s*(\[.*\])$', text, re.M)
    return json.loads(m.group(1)) if m else []


# -- the apply of the stand-in tool

def var_value(value):
    """A variable's value as the service holds it, and whether it is code."""
    if isinstance(value, str):
        return value, False
    return json.dumps(value), True


def apply_rule(dirs, skipped):
    """What the stand-in's apply sends and prints for the directories."""
    requests, plan = [], []
    names, urls, counts = [], {}, {}
    for key, d in sorted(dirs.items()):
        project = d.get("project_name", key)
        pkey = "prj_%d" % len(names)
        names.append(project)
        requests.append({"method": "POST", "path": "organizations/%s/projects" % ORG, "save": pkey,
                         "body": {"data": {"type": "projects", "attributes": {"name": project}}}})
        plan.append(("zne_project", project))
        urls[project] = {"workspaces_url": []}
        counts[project] = {"count_variables_migrated": 0}
        for _, ws in sorted((d.get("workspace_map") or {}).items()):
            name = ws["znc_workspace_name"]
            wkey = "ws_%s" % name
            requests.append({"method": "POST", "path": "organizations/%s/workspaces" % ORG, "save": wkey,
                             "body": {"data": {"type": "workspaces",
                                               "attributes": {"name": name, "tag-names": d.get("tags", [])},
                                               "relationships": {"project": {"data": {
                                                   "type": "projects", "id": "${%s}" % pkey}}}}}})
            plan.append(("zne_workspace", name))
            urls[project]["workspaces_url"].append(
                "https://%s/app/%s/workspaces/%s" % (harness.SERVICE_HOST, ORG, name))
            for _, v in sorted((ws.get("variables_map") or {}).items()):
                value, code = var_value(v.get("value"))
                requests.append({"method": "POST", "path": "workspaces/${%s}/vars" % wkey,
                                 "body": {"data": {"type": "vars", "attributes": {
                                     "key": v["name"], "value": value, "category": "zarnith",
                                     "ozm": code, "sensitive": bool(v.get("sensitive"))}}}})
                plan.append(("zne_variable", "%s.%s" % (name, v["name"])))
                counts[project]["count_variables_migrated"] += 1
    outputs = {
        "list_of_new_project_ids": {"value": ["${prj_%d}" % i for i in range(len(names))]},
        "list_of_new_project_names": {"value": names},
        "workspace_urls": {"value": urls},
        "workspace_ids": {"value": {}},
        "count_dir_skipped": {"value": len(skipped)},
        "count_variables_migrated": {"value": counts},
        "migration_pr_link": {"value": []},
    }
    return requests, plan, outputs


def planned(kind, key, action="create"):
    return {"type": "planned_change", "@level": "info", "@message": "%s.%s: Plan to %s" % (kind, key, action),
            "change": {"action": action, "resource": {"resource_type": kind, "resource_key": key}}}


def state_file(dirs):
    """The state the apply leaves: the variables it created, values in clear."""
    instances = []
    for _, d in sorted(dirs.items()):
        for _, ws in sorted((d.get("workspace_map") or {}).items()):
            for _, v in sorted((ws.get("variables_map") or {}).items()):
                instances.append({"index_key": "%s.%s" % (ws["znc_workspace_name"], v["name"]),
                                  "attributes": {"key": v["name"], "value": var_value(v.get("value"))[0],
                                                 "sensitive": bool(v.get("sensitive"))},
                                  "sensitive_attributes": []})
    return {"version": 4, "serial": 1, "outputs": {}, "resources": [
        {"mode": "managed", "type": "zne_variable", "name": "variables", "instances": instances}]}


# -- reading the generated stack migration infrastructure

def infra_variables(text):
    """The defaults of stacks_migration_infra/variables.zn: name -> text or dict.

    The file is this program's own writer output: `variable "name" {`, one
    `default = ...` line, or `default = {` with one `key = "value"` a line.
    """
    values, name, mapping = {}, None, None
    for line in text.splitlines():
        s = line.strip()
        m = re.match(r'^variable "([^"]+)" \{$', s)
        if m:
            name = m.group(1)
            continue
        if mapping is not None:
            if s == "}":
                values[name], mapping = mapping, None
                continue
            m = re.match(r'^("(?:[^"\\]|\\.)*"|[^\s=]+)\s*=\s*(".*")$', s)
            if m:
                key = m.group(1)
                mapping[json.loads(key) if key.startswith('"') else key] = json.loads(m.group(2))
            continue
        if name and s == "default = {":
            mapping = {}
            continue
        m = re.match(r'^default\s*=\s*(.*)$', s)
        if name and m:
            values[name] = json.loads(m.group(1))
    return values


def infra_links(main):
    """The variable sets that main.zn applies to the stack, in file order."""
    return re.findall(r'^resource "zne_stack_variable_set" "([^"]+)" \{\n\s*variable_set_id\s*=\s*"([^"]+)"',
                      main, re.M)


def infra_import(main):
    """The identifier of the existing project main.zn imports, or None."""
    m = re.search(r'^import \{\n\s*to\s*=\s*zne_project\.stack_project\n\s*id\s*=\s*"([^"]+)"', main, re.M)
    return m.group(1) if m else None


def infra_outputs(text):
    """The outputs of output.zn: name -> the value's template text."""
    return dict(re.findall(r'^output "([^"]+)" \{\n\s*value\s*=\s*"(.*)"\n\}', text, re.M))


def stack_apply_rule(variables, main, outputs):
    """What the stand-in's apply sends and prints for the infrastructure.

    Only what the service is told about: the project (unless imported), the
    stack and each variable set's link to it. The migration resource's own
    work (moving each workspace's state into its deployment) is the real
    tool's provider's and is not played on the emulator.
    """
    org = variables["organization_name"]
    requests, plan = [], []
    existing = infra_import(main)
    if existing:
        project = existing
        plan.append(("zne_project", "stack_project", "import"))
    else:
        project = "${prj}"
        requests.append({"method": "POST", "path": "organizations/%s/projects" % org, "save": "prj",
                         "body": {"data": {"type": "projects", "attributes": {"name": variables["project_name"]}}}})
        plan.append(("zne_project", "stack_project", "create"))
    requests.append({"method": "POST", "path": "organizations/%s/stacks" % org, "save": "stack",
                     "body": {"data": {"type": "stacks",
                                       "attributes": {"name": variables["stack_name"], "migration": True},
                                       "relationships": {"project": {"data": {"type": "projects", "id": project}}}}}})
    plan.append(("zne_stack", "stack", "create"))
    for label, varset in infra_links(main):
        requests.append({"method": "POST", "path": "varsets/%s/relationships/stacks" % varset,
                         "body": {"data": [{"type": "stacks", "id": "${stack}"}]}})
        plan.append(("zne_stack_variable_set", label, "create"))
    plan.append(("znmigrate_stack_migration", "stack_migration", "create"))

    def value(template):
        return (template.replace("${var.organization_name}", org)
                .replace("${zne_project.stack_project.id}", project)
                .replace("${zne_stack.stack.id}", "${stack}"))
    values = {name: {"value": value(t), "type": "string", "sensitive": False} for name, t in sorted(outputs.items())}
    state = {"version": 4, "serial": 1, "outputs": {n: {"value": v["value"], "type": "string"}
                                                    for n, v in values.items()}, "resources": [
        {"mode": "managed", "type": kind, "name": name, "instances": [{"attributes": {}}]}
        for kind, name, _ in plan]}
    added = sum(1 for _, _, action in plan if action == "create")
    imported = len(plan) - added
    summary = "Apply complete! Resources: %s%d added, 0 changed, 0 destroyed." % (
        "%d imported, " % imported if imported else "", added)
    return {"version": STACKS_TOOL_VERSION, "commands": [
        {"command": "plan", "dir": INFRA, "exit": 2,
         "stdout": [planned(k, n, a) for k, n, a in plan]},
        {"command": "apply", "dir": INFRA, "requests": requests, "files": {"zarnith.znstate": state},
         "stdout": [{"type": "change_summary", "@level": "info", "@message": summary},
                    {"type": "outputs", "@level": "info", "@message": "Outputs: %d" % len(values),
                     "outputs": values}]}]}


# -- the run

class Demo:
    def __init__(self, binary, out):
        self.out = out
        self.failed = []
        self.sb = harness.Sandbox(zn_migrate=binary, fixture=fixture(), owner=OWNER, repo=REPO, keep=True)
        self.env = {"ZN_GIT_PAT_TOKEN": GIT_TOKEN, "NO_COLOR": "1"}
        self.secrets = (self.sb.token, GIT_TOKEN)
        self.stack_root = self.modularized = None  # set when the stack sample is made
        self.outputs = []  # what the runs printed, for the audit at the end

    def say(self, text=""):
        self.out.write(text + "\n")
        self.out.flush()

    def heading(self, text):
        self.say("\n==> " + text)

    def show(self, text):
        # The program never prints a token; should one slip through, the
        # demo hides it and fails.
        for secret in self.secrets:
            if secret in text:
                self.failed.append("a token appeared in the output")
                text = text.replace(secret, "<token>")
        if text:
            self.out.write(text if text.endswith("\n") else text + "\n")
            self.out.flush()

    def zn(self, args, answers="", cwd=None):
        self.say("$ zn-migrate " + " ".join(args))
        r = self.sb.run(args, input=answers, env=self.env, timeout=300, cwd=cwd)
        self.outputs += [r.stdout, r.stderr]
        self.show(r.stdout)
        self.show(r.stderr)
        if r.returncode != 0:
            self.failed.append("zn-migrate %s ended with status %d" % (" ".join(args), r.returncode))
        return r

    def make_sample(self):
        self.heading("A sample repository in " + self.sb.repo)
        for d, files in SAMPLE.items():
            for name, text in files.items():
                self.sb.write(os.path.join(d, name), text)
        self.sb.commit("Zarnith configuration")
        self.sb.git("push", "-q", "origin", "main")
        for d in sorted(SAMPLE):
            self.say("  %s/  (%s)" % (d, ", ".join(sorted(SAMPLE[d]))))
        self.say("  remote origin: " + self.sb.remote)
        self.sb.tool_scenario({"commands": [
            {"command": "workspace list", "dir": os.path.basename(d), "stdout": ws}
            for d, ws in WORKSPACES.items()]})

    def prepare(self):
        self.heading("prepare: examine the directories and write the migration configuration")
        return self.zn(["prepare"], PREPARE_ANSWERS).returncode == 0

    def execute(self):
        path = os.path.join(self.sb.repo, CONFIGS, "variables.zn")
        with open(path) as f:
            text = f.read()
        dirs = parse_migration_directories(text)
        requests, plan, outputs = apply_rule(dirs, skipped_directories(text))
        self.sb.tool_scenario({"commands": [
            {"command": "plan", "exit": 2, "stdout": [planned(k, n) for k, n in plan]},
            {"command": "apply", "requests": requests, "files": {"zarnith.znstate": state_file(dirs)},
             "stdout": [{"type": "change_summary", "@level": "info",
                         "@message": "Apply complete! Resources: %d added, 0 changed, 0 destroyed." % len(plan)},
                        {"type": "outputs", "@level": "info", "@message": "Outputs: 7", "outputs": outputs}]}]})
        self.heading("execute: apply the migration configuration to the service")
        return self.zn(["execute"]).returncode == 0

    def held(self):
        """What the emulator holds, read back through its control port."""
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with opener.open(self.sb.emu.proxy_url + "/_control/store", timeout=30) as r:
            return json.load(r)

    def show_service(self):
        self.heading("What the service (the local emulator) now holds")
        store = self.held()
        projects = {p["id"]: p["name"] for p in store["projects"]}
        for pid, name in sorted(projects.items(), key=lambda p: p[1]):
            self.say("project %s (%s)" % (name, pid))
            for w in (w for w in store["workspaces"] if w.get("project") == pid):
                tags = (w.get("attributes") or {}).get("tag-names") or []
                self.say("  workspace %s (%s)%s" % (w["name"], w["id"], "  tags: " + ", ".join(tags) if tags else ""))
                for v in w.get("vars", []):
                    value = "(sensitive)" if v["sensitive"] else v["value"]
                    self.say("    variable %s = %s" % (v["key"], value))
        made = [w for w in store["workspaces"] if w.get("vars") is not None]
        if not made:
            self.failed.append("the emulator holds no migrated workspace")

    # -- the stack migration

    def list_files(self, top):
        """The files below `top`, one a line, relative to it."""
        found = []
        for d, dirs, files in os.walk(top):
            dirs.sort()
            found += [os.path.relpath(os.path.join(d, f), top) for f in sorted(files)]
        self.show("".join("  %s\n" % f for f in found))

    def show_file(self, path, title):
        with open(path) as f:
            text = f.read()
        self.say("--- %s" % title)
        self.show(text)

    def make_stack_sample(self):
        self.stack_root = os.path.join(os.path.dirname(self.sb.repo), STACK_ROOT)
        self.modularized = os.path.join(self.stack_root, MODULARIZED)
        self.heading("A sample root configuration for the stack migration in " + self.stack_root)
        for name, text in STACK_SAMPLE.items():
            path = os.path.join(self.stack_root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        self.show_file(os.path.join(self.stack_root, "main.zn"), "main.zn")
        self.say("  its cloud block selects the workspaces tagged \"web\", which the service holds with state: "
                 + ", ".join(STACK_WORKSPACES))

    def stack_migration(self):
        lines = ["* " + STACK_WORKSPACES[0]] + ["  " + w for w in STACK_WORKSPACES[1:]]
        self.sb.tool_scenario({"version": STACKS_TOOL_VERSION, "commands": [
            {"command": "workspace list", "stdout": lines},
            {"command": "init", "dir": MODULARIZED, "default_output": True,
             "files": {".zarnith/modules/modules.json": MODULES_JSON,
                       ".zarnith.lock.ozm": STACK_SAMPLE[".zarnith.lock.ozm"]}}]})
        for step in (self.modules_create, self.tool_init, self.stacks_init, self.stacks_prepare,
                     self.stacks_execute):
            if not step():
                return
        self.show_stack_service()

    def modules_create(self):
        self.heading("modules create: turn the root into a module and a root that calls it")
        if self.zn(["modules", "create"], MODULES_ANSWERS, cwd=self.stack_root).returncode != 0:
            return False
        self.say("%s/:" % MODULARIZED)
        self.list_files(self.modularized)
        self.show_file(os.path.join(self.modularized, "main.zn"), MODULARIZED + "/main.zn")
        return True

    def tool_init(self):
        self.heading("zarnith init in %s (the stand-in tool)" % MODULARIZED)
        self.say("$ zarnith init")
        r = self.sb.run_program(["zarnith", "init"], cwd=self.modularized)
        self.outputs += [r.stdout, r.stderr]
        self.show(r.stdout)
        self.show(r.stderr)
        if r.returncode != 0:
            self.failed.append("zarnith init ended with status %d" % r.returncode)
        return r.returncode == 0

    def stacks_init(self):
        self.heading("stacks init: write the starter stack migration configuration")
        if self.zn(["stacks", "init"], cwd=self.modularized).returncode != 0:
            return False
        path = os.path.join(self.modularized, STACK_CONFIG)
        with open(path) as f:
            text = f.read()
        # What the user fills in before `stacks prepare`: the two names.
        filled = text
        for key, value in (("stack_project_name", STACK_PROJECT), ("stack_name", STACK_NAME)):
            filled = re.sub(r'^%s = ""' % key, '%s = "%s"' % (key, value), filled, count=1, flags=re.M)
        if filled.count('= "%s"' % STACK_PROJECT) != 1 or filled.count('= "%s"' % STACK_NAME) != 1:
            self.failed.append("%s has no empty stack_project_name and stack_name to fill in" % STACK_CONFIG)
            return False
        with open(path, "w") as f:
            f.write(filled)
        self.say('Filled in stack_project_name = "%s" and stack_name = "%s":' % (STACK_PROJECT, STACK_NAME))
        self.show_file(path, STACK_CONFIG)
        return True

    def stacks_prepare(self):
        self.heading("stacks prepare: generate the stack configuration and the migration infrastructure")
        if self.zn(["stacks", "prepare"], STACKS_PREPARE_ANSWERS, cwd=self.modularized).returncode != 0:
            return False
        for d in ("_stacks_generated", INFRA):
            self.say("%s/:" % d)
            self.list_files(os.path.join(self.modularized, d))
        for rel in ("_stacks_generated/deployment.zndeploy.ozm", INFRA + "/variables.zn"):
            self.show_file(os.path.join(self.modularized, rel), rel)
        return True

    def stacks_execute(self):
        infra = os.path.join(self.modularized, INFRA)
        texts = {}
        for name in ("variables.zn", "main.zn", "output.zn"):
            with open(os.path.join(infra, name)) as f:
                texts[name] = f.read()
        self.sb.tool_scenario(stack_apply_rule(infra_variables(texts["variables.zn"]), texts["main.zn"],
                                               infra_outputs(texts["output.zn"])))
        self.heading("stacks execute: apply the migration infrastructure to the service")
        r = self.zn(["stacks", "execute"], cwd=self.modularized)
        if "is not available in this build" in r.stderr:
            self.failed.append("this build of zn-migrate has no stacks execute: the stack was not created")
        return r.returncode == 0

    def show_stack_service(self):
        self.heading("What the service (the local emulator) holds for the stack")
        store = self.held()
        projects = {p["id"]: p["name"] for p in store["projects"]}
        found = None
        for st in sorted(store["stacks"], key=lambda s: (projects.get(s.get("project"), ""), s["name"])):
            project = projects.get(st.get("project"), "?")
            self.say("project %s (%s)" % (project, st.get("project")))
            self.say("  stack %s (%s)" % (st["name"], st["id"]))
            linked = [v for v in store["variable_sets"] if st["id"] in v.get("stacks", [])]
            for v in linked:
                names = ", ".join(x["key"] + (" (sensitive)" if x["sensitive"] else "") for x in v.get("vars", []))
                self.say("    variable set %s (%s): %s" % (v["name"], v["id"], names))
            if (project, st["name"]) == (STACK_PROJECT, STACK_NAME):
                found = linked
        if found is None:
            self.failed.append("the emulator holds no stack %s in project %s" % (STACK_NAME, STACK_PROJECT))
        elif len(found) != len(STACK_WORKSPACES):
            self.failed.append("the stack has %d variable sets, not one per deployment" % len(found))

    def audit(self, before):
        """What the runs left behind since `before`: a token in a file, a log
        or the output, anything anyone may write, anything outside the
        repository, the stack's modularized root and the log folder (so the
        sample files stayed as they were), anything in the temporary folder."""
        self.heading("What the runs left behind")
        problems = self.sb.audit(before, outputs=self.outputs, places=[self.modularized])
        for p in problems:
            self.say("  " + p)
            self.failed.append(p)
        if not problems:
            self.say("  no token in any file, log or output; nothing anyone may write; nothing changed outside the")
            self.say("  repository, %s/%s and the log folder" % (STACK_ROOT, MODULARIZED))

    def run(self):
        self.make_sample()
        self.make_stack_sample()
        before = self.sb.snapshot()
        if self.prepare() and self.execute():
            self.show_service()
        branches = self.sb.git("ls-remote", "--heads", "origin")
        self.heading("Branches on the remote")
        self.show("".join("  " + l.split("refs/heads/")[-1] + "\n" for l in branches.splitlines()))
        self.stack_migration()
        self.audit(before)
        return not self.failed

    def close(self):
        self.sb.close()  # stops the emulator; the sandbox's files stay
        self.heading("The sandbox is " + self.sb.root)
        self.say("  the repository: " + self.sb.repo)
        self.say("  the migration configuration: " + os.path.join(self.sb.repo, CONFIGS))
        if self.stack_root:
            self.say("  the stack migration's root: " + self.stack_root)
            self.say("  its modularized root and stack files: " + self.modularized)
        self.say("  nothing outside it was changed; remove it with: rm -rf " + self.sb.root)
        for f in self.failed:
            self.say("demo failed: " + f)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: demo.py path/to/zn-migrate\n")
        return 2

    # A plain end on SIGTERM and SIGHUP too, so that the emulator is stopped.
    def leave(signum, _frame):
        raise SystemExit(128 + signum)
    signal.signal(signal.SIGTERM, leave)
    signal.signal(signal.SIGHUP, leave)

    demo = Demo(argv[1], sys.stdout)
    ok = False
    try:
        ok = demo.run()
    finally:
        demo.close()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
