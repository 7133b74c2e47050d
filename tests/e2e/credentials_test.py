"""A remote that asks for a user name and a password: on a terminal, git's
questions reach the user at the program's own prompt and the push goes
through, the password nowhere on the screen, in a log or a file; without a
terminal, git's own words and what to do, and `prepare` fails."""
import base64
import http.server
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import harness  # noqa: E402

BINARY = None
GIT_TOKEN = "ghp_e2eCredentialsTokenThatMustNeverShow1"
USER = "alice"
PASSWORD = "pw-e2eTypedAtThePromptNeverShown42"
BACKEND = 'zarnith {\n  backend "s3" {\n    bucket = "state"\n  }\n}\n'
BRANCH = "ulv-migrate-main"
INTERRUPTED = 130


def fixture():
    f = harness.default_fixture()
    f["github"]["tokens"] = [GIT_TOKEN]
    return f


class AuthRemote:
    """git's http-backend for the folders under `root`, behind basic
    authentication: for every request (`protect` "all") or for pushes only
    ("push"). Counts the requests that gave the right password."""

    def __init__(self, root, protect):
        self.root = root
        self.protect = protect
        self.authorized = 0
        self.backend = os.path.join(
            subprocess.run(["git", "--exec-path"], capture_output=True, text=True, check=True).stdout.strip(),
            "git-http-backend")
        remote = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                remote.serve(self)

            def do_POST(self):
                remote.serve(self)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, rel):
        return "http://127.0.0.1:%d/%s" % (self.port, rel)

    def serve(self, h):
        path, _, query = h.path.partition("?")
        pushing = "git-receive-pack" in path or "service=git-receive-pack" in query
        if self.protect == "all" or pushing:
            want = "Basic " + base64.b64encode(("%s:%s" % (USER, PASSWORD)).encode()).decode()
            if h.headers.get("Authorization") != want:
                h.send_response(401)
                h.send_header("WWW-Authenticate", 'Basic realm="git"')
                h.send_header("Content-Length", "0")
                h.end_headers()
                return
            self.authorized += 1
        body = h.rfile.read(int(h.headers.get("Content-Length") or 0))
        env = {"GIT_PROJECT_ROOT": self.root, "GIT_HTTP_EXPORT_ALL": "1", "PATH_INFO": path,
               "QUERY_STRING": query, "REQUEST_METHOD": h.command, "REMOTE_USER": USER,
               "REMOTE_ADDR": "127.0.0.1", "CONTENT_TYPE": h.headers.get("Content-Type", ""),
               "CONTENT_LENGTH": str(len(body)), "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        for name in ("Content-Encoding", "Git-Protocol"):
            if h.headers.get(name):
                env["HTTP_" + name.upper().replace("-", "_")] = h.headers[name]
        r = subprocess.run([self.backend], input=body, env=env, capture_output=True, timeout=60)
        head, _, rest = r.stdout.partition(b"\r\n\r\n")
        status = 200
        headers = []
        for line in head.decode("latin-1").split("\r\n"):
            name, _, value = line.partition(":")
            if name.lower() == "status":
                status = int(value.split()[0])
            elif name:
                headers.append((name, value.strip()))
        h.send_response(status)
        for name, value in headers:
            h.send_header(name, value)
        h.send_header("Content-Length", str(len(rest)))
        h.end_headers()
        h.wfile.write(rest)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Credentials(unittest.TestCase):
    def start(self, protect):
        """A repository whose remote asks for the password as `protect` says."""
        self.sb = harness.Sandbox(zn_migrate=BINARY, fixture=fixture())
        self.addCleanup(self.sb.close)
        self.sb.write("main.zn", BACKEND)
        self.sb.commit("configuration")
        self.sb.git("push", "-q", "origin", "main")
        self.remote = AuthRemote(os.path.join(self.sb.root, "remotes"), protect)
        self.addCleanup(self.remote.close)
        self.url = self.remote.url(os.path.relpath(self.sb.remote, os.path.join(self.sb.root, "remotes")))
        self.sb.git("remote", "set-url", "origin", self.url)
        self.env = {"ZN_GIT_PAT_TOKEN": GIT_TOKEN, "ZN_MIGRATE_ENABLE_LOG": "true", "ZN_MIGRATE_LOG_LEVEL": "trace",
                    "NO_PROXY": "127.0.0.1", "no_proxy": "127.0.0.1"}

    def remote_heads(self):
        return subprocess.run(["git", "--git-dir", self.sb.remote, "for-each-ref", "--format=%(refname)"],
                              capture_output=True, text=True, check=True).stdout

    def on_terminal(self, steps):
        env = ["env"] + ["%s=%s" % kv for kv in self.env.items()]
        return self.sb.run_tty_program(env + [BINARY, "prepare"], steps, timeout=120)

    def test_the_password_typed_at_the_program_s_prompt_reaches_git(self):
        self.start("all")
        before = self.sb.snapshot()

        def shown(text, times):
            return lambda screen: screen.count(text) >= times

        # Each git run that reaches the remote asks again (no credential
        # helper keeps the answer): the branch check, then the push.
        r = self.on_terminal([
            ("VCS-driven workspaces", "no\r"), ("Create a branch named", "yes\r"),
            (shown("Username for 'http://127.0.0.1:%d'" % self.remote.port, 1), USER + "\r"),
            (shown("Password for 'http://%s@127.0.0.1:%d'" % (USER, self.remote.port), 1), PASSWORD + "\r"),
            (shown("Username for", 2), USER + "\r"), (shown("Password for", 2), PASSWORD + "\r"),
            ("open a pull request", "no\r")])
        self.assertEqual(r.returncode, 0, r.screen)
        self.assertIn("Branch %s pushed to remote" % BRANCH, r.screen)
        self.assertIn("refs/heads/" + BRANCH, self.remote_heads())
        self.assertGreater(self.remote.authorized, 0)
        # The user name is typed in the open, the password is not echoed.
        self.assertRegex(r.screen, r"Username for 'http://127\.0\.0\.1:\d+': %s\n" % USER)
        self.assertNotIn(PASSWORD, r.screen)
        self.assertTrue(r.echo_on, r.stty)
        # Not in a log, a file, the repository's objects; nothing left in the
        # temporary folder.
        self.assertEqual(self.sb.audit(before, outputs=[r.screen], secrets=[PASSWORD]), [])

    def test_a_wrong_password_then_the_remedy_followed(self):
        """A password typed wrong: the push fails in git's words with what
        to do; done word for word (the command run again), the next run
        asks again and the branch is pushed."""
        self.start("push")
        first = self.on_terminal([("VCS-driven workspaces", "no\r"), ("Create a branch named", "yes\r"),
                                  ("Username for", USER + "\r"), ("Password for", "not-the-password\r")])
        said = " ".join(first.screen.split())
        self.assertEqual(first.returncode, 1, first.screen)
        self.assertIn("fatal: Authentication failed for", said)
        self.assertIn("Check the user name and password (or access token) for the remote, or your ssh key's "
                      "passphrase, and run the command again.", said)
        self.assertNotIn("refs/heads/" + BRANCH, self.remote_heads())
        # What the run left for the user to commit, with the command that
        # does it: typed as given, it leaves a clean tree.
        m = re.search(r"Before you run the command again: .* commit them with '([^']*)'", said)
        self.assertIsNotNone(m, first.screen)
        subprocess.run(["sh", "-c", m.group(1)], cwd=self.sb.repo, check=True, capture_output=True)
        self.assertEqual(self.sb.git("status", "--porcelain"), "")
        # The run again asks again, and the push goes through.
        again = self.on_terminal([("VCS-driven workspaces", "no\r"), ("Username for", USER + "\r"),
                                  ("Password for", PASSWORD + "\r"), ("open a pull request", "no\r")])
        self.assertEqual(again.returncode, 0, again.screen)
        self.assertIn("Branch %s pushed to remote" % BRANCH, again.screen)
        self.assertEqual(subprocess.run(["git", "--git-dir", self.sb.remote, "rev-parse", BRANCH],
                                        capture_output=True, text=True, check=True).stdout,
                         self.sb.git("rev-parse", "HEAD"))

    def test_ctrl_c_at_the_push_s_password_question(self):
        self.start("push")
        t0 = time.monotonic()
        r = self.on_terminal([("VCS-driven workspaces", "no\r"), ("Create a branch named", "yes\r"),
                              ("Username for", USER + "\r"), ("Password for", ["C-c"])])
        # At once: the push, which the stop lets finish, waits on the answer
        # no more.
        self.assertEqual(r.returncode, INTERRUPTED, r.screen)
        self.assertLess(time.monotonic() - t0, 20, r.screen)
        self.assertTrue(r.echo_on, r.stty)
        self.assertTrue(r.cursor_visible, r.screen)
        self.assertNotIn("refs/heads/" + BRANCH, self.remote_heads())
        self.assertEqual([argv for _, argv in self.sb.processes() if argv and argv[0] in ("git", BINARY)], [])
        self.assertEqual(os.listdir(self.sb.tmp), [])

    def test_without_a_terminal_git_s_words_and_what_to_do(self):
        cases = [
            # The remote asks on every request: the branch check fails first.
            ("all", "Error checking if branch %s exists, err: exit status 128: fatal: could not read Username for "
                    "'%s': terminal prompts disabled. zarnith migrate will not create a pull request."),
            # Only a push asks.
            ("push", "Error pushing branch %s, err: failed to push the commit: fatal: could not read Username for "
                     "'%s': terminal prompts disabled. Zarnith Migrate will not create a pull request."),
        ]
        for protect, message in cases:
            with self.subTest(protect):
                self.start(protect)
                r = self.sb.run(["prepare"], input="no\nyes\nno\n", env=self.env, timeout=120)
                out = r.stdout + r.stderr
                self.assertEqual(r.returncode, 1, out)
                origin = "http://127.0.0.1:%d" % self.remote.port
                self.assertIn(message % (BRANCH, origin), out)
                self.assertIn("credential helper", out)
                self.assertIn("ssh agent (ssh-add)", out)
                self.assertNotIn("Contact Quorvane support", out)
                self.assertNotIn("err: exit status 128.", out)
                self.assertNotIn("refs/heads/" + BRANCH, self.remote_heads())
                self.assertEqual(os.listdir(self.sb.tmp), [])
                self.sb.close()


def nobody():
    """The uid and gid of a second local user, or None."""
    try:
        import pwd
        entry = pwd.getpwnam("nobody")
        return entry.pw_uid, entry.pw_gid
    except (ImportError, KeyError):
        return None


class Channel(unittest.TestCase):
    """The channel to the program's prompt: there whatever the temporary
    folder is, no name in it another user can take or reach, a question that
    ends with its asker, the user's own programs in git's order, and no copy
    of the answer left."""

    start = Credentials.start
    remote_heads = Credentials.remote_heads
    on_terminal = Credentials.on_terminal

    ANSWERS = [("VCS-driven workspaces", "no\r"), ("Create a branch named", "yes\r"),
               ("Username for", USER + "\r"), ("Password for", PASSWORD + "\r")]

    def program(self, *argv):
        """The pid of this sandbox's zn-migrate run with `argv` after the
        program, or None."""
        for pid, args in self.sb.processes():
            if args and args[0] == BINARY and args[1:1 + len(argv)] == list(argv):
                return pid
        return None

    def test_a_channel_wherever_the_temporary_folder_is(self):
        cases = [("missing", None), ("unwritable", 0o500), ("a link", "link"), ("world-writable, no sticky bit", 0o777)]
        for name, kind in cases:
            with self.subTest(name):
                self.start("push")
                place = os.path.join(self.sb.root, "elsewhere")
                tmpdir = place
                if kind is not None:
                    os.makedirs(place)
                    if kind == "link":
                        tmpdir = os.path.join(self.sb.root, "tmp-link")
                        os.symlink(place, tmpdir)
                        os.chmod(place, 0o777)
                    else:
                        os.chmod(place, kind)
                self.env["TMPDIR"] = tmpdir
                r = self.on_terminal(self.ANSWERS + [("open a pull request", "no\r")])
                self.assertEqual(r.returncode, 0, r.screen)
                self.assertIn("Branch %s pushed to remote" % BRANCH, r.screen)
                if kind is not None:
                    self.assertEqual(os.listdir(place), [], "made in a folder another user may change")
                    os.chmod(place, 0o700)
                self.sb.close()

    def test_a_question_ends_with_its_asker(self):
        self.start("push")

        def kill_asker():
            for pid, argv in self.sb.processes():
                if argv and argv[0] == BINARY and len(argv) >= 2 and argv[1].startswith("Password for"):
                    os.kill(pid, signal.SIGKILL)

        t0 = time.monotonic()
        # Nothing is typed after the password question: the run goes on by
        # itself once the asker has gone.
        r = self.on_terminal(self.ANSWERS[:3] + [("Password for", kill_asker)])
        self.assertLess(time.monotonic() - t0, 60, r.screen)
        self.assertEqual(r.returncode, 1, r.screen)
        self.assertIn("could not read Password", r.screen)
        self.assertTrue(r.echo_on, r.stty)
        self.assertNotIn("refs/heads/" + BRANCH, self.remote_heads())

    def test_the_user_s_ssh_askpass_answers_git(self):
        self.start("push")
        own = os.path.join(self.sb.bin, "own-askpass")
        with open(own, "w") as f:
            f.write('#!/bin/sh\ncase "$1" in Username*) echo %s;; *) echo %s;; esac\n' % (USER, PASSWORD))
        os.chmod(own, 0o700)
        self.env["SSH_ASKPASS"] = own
        self.env.pop("DISPLAY", None)
        # Git asks the user's program, whatever ssh could do with it: no
        # question of the program's.
        r = self.on_terminal(self.ANSWERS[:2] + [("open a pull request", "no\r")])
        self.assertEqual(r.returncode, 0, r.screen)
        self.assertNotIn("Username for", r.screen)
        self.assertIn("refs/heads/" + BRANCH, self.remote_heads())

    def test_the_user_s_ssh_askpass_with_an_ssh_remote(self):
        if shutil.which("sshd") is None:
            self.skipTest("skipped: no sshd on this machine to serve an ssh remote")
        self.skipTest("skipped: an ssh remote with a passphrase is not set up here yet")

    def test_a_second_user_gets_nothing(self):
        if os.geteuid() != 0 or nobody() is None:
            self.skipTest("skipped: needs root and a second local user (nobody)")
        uid, gid = nobody()
        self.start("push")
        theirs = os.path.join(self.sb.root, "theirs")
        os.makedirs(theirs)
        os.chown(theirs, uid, gid)
        os.chmod(theirs, 0o777)
        self.env["TMPDIR"] = theirs
        replies, seen = [], []

        def take_over():
            # The token, as the second user could never read it, and every
            # name of the program's in the system's list: they ask "yes".
            git_pid = next(pid for pid, argv in self.sb.processes() if argv and argv[0] == BINARY
                           and len(argv) >= 2 and argv[1].startswith("Password for"))
            with open("/proc/%d/environ" % git_pid, "rb") as f:
                env = dict(e.split(b"=", 1) for e in f.read().split(b"\0") if b"=" in e)
            token = env[b"ZN_MIGRATE_ASKPASS_TOKEN"]
            names = set()
            with open("/proc/net/unix") as f:
                for line in f:
                    path = line.split()[-1]
                    if path.startswith("@zn-migrate-"):
                        names.add(path[1:])
            question = token + b"\n?Are you sure you want to continue connecting (yes/no)? "
            got = os.pipe()
            child = os.fork()
            if child == 0:
                try:
                    os.close(got[0])
                    os.setgid(gid)
                    os.setuid(uid)
                    said = b""
                    for name in sorted(names):
                        s = socket.socket(socket.AF_UNIX)
                        try:
                            s.connect(b"\0" + name.encode())
                            s.sendall(question)
                            s.shutdown(socket.SHUT_WR)
                            said += b"[" + s.recv(100) + b"]"
                        except OSError:
                            said += b"refused"
                    os.write(got[1], said)
                finally:
                    os._exit(0)
            os.close(got[1])
            out = b""
            while True:
                chunk = os.read(got[0], 4096)
                if not chunk:
                    break
                out += chunk
            os.close(got[0])
            os.waitpid(child, 0)
            replies.append(out.decode(errors="replace"))
            # Nothing of the program's in their folder to swap for their own.
            seen.append(os.listdir(theirs))
            subprocess.run(["tmux", "-S", os.path.join(self.sb.root, "tmux.sock"), "send-keys", "-t", "zn", "-l",
                            PASSWORD], env=self.sb.env, check=True, timeout=30)
            subprocess.run(["tmux", "-S", os.path.join(self.sb.root, "tmux.sock"), "send-keys", "-t", "zn",
                            "Enter"], env=self.sb.env, check=True, timeout=30)

        r = self.on_terminal(self.ANSWERS[:3] + [("Password for", take_over), ("open a pull request", "no\r")])
        self.assertEqual(r.returncode, 0, r.screen)
        self.assertNotIn("Are you sure", r.screen)
        self.assertEqual(len(replies), 1)
        self.assertNotIn("yes", replies[0])
        self.assertNotIn("=", replies[0])
        self.assertEqual(seen, [[]])
        self.assertEqual(os.listdir(theirs), [])

    def test_no_copy_of_the_password_in_the_program_s_memory(self):
        if os.geteuid() != 0:
            self.skipTest("skipped: reading the memory of a run needs root")
        self.start("push")
        found = []

        def search_memory():
            pid = self.program("prepare")
            with open("/proc/%d/maps" % pid) as maps, open("/proc/%d/mem" % pid, "rb", 0) as mem:
                for line in maps:
                    fields = line.split()
                    if "r" not in fields[1]:
                        continue
                    start, end = (int(x, 16) for x in fields[0].split("-"))
                    # The sanitizer's shadow, reserved but never written.
                    if end - start > 1 << 30:
                        continue
                    chunk = 1 << 24
                    for at in range(start, end, chunk):
                        try:
                            mem.seek(at)
                            data = mem.read(min(chunk + 64, end - at))
                        except (OSError, ValueError, OverflowError):
                            continue
                        # Whole, or the parts a short string's buffer and a
                        # longer one's heap copy would keep.
                        for secret in (PASSWORD, PASSWORD[:15], PASSWORD[16:]):
                            if secret.encode() in data:
                                found.append("%s in %s" % (secret[:4], " ".join(fields[5:]) or "anonymous memory"))
            subprocess.run(["tmux", "-S", os.path.join(self.sb.root, "tmux.sock"), "send-keys", "-t", "zn", "-l",
                            "no"], env=self.sb.env, check=True, timeout=30)
            subprocess.run(["tmux", "-S", os.path.join(self.sb.root, "tmux.sock"), "send-keys", "-t", "zn",
                            "Enter"], env=self.sb.env, check=True, timeout=30)

        # Held at the question after the push, its memory read whole.
        r = self.on_terminal(self.ANSWERS + [("open a pull request", search_memory)])
        self.assertEqual(r.returncode, 0, r.screen)
        self.assertEqual(found, [])

    def test_no_core_file_after_an_abort_at_the_question(self):
        with open("/proc/sys/kernel/core_pattern") as f:
            pattern = f.read().strip()
        if pattern.startswith("|") or "/" in pattern:
            self.skipTest("skipped: core files go to %s, not to the working directory" % pattern)
        self.start("push")

        def abort():
            os.kill(self.program("prepare"), signal.SIGABRT)

        # The sanitizer turns core files off on its own: on, as a plain build
        # has them (a bounded size is enough to show one is made).
        self.env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":disable_coredump=0"
        env = ["env"] + ["%s=%s" % kv for kv in self.env.items()]
        r = self.sb.run_tty_program(["sh", "-c", 'ulimit -c 400000; exec "$@"', "sh"] + env + [BINARY, "prepare"],
                                    self.ANSWERS[:3] + [("Password for", abort)], timeout=120)
        self.assertNotEqual(r.returncode, 0, r.screen)
        cores = [n for n in os.listdir(self.sb.repo) if n.startswith("core")]
        self.assertEqual(cores, [])
        self.assertTrue(r.echo_on, r.stty)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
