#!/usr/bin/env python3
"""Self-test of the end-to-end harness.

Usage: harness_test.py [path/to/zn-migrate] (or ZN_MIGRATE_BIN in the environment).
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # leave no cache files in the source tree

import harness  # noqa: E402

ZN_MIGRATE = os.environ.get("ZN_MIGRATE_BIN")


class SandboxTest(unittest.TestCase):
    def setUp(self):
        self.sb = harness.Sandbox(zn_migrate=ZN_MIGRATE)
        self.addCleanup(self.sb.close)

    def need_binary(self):
        if not ZN_MIGRATE:
            self.skipTest("no zn-migrate binary given")

    def test_sandbox_contents(self):
        sb = self.sb
        with open(os.path.join(sb.home, ".zarnith.d", "credentials.znrc.json")) as f:
            creds = json.load(f)
        self.assertEqual(creds["credentials"]["app.ulvzarnith.io"]["token"], sb.token)
        self.assertEqual(sb.git("status", "--porcelain"), "")
        self.assertEqual(sb.git("symbolic-ref", "--short", "HEAD").strip(), "main")
        url = sb.git("remote", "get-url", "origin").strip()
        self.assertTrue(url.endswith("/github.com/owner/repo.git"), url)
        self.assertIn("refs/heads/main", sb.git("ls-remote", "--heads", "origin"))
        self.assertEqual(sb.git("config", "user.email").strip(), "sandbox@example.test")

    def test_runs_see_the_fakes(self):
        sb = self.sb
        r = sb.run_program(["zarnith", "version", "-json"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(json.loads(r.stdout)["zarnith_version"].startswith("1."))
        self.assertEqual(sb.tool_calls()[0]["args"], ["version", "-json"])
        r = sb.run_program(["curl", "-sS", "--max-time", "20", "-o", "/dev/null",
                            "-w", "%{http_code}", "-H", "Authorization: Bearer " + sb.token,
                            "https://app.ulvzarnith.io/api/v2/ping"])
        self.assertEqual((r.returncode, r.stdout), (0, "204"), r.stderr)
        self.assertEqual([e["path"] for e in sb.requests()], ["/api/v2/ping"])
        self.assertEqual(sb.requests()[0]["auth"], "user")
        # The default fixture knows the sandbox's own repository on its code host.
        r = sb.run_program(["curl", "-sS", "--max-time", "20", "-H", "Authorization: Bearer ghp_x",
                            "https://api.github.com/repos/owner/repo"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(json.loads(r.stdout)["permissions"]["push"])

    def test_answers_on_standard_input(self):
        r = self.sb.run_program(["sh", "-c", 'read a; read b; echo "$a+$b"'], input="yes\nno\n")
        self.assertEqual(r.stdout, "yes+no\n")

    def test_interrupt_and_timeout_end_the_whole_group(self):
        sb = self.sb
        sb.tool_scenario({"commands": [{"command": "apply", "delay": 30, "stdout": ["go"]}]})
        p = sb.start(["sh", "-c", "zarnith apply -json; echo tool-exit=$?"])
        self.assertEqual(p.stdout.readline(), "go\n")
        r = sb.interrupt(p)
        self.assertEqual(len(sb.tool_calls()), 1, sb.tool_calls())
        self.assertEqual(sb.tool_calls()[-1]["interrupted"], "SIGINT", r)
        self.assertEqual(sb.tool_calls()[-1]["exit"], 130)
        self.assertIsNotNone(r.returncode)
        with self.assertRaises(AssertionError):
            sb.run_program(["sh", "-c", "sleep 29.125 & wait"], timeout=0.5)
        self.assertFalse(still_running("sleep 29.125"))

    def test_tool_requests_reach_the_service(self):
        sb = self.sb
        project = {"data": {"type": "projects", "attributes": {"name": "net"}}}
        ws = {"data": {"type": "workspaces", "attributes": {"name": "net_dev"}, "relationships": {
            "project": {"data": {"type": "projects", "id": "${prj}"}}}}}
        sb.tool_scenario({"commands": [{"command": "apply", "stdout": ["made ${prj} and ${ws}"], "requests": [
            {"method": "POST", "path": "organizations/acme/projects", "body": project, "save": "prj"},
            {"method": "POST", "path": "organizations/acme/workspaces", "body": ws, "save": "ws"}]}]})
        r = sb.run_program(["zarnith", "apply"])
        self.assertEqual(r.returncode, 0, r.stderr)
        made = [w for w in sb.emu.store.dump()["workspaces"] if w["name"] == "net_dev"]
        self.assertEqual(len(made), 1)
        self.assertEqual(r.stdout, "made %s and %s\n" % (made[0]["project"], made[0]["id"]))
        self.assertEqual({e["auth"] for e in sb.requests(method="POST")}, {"user"})
        # A refused request (the project exists now) fails the run, naming the answer.
        r = sb.run_program(["zarnith", "apply"])
        self.assertEqual(r.returncode, 99)
        self.assertIn("422", r.stderr)
        self.assertNotIn("made", r.stdout)

    def test_zn_migrate_version(self):
        self.need_binary()
        r = self.sb.run(["version"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotEqual(r.stdout.strip(), "")

    def test_terminal_runs(self):
        r = self.sb.run_tty_program(
            ["sh", "-c", 'test -t 0 || exit 9; printf "Name? "; read n; echo "hello $n"; exit 3'],
            steps=[(r"Name\? ", "zarnith\r")], timeout=30)
        self.assertEqual(r.returncode, 3, r.screen)
        self.assertIn("hello zarnith", r.screen)
        self.need_binary()
        r = self.sb.run_tty(["version"], timeout=30)
        self.assertEqual(r.returncode, 0, r.screen)
        self.assertNotEqual(r.screen.strip(), "")


    def test_audit_finds_what_a_run_must_not_leave(self):
        sb = self.sb
        token = sb.token
        self.assertEqual(sb.audit(sb.snapshot()), [])
        # Each case: what the "run" does, and the start of the one finding.
        cases = [
            ("output", lambda: None, ["ok", "the token: " + token], "token 0 found in output 1"),
            ("work file", lambda: sb.write("_out/x.txt", token), [], "token 0 found in work/repo/_out/x.txt"),
            ("git object", lambda: (sb.write("k.txt", "t=" + token), sb.commit("k"),
                                    os.remove(os.path.join(sb.repo, "k.txt"))),
             [], "token 0 found in the objects of work/repo/.git"),
            ("log", lambda: self.write(os.path.join(sb.home, ".zn-migrate", "logs", "a.log"), "fine\n"),
             [], None),
            ("home", lambda: self.write(os.path.join(sb.home, ".cache", "x"), "x"), [],
             "made outside the write places: home/.cache"),
            ("world-writable", lambda: os.chmod(sb.write("_out/w.txt", "w"), 0o666), [],
             "world-writable: work/repo/_out/w.txt (666)"),
            ("temporary", lambda: self.write(os.path.join(sb.tmp, "left"), "x"), [],
             "left in the temporary folder: tmp/left"),
            ("removed", lambda: os.remove(os.path.join(sb.bin, "zarnith")), [],
             "removed outside the write places: bin/zarnith"),
        ]
        for name, act, outputs, finding in cases:
            with self.subTest(name):
                before = sb.snapshot()
                act()
                problems = sb.audit(before, outputs=outputs)
                if finding is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertTrue(any(p.startswith(finding) for p in problems), problems)
                    self.assertFalse(any(token in p for p in problems))

    @staticmethod
    def write(path, text):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


def still_running(pattern, grace=3.0):
    """Whether a live (not zombie) process matches after a short grace time."""
    deadline = time.monotonic() + grace
    while True:
        pids = subprocess.run(["pgrep", "-f", pattern], capture_output=True,
                              text=True).stdout.split()
        live = [pid for pid in pids
                if subprocess.run(["ps", "-o", "stat=", "-p", pid], capture_output=True,
                                  text=True).stdout.strip()[:1] not in ("", "Z")]
        if not live or time.monotonic() > deadline:
            return bool(live)
        time.sleep(0.1)


class TeardownTest(unittest.TestCase):
    def test_nothing_is_left_behind(self):
        sb = harness.Sandbox(zn_migrate=ZN_MIGRATE)
        root, emu_tmp, port = sb.root, sb.emu.tmp, sb.emu.proxy_port
        lingering = sb.start(["sleep", "60"])
        if ZN_MIGRATE:
            self.assertEqual(sb.run(["version"]).returncode, 0)
        sb.run_tty_program(["true"], timeout=30)
        sb.close()
        self.assertFalse(os.path.exists(root))
        self.assertFalse(os.path.exists(emu_tmp))
        self.assertIsNotNone(lingering.poll())
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", port), timeout=2).close()
        self.assertFalse(still_running(root))

    def test_kept_sandbox_stops_the_emulator_but_keeps_its_files(self):
        sb = harness.Sandbox(zn_migrate=ZN_MIGRATE, keep=True)
        self.addCleanup(shutil.rmtree, sb.root, True)
        emu_tmp, port = sb.emu.tmp, sb.emu.proxy_port
        sb.close()
        self.assertTrue(os.path.isdir(os.path.join(sb.repo, ".git")))
        self.assertFalse(os.path.exists(emu_tmp))
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", port), timeout=2).close()


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        ZN_MIGRATE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
