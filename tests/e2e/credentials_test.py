"""A remote that asks for a user name and a password: on a terminal, git's
questions reach the user at the program's own prompt and the push goes
through, the password nowhere on the screen, in a log or a file; without a
terminal, git's own words and what to do, and `prepare` fails."""
import base64
import http.server
import os
import re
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
        # temporary folder (the channel's socket and its folder).
        self.assertEqual(self.sb.audit(before, outputs=[r.screen], secrets=[PASSWORD]), [])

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


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
