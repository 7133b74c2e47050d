#!/usr/bin/env python3
"""The demo driver that `scripts/demo` runs, against a built zn-migrate.

Usage: demo_test.py path/to/zn-migrate
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # leave no cache files in the source tree

import demo  # noqa: E402
import harness  # noqa: E402

ZN_MIGRATE = None


def working_in(root, grace=5):
    """The live processes whose working directory lies in `root`."""
    deadline = time.monotonic() + grace
    while True:
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                cwd = os.readlink("/proc/%s/cwd" % pid)
                with open("/proc/%s/stat" % pid) as f:
                    zombie = f.read().rsplit(")", 1)[1].split()[0] == "Z"
            except OSError:
                continue
            if not zombie and (cwd + "/").startswith(root + "/"):
                found.append(int(pid))
        if not found or time.monotonic() > deadline:
            return found
        time.sleep(0.1)


class DemoTest(unittest.TestCase):
    def start(self):
        p = subprocess.Popen([sys.executable, os.path.join(HERE, "demo.py"), ZN_MIGRATE],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.addCleanup(lambda: p.poll() is None and p.kill())
        return p

    def sandbox_of(self, out):
        m = re.search(r"^==> The sandbox is (\S+)$", out, re.M)
        self.assertIsNotNone(m, out)
        root = m.group(1)
        self.addCleanup(shutil.rmtree, root, True)
        return root

    def test_sample_migration_ends_on_the_emulator(self):
        p = self.start()
        out, _ = p.communicate(timeout=400)
        self.assertEqual(p.returncode, 0, out)
        for shown in ("Found 3 directories with Zarnith files", "docs/example",
                      "Branch ulv-migrate-main pushed to remote", "Migration Summary",
                      "project app (", "  workspace app_dev (", "  workspace app_prod (",
                      "  workspace network_default (", "variable db_password = (sensitive)",
                      "variable image_tag = v1.4.2", "variable cidr = 10.20.0.0/16",
                      "variable region = eu-west-1", "  ulv-migrate-main"):
            self.assertIn(shown, out)
        self.assertRegex(out, r"Number of Directories Skipped\s*\S\s*1\b")
        for secret in (harness.DEFAULT_TOKEN, demo.GIT_TOKEN, "demo-only-password"):
            self.assertNotIn(secret, out)
        root = self.sandbox_of(out)
        # The sandbox stays for a look, under the system's temporary folder.
        self.assertTrue(os.path.isfile(os.path.join(root, "work", demo.REPO, demo.CONFIGS, "variables.zn")))
        self.assertEqual(os.path.dirname(root), tempfile.gettempdir())

    def test_terminated_demo_stops_what_it_started(self):
        p = self.start()
        seen = ""
        deadline = time.monotonic() + 120
        while "$ zn-migrate prepare" not in seen and time.monotonic() < deadline:
            line = p.stdout.readline()
            if not line:
                break
            seen += line
        self.assertIn("$ zn-migrate prepare", seen)
        p.send_signal(signal.SIGTERM)
        out, _ = p.communicate(timeout=60)
        self.assertEqual(p.returncode, 128 + signal.SIGTERM, seen + out)
        root = self.sandbox_of(seen + out)
        self.assertEqual(working_in(root), [], "processes of the sandbox outlived the demo")


if __name__ == "__main__":
    ZN_MIGRATE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
