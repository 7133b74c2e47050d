"""Every command that talks to the service, against the service's faults.

One table: each command that reaches the service (directly through its API
client, or through the tool's apply for `execute`) meets each fault on the
first request that carries its work. A run must make the number of attempts
its client's retry policy allows, recover where the retries outlast the
fault, otherwise end with status 1 and an error that names the cause, and
leave its output folders complete or absent with nothing else in the tree
changed. After every run the harness audits what was written and printed.

`stacks init` is not in the table: it only reads the configuration and asks
the tool for the workspaces, and never reaches the service.
"""
import concurrent.futures
import json
import os
import re
import resource
import sys
import threading
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import harness  # noqa: E402
# The other suites' sample configurations and fixtures, shared rather than copied.
import execute_test  # noqa: E402
import modules_test  # noqa: E402
import prepare_test  # noqa: E402
import stacks_prepare_test  # noqa: E402
import stacks_test  # noqa: E402

BINARY = None
# File logging on at its most verbose, so the audit reads every log line.
LOG_ENV = {"NO_COLOR": "1", "ZN_MIGRATE_ENABLE_LOG": "true", "ZN_MIGRATE_LOG_LEVEL": "trace"}

# How a command's service requests are retried:
RETRY = "retry"  # the API client with server errors and transport failures retried
PLAIN = "plain"  # the API client retrying rate limits only
TOOL = "tool"    # the tool's own requests during apply: the program sends none itself


# -- the commands


def setup_prepare(sb):
    sb.write("main.zn", prepare_test.BACKEND)
    sb.commit("configuration")
    sb.git("push", "-q", "origin", "main")


def setup_execute(sb):
    # What prepare leaves: the migration directory, committed on the migration branch.
    sb.write(execute_test.CONFIGS + "/main.zn", 'resource "zne_project" "p" {}\n')
    sb.git("checkout", "-q", "-b", "ulv-migrate-main")
    sb.commit("migration configuration")
    sb.tool_scenario({"commands": [
        {"command": "plan", "exit": 2, "stdout": [execute_test.create("zne_project", "net")]},
        {"command": "apply",
         "requests": [{"method": "POST", "path": "organizations/acme/projects",
                       "body": {"data": {"type": "projects", "attributes": {"name": "net"}}}}],
         "files": {"zarnith.znstate": execute_test.state(False)},
         "stdout": [{"type": "change_summary", "@level": "info",
                     "@message": "Apply complete! Resources: 1 added, 0 changed, 0 destroyed."},
                    execute_test.outputs_line([])]}]})


def setup_stacks_prepare(sb):
    sp = stacks_prepare_test
    sb.write("zarnith.zn", sp.CLOUD)
    sb.write("main.zn", sp.ROOT)
    sb.write("modules/net/main.zn", sp.MODULE)
    sb.write(".zarnith.lock.ozm", sp.LOCK)
    sb.write(".zarnith/modules/modules.json", json.dumps(sp.MODULES_JSON))
    sb.write("stack-migrate-config.ozm", sp.CONFIG)
    sb.tool_scenario({"version": "1.13.2"})


def setup_modules(sb):
    sb.write("zarnith.zn", modules_test.CLOUD)
    sb.write("main.zn", modules_test.ROOT)
    sb.write(".zarnith.lock.ozm", "# lock\n")
    sb.write("zn-migrate.ozm", 'organization_name = "acme"\nworkspaces = ["app"]\n')


class Command:
    def __init__(self, name, argv, fixture, setup, target, policy, input="", env=None,
                 outputs=(), complete=(), scratch=(), outcomes=None):
        self.name = name
        self.argv = argv
        self.fixture = fixture    # the emulator's store
        self.setup = setup        # writes the repository the command works on
        self.target = target      # the request the faults meet
        self.policy = policy
        self.input = input
        self.env = dict(LOG_ENV, **(env or {}))
        self.outputs = outputs    # folders the command creates
        self.complete = complete  # files a finished run leaves in them
        self.scratch = scratch    # the tool's working files, written whatever the outcome
        self.outcomes = outcomes or {}  # fault name -> (attempts, recovers) where the policy's does not hold


COMMANDS = [
    Command("prepare", ["prepare"], prepare_test.fixture, setup_prepare,
            {"method": "GET", "path": "/api/v2/organizations"}, RETRY,
            input="no\nno\n", env={"ZN_GIT_PAT_TOKEN": prepare_test.GIT_TOKEN},
            outputs=["_ulv-migrate-configs"],
            complete=["_ulv-migrate-configs/main.zn", "_ulv-migrate-configs/variables.zn",
                      "_ulv-migrate-configs/workspace_variables_module/main.zn"]),
    Command("execute", ["execute"], harness.default_fixture, setup_execute,
            {"method": "POST", "path": "/api/v2/organizations/acme/projects"}, TOOL,
            complete=[execute_test.CONFIGS + "/zarnith.znstate"],
            scratch=[execute_test.CONFIGS + "/.zarnith", execute_test.CONFIGS + "/.zarnith.lock.ozm"]),
    Command("stacks prepare", ["stacks", "prepare"], stacks_prepare_test.fixture, setup_stacks_prepare,
            {"method": "GET", "path": "/api/v2/organizations/acme"}, RETRY, input="yes\n",
            outputs=["_stacks_generated", "stacks_migration_infra"],
            complete=["_stacks_generated/components.zncomponent.ozm",
                      "_stacks_generated/deployment.zndeploy.ozm", "stacks_migration_infra/main.zn"]),
    Command("stacks delete", ["stacks", "delete", "-stackID", "st-1"], stacks_test.delete_fixture,
            lambda sb: None, {"method": "GET", "path": "/api/v2/stacks/st-1"}, PLAIN),
    # The delete itself. Its answer has no document to spoil, and the
    # emulator does the work before a server error, a dropped connection or
    # an answer that never ends: the stack is gone either way, a deletion all
    # the same.
    Command("stacks delete, the delete", ["stacks", "delete", "-stackID", "st-1"], stacks_test.delete_fixture,
            lambda sb: None, {"method": "DELETE", "path": "/api/v2/stacks/st-1"}, PLAIN,
            outcomes={"three 5xx then success": (1, True), "malformed body": (1, True),
                      "wrong document type": (1, True), "answer that drips a byte a second": (1, True),
                      "gzip answer that unpacks to 1 GiB": (1, True), "plain answer of 300 MiB": (1, True)}),
    Command("modules create", ["modules", "create", "-config-file", "zn-migrate.ozm"], modules_test.fixture,
            setup_modules, {"method": "GET", "path": "/api/v2/organizations/acme/workspaces/app"}, RETRY,
            input="yes\n", outputs=["modularized_config"],
            complete=["modularized_config/main.zn", "modularized_config/zarnith_modules/main.zn"]),
]

# -- the faults

# The API client tries a request at most 31 times (30 retries).
MOST_ATTEMPTS = 31
REFUSED = (1, False)  # one attempt, then the command fails

# name, faults (without their match), {policy: (attempts, recovers)}, what a failure names
FAULTS = [
    ("429 storm with X-RateLimit-Reset, then an answer",
     [{"action": "rate_limit", "reset": "0.2", "times": 4}],
     {RETRY: (5, True), PLAIN: (5, True), TOOL: REFUSED}, r"too many requests|429"),
    ("429 storm that outlasts the retries",
     [{"action": "rate_limit", "reset": "0.05"}],
     {RETRY: (MOST_ATTEMPTS, False), PLAIN: (MOST_ATTEMPTS, False), TOOL: REFUSED}, r"too many requests|429"),
    ("three 5xx then success",
     [{"action": "status", "status": s, "times": 1} for s in (500, 502, 503)],
     {RETRY: (4, True), PLAIN: REFUSED, TOOL: REFUSED}, r"injected failure|50[023]"),
    # A connection that dies unanswered is sent again: by the retry policy, or
    # by the transport itself when the connection was a reused one.
    ("dropped connection",
     [{"action": "drop", "times": 1}],
     {RETRY: (2, True), PLAIN: (2, True), TOOL: REFUSED}, r"closed"),
    ("slow answer",
     [{"action": "delay", "seconds": 2, "times": 1}],
     {RETRY: (1, True), PLAIN: (1, True), TOOL: (1, True)}, None),
    ("malformed body",
     [{"action": "malformed", "times": 1}],
     {RETRY: REFUSED, PLAIN: REFUSED, TOOL: REFUSED}, r"unexpected end of json input|unterminated"),
    # The tool's stand-in reads only the identifier: the document's type is its provider's business.
    ("wrong document type",
     [{"action": "wrong_type", "times": 1}],
     {RETRY: REFUSED, PLAIN: REFUSED, TOOL: (1, True)}, r"wrong-type"),
    # Never silent, never done: the exchange's deadline (shortened here, see
    # FAULT_ENV) ends it as a transport failure. The tool's own client is not
    # the program's: its requests are left out.
    ("answer that drips a byte a second",
     [{"action": "drip", "interval": 1, "times": 1}],
     {RETRY: (2, True), PLAIN: REFUSED, TOOL: None}, r"Client\.Timeout exceeded: no whole answer within 3s"),
    # Answers past the limit the program keeps (a document: 64 MiB, counted as
    # it is decoded) fail at once, never retried, with memory bounded (see
    # BOUNDED): a 1 MB gzip body that unpacks to 1 GiB, a plain one of 300 MiB.
    # Both are good documents but for their size.
    ("gzip answer that unpacks to 1 GiB",
     [{"action": "oversized", "gzip": True, "size": 1 << 30, "times": 1}],
     {RETRY: REFUSED, PLAIN: REFUSED, TOOL: None}, r"answer too large: more than 64 MiB"),
    ("plain answer of 300 MiB",
     [{"action": "oversized", "size": 300 << 20, "times": 1}],
     {RETRY: REFUSED, PLAIN: REFUSED, TOOL: None}, r"answer too large: more than 64 MiB"),
    # The client's first request, sent once whatever the policy; the tool sends none.
    ("dropped ping",
     [{"action": "drop", "times": 1, "match": {"method": "GET", "path": "/api/v2/ping"}}],
     {RETRY: REFUSED, PLAIN: REFUSED, TOOL: None}, r"closed the connection"),
]

# The faults after which the largest process the suite has waited for (the
# program among them) stayed under this, in bytes: held whole, the gigabyte
# alone would pass it.
BOUNDED = {"gzip answer that unpacks to 1 GiB": 1 << 30, "plain answer of 300 MiB": 1 << 30}

# Settings of the runs that meet a fault.
FAULT_ENV = {"answer that drips a byte a second": {"ZNE_TIMEOUT": "3s"}}


def tree(root):
    """Every file (with its bytes) and symbolic link under root, the git directory left out."""
    out = {}
    for d, dirs, files in os.walk(root):
        dirs[:] = [x for x in dirs if x != ".git"]
        for name in files + [x for x in dirs if os.path.islink(os.path.join(d, x))]:
            path = os.path.join(d, name)
            rel = os.path.relpath(path, root)
            if os.path.islink(path):
                out[rel] = "-> " + os.readlink(path)
            else:
                with open(path, "rb") as f:
                    out[rel] = f.read()
    return out


def under(rel, prefixes):
    return any(rel == p or rel.startswith(p + "/") for p in prefixes)


class Figures:
    lock = threading.Lock()  # scenarios finish on several workers
    scenarios = 0
    faults = 0
    tokens = 0

    @classmethod
    def add(cls, scenarios=0, faults=0, tokens=0):
        with cls.lock:
            cls.scenarios += scenarios
            cls.faults += faults
            cls.tokens += tokens


# Scenarios at once: each has its own sandbox and emulator; most of a run is
# waiting (for the sanitized program, for back-offs, for slow answers).
WORKERS = 3


class ServiceFaults(unittest.TestCase):
    def run_scenario(self, command, fault_name, faults, attempts, recovers, error):
        match = faults[0].get("match", command.target)
        with harness.Sandbox(zn_migrate=BINARY, fixture=command.fixture()) as sb:
            command.setup(sb)
            before_tree = tree(sb.repo)
            before_refs = (sb.git("for-each-ref"), sb.git("ls-remote", sb.remote))
            before = sb.snapshot()
            sb.emu.set_faults([dict(f, match=f.get("match", match)) for f in faults])
            t0 = time.monotonic()
            r = sb.run(command.argv, input=command.input, env=dict(command.env, **FAULT_ENV.get(fault_name, {})),
                       timeout=180)
            elapsed = time.monotonic() - t0
            shown = r.stdout + r.stderr
            Figures.add(scenarios=1)

            hits = [q for q in sb.requests(method=match["method"]) if q["path"] == match["path"]]
            Figures.add(faults=sum(1 for q in hits if q["fault"]))
            self.assertEqual(len(hits), attempts, "requests to %s: %s\n%s" % (
                match["path"], [(q["status"], q["fault"]) for q in hits], shown))

            if recovers:
                self.assertEqual(r.returncode, 0, shown)
                for rel in command.complete:
                    self.assertTrue(os.path.isfile(os.path.join(sb.repo, rel)), rel + "\n" + shown)
            else:
                self.assertEqual(r.returncode, 1, shown)
                # The cause shows (modules create lists it in its table of
                # workspaces that could not be read, on standard output).
                self.assertRegex(shown, re.compile(error, re.I))
                self.assertTrue(r.stderr.strip(), "nothing on standard error")
                # Nothing half-written: the output folders absent, nothing else changed.
                for out in command.outputs:
                    self.assertFalse(os.path.exists(os.path.join(sb.repo, out)), out)
                after = tree(sb.repo)
                changed = sorted(rel for rel in set(before_tree) | set(after)
                                 if before_tree.get(rel) != after.get(rel)
                                 and not under(rel, command.scratch))
                self.assertEqual(changed, [])
                self.assertEqual((sb.git("for-each-ref"), sb.git("ls-remote", sb.remote)), before_refs)
            if fault_name == "slow answer":
                self.assertGreaterEqual(elapsed, 2)
            if fault_name in FAULT_ENV:
                self.assertLess(elapsed, 60, "the deadline did not end the exchange")
            if fault_name in BOUNDED:
                peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024
                self.assertLess(peak, BOUNDED[fault_name], "the answer was held whole")

            problems = sb.audit(before, outputs=[r.stdout, r.stderr])
            Figures.add(tokens=sum(1 for p in problems if "token" in str(p).lower()))
            self.assertEqual(problems, [])

    def test_every_command_against_every_fault(self):
        runs = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=WORKERS) as pool:
            for command in COMMANDS:
                for fault_name, faults, outcome, error in FAULTS:
                    expected = command.outcomes.get(fault_name, outcome[command.policy])
                    if expected is None:
                        continue  # the command never sends that request
                    attempts, recovers = expected
                    runs.append((command.name, fault_name, pool.submit(
                        self.run_scenario, command, fault_name, faults, attempts, recovers, error)))
        for command_name, fault_name, run in runs:
            with self.subTest(command=command_name, fault=fault_name):
                run.result()  # the scenario's failure, raised here


def tearDownModule():
    # The figures of the closing note.
    sys.stderr.write("\nfault scenarios run: %d, faults injected: %d, tokens found: %d\n"
                     % (Figures.scenarios, Figures.faults, Figures.tokens))


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
