"""Output folders are written whole or not at all: Ctrl-C while `stacks
prepare` writes its files leaves both of its folders complete, or neither,
and nothing under another name for a later command to meet."""
import json
import os
import shutil
import signal
import sys
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import harness  # noqa: E402
import stacks_prepare_test as sp  # noqa: E402

BINARY = None
FOLDERS = ("_stacks_generated", "stacks_migration_infra")
# Files in the module, copied into the generated folder: enough to keep the
# writer busy for a good part of a second, so the interrupt lands while it
# writes.
MODULE_FILES = 3000
ATTEMPTS = 3


def tree(root):
    """Every file under root with its bytes."""
    out = {}
    for d, _dirs, files in os.walk(root):
        for name in files:
            path = os.path.join(d, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, root)] = f.read()
    return out


class OutputFolders(unittest.TestCase):
    def setUp(self):
        self.sb = harness.Sandbox(zn_migrate=BINARY, fixture=sp.fixture())
        self.sb.__enter__()
        self.sb.write("zarnith.zn", sp.CLOUD)
        self.sb.write("main.zn", sp.ROOT)
        self.sb.write("modules/net/main.zn", sp.MODULE)
        for i in range(MODULE_FILES):
            self.sb.write("modules/net/files/part-%04d.txt" % i, "part %d\n" % i)
        self.sb.write(".zarnith.lock.ozm", sp.LOCK)
        self.sb.write(".zarnith/modules/modules.json", json.dumps(sp.MODULES_JSON))
        self.sb.write("stack-migrate-config.ozm", sp.CONFIG)
        # The sanity check's tool runs leave nothing in the folders.
        self.sb.tool_scenario({"version": "1.13.2"})
        self.env = {"NO_COLOR": "1"}

    def tearDown(self):
        self.sb.__exit__(None, None, None)

    def ours(self):
        """The entries of the repository that the files writer made, under any name."""
        return sorted(n for n in os.listdir(self.sb.repo) if any(f in n for f in FOLDERS))

    def written(self):
        return {f: tree(os.path.join(self.sb.repo, f)) for f in FOLDERS}

    def remove_folders(self):
        for name in self.ours():
            shutil.rmtree(os.path.join(self.sb.repo, name))

    def test_ctrl_c_while_the_files_are_written_leaves_no_half_folder(self):
        # A run to the end gives what whole folders hold ("no": no variable
        # sets, so every run writes the same).
        r = self.sb.run(["stacks", "prepare"], input="no\n", env=self.env, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        whole = self.written()
        self.assertIn("modules/net/files/part-%04d.txt" % (MODULE_FILES - 1), whole["_stacks_generated"])
        self.assertIn("/* commented by zn-migrate", whole["_stacks_generated"]["modules/net/main.zn"].decode())
        self.remove_folders()

        during = 0
        for attempt in range(ATTEMPTS):
            p = self.sb.start([BINARY, "stacks", "prepare"], env=self.env)
            p.stdin.write("no\n")
            p.stdin.flush()
            deadline = time.monotonic() + 120
            while not self.ours() and p.poll() is None and time.monotonic() < deadline:
                time.sleep(0.0005)
            seen = self.ours()
            self.assertTrue(seen, "attempt %d: the writer never ran" % attempt)
            r = self.sb.interrupt(p, timeout=120)
            shown = r.stdout + r.stderr
            self.assertEqual(r.returncode, -signal.SIGINT, shown)
            # Only the folders' own names, never a temporary one left behind.
            left = self.ours()
            self.assertIn(left, ([], list(FOLDERS)), shown)
            if left:
                self.assertEqual(self.written(), whole, "attempt %d: a folder left half-written" % attempt)
            # Sent while the folders were still being written, not yet in place.
            during += not any(name in seen for name in FOLDERS)
            self.remove_folders()
        self.assertGreater(during, 0, "no interrupt reached the writer at work")


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main()
