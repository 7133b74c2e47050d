#!/usr/bin/env python3
"""Self-test of the stand-in Zarnith tool."""

import json
import os
import signal
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "zarnith")


class ToolTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="zn-fake-tool-test-")
        self.record = os.path.join(self.tmp.name, "calls.jsonl")
        self.work = os.path.join(self.tmp.name, "envs", "dev")
        os.makedirs(self.work)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith("ZN_")}
        self.env["ZN_FAKE_RECORD"] = self.record

    def tearDown(self):
        self.tmp.cleanup()

    def scenario(self, doc):
        path = os.path.join(self.tmp.name, "scenario.json")
        with open(path, "w") as f:
            json.dump(doc, f)
        self.env["ZN_FAKE_SCENARIO"] = path

    def run_tool(self, *args, env=None, cwd=None):
        return subprocess.run([TOOL] + list(args), cwd=cwd or self.work,
                              env=dict(self.env, **(env or {})),
                              capture_output=True, text=True, timeout=30)

    def calls(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record) as f:
            return [json.loads(line) for line in f if line.strip()]

    def max_concurrent(self):
        with open(self.record + ".max") as f:
            return json.load(f)["max"]

    def test_default_answers_of_the_four_calls(self):
        cases = [
            (["version", "-json"],
             lambda out: json.loads(out)["zarnith_version"].startswith("1.")),
            (["init", "-no-color", "-input=false", "-backend=true", "-get=true", "-upgrade=false"],
             lambda out: "successfully initialized" in out
             and os.path.isdir(os.path.join(self.work, ".zarnith"))),
            (["validate", "-no-color", "-json"],
             lambda out: json.loads(out)["valid"] is True and json.loads(out)["error_count"] == 0),
            (["workspace", "list", "-no-color"],
             lambda out: out.strip() == "* default"),
        ]
        for args, check in cases:
            with self.subTest(args[0]):
                r = self.run_tool(*args)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(check(r.stdout), r.stdout)
        self.assertEqual([c["args"] for c in self.calls()], [a for a, _ in cases])
        self.assertEqual({c["cwd"] for c in self.calls()}, {os.path.realpath(self.work)})

    def test_other_default_answers(self):
        cases = [
            (["version"], 0, lambda out: out.startswith("Zarnith v1.")),
            (["plan", "-no-color", "-detailed-exitcode", "-json"], 0,
             lambda out: [json.loads(l)["type"] for l in out.splitlines()]
             == ["version", "change_summary"]),
            (["apply", "-auto-approve", "-json"], 0,
             lambda out: json.loads(out.splitlines()[-1])["type"] == "outputs"),
            (["stacks", "validate"], 0, lambda out: "Success" in out),
            (["frobnicate"], 1, lambda out: out == ""),
        ]
        for args, status, check in cases:
            with self.subTest(" ".join(args)):
                r = self.run_tool(*args)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertTrue(check(r.stdout), r.stdout)

    def test_records_the_environment(self):
        self.run_tool("version", "-json")
        self.run_tool("init", env={"ZN_IN_AUTOMATION": "1", "ZN_WORKSPACE": "",
                                   "ZN_LOG": "", "ZN_APPEND_USER_AGENT": "zn-migrate/0.1.0"})
        first, second = self.calls()
        keys = ["ZN_IN_AUTOMATION", "ZN_WORKSPACE_set", "ZN_LOG", "ZN_APPEND_USER_AGENT"]
        self.assertEqual([first[k] for k in keys], [None, False, None, None])
        self.assertEqual([second[k] for k in keys], ["1", True, "", "zn-migrate/0.1.0"])

    def test_scenario_rules(self):
        self.scenario({"version": "1.13.2", "commands": [
            {"command": "init", "dir": "dev", "exit": 1, "stderr": "Error: backend refused"},
            {"command": "plan", "exit": 2, "stdout": [
                {"type": "planned_change", "change": {"action": "create"}}, "plain line"]},
            {"command": "stacks init", "default_output": True,
             "files": {".zarnith/modules/modules.json": {"Modules": []}, "zarnith.znstate": "{}"}},
            {"command": "workspace list", "stdout": ["  a", "* b"], "stdout_repeat": 3},
        ]})
        self.assertEqual(self.run_tool("workspace", "list").stdout, "  a\n* b\n" * 3)
        r = self.run_tool("init")
        self.assertEqual((r.returncode, r.stderr), (1, "Error: backend refused\n"))
        self.assertFalse(os.path.exists(os.path.join(self.work, ".zarnith.lock.ozm")))
        # The dir condition: the same call elsewhere falls through to the default.
        elsewhere = os.path.join(self.tmp.name, "envs")
        self.assertEqual(self.run_tool("init", cwd=elsewhere).returncode, 0)

        r = self.run_tool("plan", "-json")
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stdout, '{"type":"planned_change","change":{"action":"create"}}\n'
                                   'plain line\n')
        r = self.run_tool("stacks", "init")
        self.assertEqual(r.returncode, 0)
        self.assertIn("Success", r.stdout)
        with open(os.path.join(self.work, ".zarnith", "modules", "modules.json")) as f:
            self.assertEqual(json.load(f), {"Modules": []})
        self.assertTrue(os.path.exists(os.path.join(self.work, "zarnith.znstate")))
        self.assertEqual(json.loads(self.run_tool("version", "-json").stdout)["zarnith_version"],
                         "1.13.2")

    def test_scenario_record_is_named_beside_the_scenario(self):
        del self.env["ZN_FAKE_RECORD"]
        self.scenario({"record": "from-scenario.jsonl"})
        self.run_tool("version")
        with open(os.path.join(self.tmp.name, "from-scenario.jsonl")) as f:
            self.assertEqual(json.loads(f.readline())["args"], ["version"])

    def test_highest_concurrency_is_kept(self):
        self.scenario({"commands": [{"command": "validate", "delay": 0.8}]})
        procs = [subprocess.Popen([TOOL, "validate", "-json"], cwd=self.work, env=self.env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                 for _ in range(3)]
        for p in procs:
            self.assertEqual(p.wait(timeout=30), 0)
        self.assertEqual(self.max_concurrent(), 3)
        self.run_tool("version")  # a later lone run does not lower the highest count
        self.assertEqual(self.max_concurrent(), 3)
        with open(self.record + ".max") as f:
            self.assertEqual(json.load(f)["running"], 0)

    def test_interrupt_ends_run_like_the_tool(self):
        self.scenario({"commands": [{"command": "apply", "delay": 20,
                                     "stdout": ["started"]}]})
        p = subprocess.Popen([TOOL, "apply", "-json"], cwd=self.work, env=self.env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            self.assertEqual(p.stdout.readline(), "started\n")
            start = time.monotonic()
            p.send_signal(signal.SIGINT)
            self.assertEqual(p.wait(timeout=10), 130)
            self.assertLess(time.monotonic() - start, 5)
            self.assertIn("Interrupt received", p.stderr.read())
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
            p.stdout.close()
            p.stderr.close()
        (call,) = self.calls()
        self.assertEqual((call["exit"], call["interrupted"]), (130, "SIGINT"))

    def test_helper_process_shares_the_tools_group(self):
        self.scenario({"commands": [{"command": "apply", "delay": 20, "stdout": ["started"],
                                     "helper_pid_file": "helper.pid"}]})
        p = subprocess.Popen([TOOL, "apply", "-json"], cwd=self.work, env=self.env,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                             start_new_session=True)
        pid_file = os.path.join(self.work, "helper.pid")
        try:
            self.assertEqual(p.stdout.readline(), "started\n")
            deadline = time.monotonic() + 10
            while not os.path.exists(pid_file) and time.monotonic() < deadline:
                time.sleep(0.02)
            with open(pid_file) as f:
                helper = int(f.read())
            self.assertEqual(os.getpgid(helper), p.pid)
        finally:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
            p.stdout.close()

    def test_lingering_helper_outlives_the_interrupted_tool(self):
        self.scenario({"commands": [{"command": "init", "delay": 20, "stdout": ["started"],
                                     "helper_pid_file": "helper.pid", "helper_linger": 1}]})
        p = subprocess.Popen([TOOL, "init"], cwd=self.work, env=self.env, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        pid_file = os.path.join(self.work, "helper.pid")
        try:
            self.assertEqual(p.stdout.readline(), "started\n")
            deadline = time.monotonic() + 10
            while not os.path.exists(pid_file) and time.monotonic() < deadline:
                time.sleep(0.02)
            time.sleep(0.2)  # the helper's shell has set its trap
            os.killpg(p.pid, signal.SIGINT)
            self.assertEqual(p.wait(timeout=10), 130)
            os.killpg(p.pid, 0)  # the helper is still stopping
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                try:
                    os.killpg(p.pid, 0)
                except ProcessLookupError:
                    break
                time.sleep(0.05)
            else:
                self.fail("the helper did not stop")
        finally:
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            p.stdout.close()

    def test_broken_scenario_is_reported(self):
        cases = [
            ("exit status not a number", {"command": "init", "exit": "not a number"}),
            ("file outside the directory", {"command": "init", "files": {"../escaped": "x"}}),
            ("absolute file", {"command": "init",
                               "files": {os.path.join(self.tmp.name, "abs"): "x"}}),
        ]
        for name, rule in cases:
            with self.subTest(name):
                self.scenario({"commands": [rule]})
                r = self.run_tool("init")
                self.assertEqual(r.returncode, 99)
                self.assertIn("fake zarnith", r.stderr)
        self.assertEqual(sorted(os.listdir(os.path.dirname(self.work))), ["dev"])
        self.assertNotIn("abs", os.listdir(self.tmp.name))


if __name__ == "__main__":
    unittest.main()
