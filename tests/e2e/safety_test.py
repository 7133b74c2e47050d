"""The frame under hostile surroundings: interrupts while output is stuck, log
files and start-up files that are not what they seem, closed or full
standard descriptors."""
import fcntl
import os
import signal
import stat
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
import harness  # noqa: E402

BINARY = None


def full_pipe():
    """A pipe whose write end takes nothing more: nobody reads it."""
    r, w = os.pipe()
    fcntl.fcntl(w, fcntl.F_SETPIPE_SZ, 4096)
    os.set_blocking(w, False)
    try:
        while True:
            os.write(w, b"x" * 4096)
    except BlockingIOError:
        pass
    os.set_blocking(w, True)
    return r, w


class Safety(unittest.TestCase):
    def setUp(self):
        self.sb = harness.Sandbox(zn_migrate=BINARY)
        self.sb.__enter__()

    def tearDown(self):
        self.sb.__exit__(None, None, None)

    def start_stuck(self, argv):
        """Starts argv with its standard output a full pipe; returns it once it runs."""
        r, w = full_pipe()
        p = subprocess.Popen(argv, stdout=w, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                             env=self.sb.env, cwd=self.sb.repo, start_new_session=True, text=True)
        self.sb.procs.append(p)
        os.close(w)
        self.addCleanup(os.close, r)
        time.sleep(0.5)  # let it reach its first write
        return p

    def test_interrupt_ends_a_run_stuck_on_its_output(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(sig=sig.name):
                p = self.start_stuck([BINARY, "-h"])
                os.kill(p.pid, sig)
                try:
                    p.wait(timeout=15)
                except subprocess.TimeoutExpired:
                    self.fail("still running 15 s after %s" % sig.name)
                # Ended by the signal itself, so a shell reads 128 + signal.
                self.assertEqual(p.returncode, -sig)

    def test_a_shell_loop_stops_at_the_first_interrupt(self):
        script = 'for i in 1 2 3; do "$0" -h; echo "after $i" >&2; done'
        p = self.start_stuck(["bash", "-c", script, BINARY])
        os.killpg(p.pid, signal.SIGINT)  # as a terminal's Ctrl+C
        try:
            _, err = p.communicate(timeout=15)
        except subprocess.TimeoutExpired:
            self.fail("the loop went on after the interrupt")
        self.assertNotIn("after", err)
        self.assertEqual(p.returncode, -signal.SIGINT)

    def log_file(self):
        d = os.path.join(self.sb.home, ".zn-migrate", "logs", "prepare")
        os.makedirs(d)
        return os.path.join(d, time.strftime("%m-%d-%Y") + ".log")

    def test_log_file_that_is_not_a_regular_file(self):
        outside = os.path.join(self.sb.root, "outside")
        with open(outside, "w") as f:
            f.write("keep\n")
        plants = [("FIFO", os.mkfifo), ("link", lambda p: os.symlink(outside, p))]
        for title, plant in plants:
            with self.subTest(title):
                path = self.log_file()
                plant(path)
                r = self.sb.run(["prepare"], env={"ZN_MIGRATE_ENABLE_LOG": "true"}, timeout=20)
                self.assertEqual(r.returncode, 1, r.stderr)
                # The file is refused up front and the command goes on without it.
                self.assertIn("Warning: not logging to a file: " + path, r.stderr)
                self.assertIn("No directories containing Zarnith files found", r.stderr)
                with open(outside) as f:
                    self.assertEqual(f.read(), "keep\n")
                os.remove(path)
                os.removedirs(os.path.dirname(path))

    def test_standard_output_closed_or_full(self):
        with open("/dev/full", "w") as full:
            r = subprocess.run([BINARY, "version"], stdout=full, stderr=subprocess.PIPE, text=True,
                               env=self.sb.env, timeout=20)
        self.assertEqual(r.returncode, 1)
        self.assertIn("zn-migrate: error writing standard output", r.stderr)
        # Closed descriptors are taken by /dev/null first: the output goes
        # nowhere and the run succeeds.
        r = subprocess.run(["sh", "-c", 'exec "$0" version >&- 2>&-', BINARY], env=self.sb.env, timeout=20)
        self.assertEqual(r.returncode, 0)

    def test_bashrc_that_links_to_a_device(self):
        node = os.path.join(self.sb.root, "node")
        if os.geteuid() == 0:
            os.mknod(node, stat.S_IFCHR | 0o666, os.makedev(1, 3))
        else:
            os.mkfifo(node)
        before = os.stat(node)
        rc = os.path.join(self.sb.home, ".bashrc")
        os.symlink(node, rc)
        with open(os.path.join(self.sb.home, ".zshrc"), "w") as f:
            f.write("export Z=1\n")
        r = self.sb.run(["-install-autocomplete"], timeout=20)
        self.assertEqual(r.returncode, 1)
        self.assertIn("not a regular file", r.stderr)
        after = os.stat(node)
        self.assertEqual((after.st_mode, after.st_rdev), (before.st_mode, before.st_rdev))
        self.assertTrue(os.path.islink(rc))
        with open(os.path.join(self.sb.home, ".zshrc")) as f:
            self.assertIn("complete -o nospace -C ", f.read())


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
