#!/usr/bin/env python3
"""The sample migration that `scripts/demo` shows.

    demo.py path/to/zn-migrate

In a sandbox under the system's temporary folder (see harness.py): a sample
repository of several configuration directories with a bare remote, the
service emulator and the stand-in tool. It runs `zn-migrate prepare` with
scripted answers, then `zn-migrate execute`, whose apply (the stand-in's)
creates on the emulator what the generated `variables.zn` describes, and
shows what the emulator then holds. The sandbox is left for a look; the
emulator is stopped on every way out. Status 0 when the migration went
through and no token showed.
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


def fixture():
    f = harness.default_fixture(owner=OWNER, repo=REPO)
    f["github"]["tokens"] = [GIT_TOKEN]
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


def planned(kind, key):
    return {"type": "planned_change", "@level": "info", "@message": "%s.%s: Plan to create" % (kind, key),
            "change": {"action": "create", "resource": {"resource_type": kind, "resource_key": key}}}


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


# -- the run

class Demo:
    def __init__(self, binary, out):
        self.out = out
        self.failed = []
        self.sb = harness.Sandbox(zn_migrate=binary, fixture=fixture(), owner=OWNER, repo=REPO, keep=True)
        self.env = {"ZN_GIT_PAT_TOKEN": GIT_TOKEN, "NO_COLOR": "1"}
        self.secrets = (self.sb.token, GIT_TOKEN)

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

    def zn(self, args, answers=""):
        self.say("$ zn-migrate " + " ".join(args))
        r = self.sb.run(args, input=answers, env=self.env, timeout=300)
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

    def run(self):
        self.make_sample()
        if self.prepare() and self.execute():
            self.show_service()
        branches = self.sb.git("ls-remote", "--heads", "origin")
        self.heading("Branches on the remote")
        self.show("".join("  " + l.split("refs/heads/")[-1] + "\n" for l in branches.splitlines()))
        return not self.failed

    def close(self):
        self.sb.close()  # stops the emulator; the sandbox's files stay
        self.heading("The sandbox is " + self.sb.root)
        self.say("  the repository: " + self.sb.repo)
        self.say("  the migration configuration: " + os.path.join(self.sb.repo, CONFIGS))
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
