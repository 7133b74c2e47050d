"""Sandboxes for end-to-end tests of zn-migrate.

A `Sandbox` holds everything one scenario needs, under one temporary
directory that is removed again on close:

* a HOME with the Zarnith tool's credentials file and a git identity;
* a git repository (the working directory of the runs) whose remote "origin"
  is a local bare repository under a path that names the code host, so the
  remote address reads as "<root>/remotes/github.com/<owner>/<repo>.git";
* the service emulator (in this process), reached through HTTPS_PROXY with
  its throw-away CA in SSL_CERT_FILE;
* the stand-in `zarnith` first on PATH, with its scenario and call record.

    with Sandbox(zn_migrate="path/to/zn-migrate") as sb:
        sb.tool_scenario({"commands": [...]})
        r = sb.run(["prepare"], input="yes\\n")
        sb.requests()      # what reached the service
        sb.tool_calls()    # how the tool was run

The environment of the runs is built from scratch (see `Sandbox.env`): no ZN_
or ZNE_ variable of the calling process leaks into a scenario.
"""

import json
import os
import re
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FAKES = os.path.normpath(os.path.join(HERE, "..", "fakes"))
sys.path.insert(0, FAKES)
sys.dont_write_bytecode = True  # leave no cache files in the source tree

import emulator  # noqa: E402

SERVICE_HOST = emulator.DEFAULT_SERVICE_HOST
DEFAULT_TOKEN = "tok-sandbox-user"
# Variables a run may inherit: the search path, the locale and the sanitizers' settings.
INHERITED = ("PATH", "LANG", "LC_ALL", "TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")


def write_tool_launcher(path):
    """Puts the stand-in tool at `path`, started by this interpreter itself.

    Through `#!/usr/bin/env python3` every run would go through whatever
    stands first on PATH; a version manager's shim there costs a second or
    more a run on a busy machine, which swamps the delays the scenarios set.
    -S: the stand-in needs the standard library only.
    """
    with open(path, "w") as f:
        f.write("#!/bin/sh\nexec %s -S %s \"$@\"\n"
                % (shlex.quote(sys.executable or "python3"), shlex.quote(os.path.join(FAKES, "zarnith"))))
    os.chmod(path, 0o755)


def default_fixture(token=DEFAULT_TOKEN, owner="owner", repo="repo", code_host="github.com",
                    git_token=None):
    """One organization, and the sandbox's repository on its code host with full rights
    (on GitHub, for the token `git_token` alone when one is given)."""
    full = owner + "/" + repo
    fixture = {"tokens": {"user": token},
               "organizations": [{"name": "acme", "email": "ops@acme.test",
                                  "stacks_enabled": True}],
               "projects": [{"id": "prj-default", "name": "Default Project",
                             "organization": "acme"}]}
    if code_host == "github.com":
        fixture["github"] = {"repos": {full: {"permissions": {
            "admin": True, "maintain": True, "push": True, "triage": True, "pull": True}}}}
        if git_token is not None:
            fixture["github"]["tokens"] = [git_token]
    elif code_host == "gitlab.com":
        fixture["gitlab"] = {"projects": {full: {"permissions": {
            "project_access": {"access_level": 40}, "group_access": None}}}}
    elif code_host == "bitbucket.org":
        fixture["bitbucket"] = {"repos": {full: {
            "scopes": "repository:write, pullrequest:write",
            "credential_type": "repo_access_token"}}}
    return fixture


def fixture_tokens(fixture):
    """The service tokens of a fixture and the code hosts' allowed tokens."""
    found = []
    tokens = fixture.get("tokens", {})
    found += list(tokens.values()) if isinstance(tokens, dict) else list(tokens)
    for host in ("github", "gitlab", "bitbucket"):
        found += list((fixture.get(host) or {}).get("tokens") or [])
    return [t for t in found if isinstance(t, str) and t]


# What a crash or a sanitizer's report leaves in a run's output.
CRASH = re.compile(r"Sanitizer|runtime error:|Segmentation fault|core dumped")


def case_sandbox(test, zn_migrate, git_token, configuration=None, pushed=False):
    """A sandbox for one test case, closed when the case ends, whose code host
    takes `git_token`. With `configuration`, main.zn holds it; with `pushed`
    too, it is committed and reaches the remote first, so every clone has it."""
    sb = Sandbox(zn_migrate=zn_migrate, fixture=default_fixture(git_token=git_token))
    sb.__enter__()
    test.addCleanup(sb.__exit__, None, None, None)
    if configuration is not None:
        sb.write("main.zn", configuration)
        if pushed:
            sb.commit("configuration")
            sb.git("push", "-q", "origin", "main")
    return sb


# The line a terminal run's shell writes once the program has ended.
PANE_END = "zn-sandbox-pane-end"


class TtyResult:
    """A terminal run: its status and screen, and how the program left the
    terminal: `stty` is `stty -a` run in the same pane once it ended, and
    `cursor_visible` the pane's cursor flag."""

    def __init__(self, status, screen, stty=None, cursor_visible=None):
        self.returncode = status
        self.screen = screen
        self.stty = stty
        self.cursor_visible = cursor_visible

    @property
    def echo_on(self):
        """Whether the terminal echoes typed text again (None when unknown)."""
        if self.stty is None:
            return None
        return re.search(r"(^|\s)echo(\s|$)", self.stty) is not None


class Sandbox:
    def __init__(self, zn_migrate=None, fixture=None, token=DEFAULT_TOKEN, faults=None,
                 owner="owner", repo="repo", code_host="github.com", lifetime=300,
                 credentials=True, extra_hosts=(), keep=False):
        self.keep = keep  # close() leaves the directory for a person to look at
        self.zn_migrate = os.path.abspath(zn_migrate) if zn_migrate else None
        self.token = token
        self.root = tempfile.mkdtemp(prefix="zn-sandbox-")
        self.procs = []
        self.secrets = [token]  # what audit() looks for; tests add the tokens they bring
        self.emu = None
        try:
            if fixture is None:
                fixture = default_fixture(token, owner, repo, code_host)
            self.secrets += fixture_tokens(fixture)
            self._build(fixture, faults, owner, repo, code_host, lifetime, credentials,
                        extra_hosts)
        except BaseException:
            self.close()
            raise

    # -- set-up

    def _build(self, fixture, faults, owner, repo, code_host, lifetime, credentials,
               extra_hosts):
        self.home = os.path.join(self.root, "home")
        self.bin = os.path.join(self.root, "bin")
        self.tool_dir = os.path.join(self.root, "tool")
        # The runs' temporary folder: inside the sandbox, so audit() sees what is left there.
        self.tmp = os.path.join(self.root, "tmp")
        for d in (self.home, self.bin, self.tool_dir, self.tmp):
            os.makedirs(d)
        write_tool_launcher(os.path.join(self.bin, "zarnith"))
        if credentials:
            self.write_credentials({SERVICE_HOST: {"token": self.token}})
        with open(os.path.join(self.home, ".gitconfig"), "w") as f:
            f.write("[user]\n\tname = Sandbox User\n\temail = sandbox@example.test\n"
                    "[init]\n\tdefaultBranch = main\n")
        self.tool_record = os.path.join(self.tool_dir, "calls.jsonl")
        self.tool_scenario_file = os.path.join(self.tool_dir, "scenario.json")
        self.tool_scenario({})

        self.emu = emulator.Emulator(fixture, faults, extra_hosts=extra_hosts,
                                     log_path=os.path.join(self.root, "requests.jsonl"))
        self.emu.start(lifetime=lifetime)

        self.remote = os.path.join(self.root, "remotes", code_host, owner, repo + ".git")
        self.repo = os.path.join(self.root, "work", repo)
        os.makedirs(self.remote)
        os.makedirs(self.repo)
        self.git("init", "--bare", "-q", self.remote, cwd=self.root)
        self.git("init", "-q")
        self.git("remote", "add", "origin", self.remote)
        self.write("README.md", "# sandbox\n")
        self.commit("initial commit")
        self.git("push", "-q", "-u", "origin", "main")

    @property
    def env(self):
        env = {k: os.environ[k] for k in INHERITED if k in os.environ}
        env.update({
            "PATH": self.bin + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "TERM": "xterm-256color",
            "HTTPS_PROXY": self.emu.proxy_url, "https_proxy": self.emu.proxy_url,
            # Plain HTTP is refused by the proxy: nothing leaves the machine.
            "HTTP_PROXY": self.emu.proxy_url, "http_proxy": self.emu.proxy_url,
            "SSL_CERT_FILE": self.emu.ca_file, "CURL_CA_BUNDLE": self.emu.ca_file,
            "GIT_CONFIG_NOSYSTEM": "1", "GIT_TERMINAL_PROMPT": "0",
            "ZN_FAKE_SCENARIO": self.tool_scenario_file,
            "ZN_FAKE_RECORD": self.tool_record,
            "TMPDIR": self.tmp,
        })
        env.setdefault("LANG", "C.UTF-8")
        return env

    def write_credentials(self, hosts):
        """The tool's credentials file: {"credentials": {host: {"token": ...}}}."""
        d = os.path.join(self.home, ".zarnith.d")
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "credentials.znrc.json"), "w") as f:
            json.dump({"credentials": hosts}, f, indent=2)

    def tool_scenario(self, scenario):
        """Replaces what the stand-in tool answers (format: tests/fakes/README.md)."""
        with open(self.tool_scenario_file, "w") as f:
            json.dump(scenario, f, indent=2)

    def write(self, rel, text):
        path = os.path.join(self.repo, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        return path

    def git(self, *args, cwd=None):
        r = subprocess.run(["git"] + list(args), cwd=cwd or self.repo, env=self.env,
                           capture_output=True, text=True, timeout=60)
        if r.returncode != 0:
            raise RuntimeError("git %s failed: %s" % (" ".join(args), r.stderr.strip()))
        return r.stdout

    def remote_git(self, *args):
        """git on the sandbox's remote: its output, or None when git fails
        (a branch the remote does not have)."""
        r = subprocess.run(["git", "--git-dir", self.remote] + list(args), capture_output=True, text=True)
        return r.stdout if r.returncode == 0 else None

    def commit(self, message):
        self.git("add", "-A")
        self.git("commit", "-q", "-m", message)

    # -- runs

    def start(self, argv, cwd=None, env=None, stdin=subprocess.PIPE):
        """Starts a program in its own process group; the sandbox kills it on close."""
        p = subprocess.Popen(argv, cwd=cwd or self.repo, env=dict(self.env, **(env or {})),
                             stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, start_new_session=True)
        self.procs.append(p)
        return p

    def run_program(self, argv, input=None, timeout=60, cwd=None, env=None):
        p = self.start(argv, cwd=cwd, env=env)
        try:
            out, err = p.communicate(input, timeout=timeout)
        except subprocess.TimeoutExpired:
            self._kill(p)
            out, err = p.communicate()
            raise AssertionError("%s timed out after %ss\nstdout:\n%s\nstderr:\n%s"
                                 % (argv, timeout, out, err))
        return subprocess.CompletedProcess(argv, p.returncode, out, err)

    def run(self, args, input=None, timeout=60, cwd=None, env=None):
        """Runs zn-migrate with the answers in `input` on its standard input."""
        return self.run_program([self._binary()] + list(args), input, timeout, cwd, env)

    def interrupt(self, proc, timeout=30):
        """Sends SIGINT as a terminal's Ctrl-C would (to the whole group)."""
        os.killpg(proc.pid, signal.SIGINT)
        out, err = proc.communicate(timeout=timeout)
        return subprocess.CompletedProcess(proc.args, proc.returncode, out, err)

    def run_pty(self, args, until, then, timeout=60, cwd=None, env=None):
        """Runs zn-migrate with a pseudo-terminal as its standard streams and
        returns (status, every byte it wrote there): the escape codes as
        written, which a screen capture does not keep. `until` is called
        with the output so far while the program runs; once it is true,
        `then(proc)` is called, once."""
        import pty
        import select
        master, slave = pty.openpty()
        try:
            p = subprocess.Popen([self._binary()] + list(args), cwd=cwd or self.repo,
                                 env=dict(self.env, **(env or {})), stdin=slave, stdout=slave, stderr=slave,
                                 start_new_session=True)
        finally:
            os.close(slave)
        self.procs.append(p)
        out = b""
        done = False
        deadline = time.monotonic() + timeout
        try:
            while True:
                if time.monotonic() > deadline:
                    self._kill(p)
                    raise AssertionError("%s timed out after %ss\noutput:\n%r" % (args, timeout, out))
                if not done and until(out):
                    done = True
                    then(p)
                ready, _, _ = select.select([master], [], [], 0.05)
                if ready:
                    try:
                        chunk = os.read(master, 65536)
                    except OSError:  # the program and what it started have closed the terminal
                        chunk = b""
                    if not chunk:
                        break
                    out += chunk
        finally:
            os.close(master)
        return p.wait(timeout=30), out

    def run_tty(self, args, steps=(), timeout=60, cwd=None, width=200, height=50):
        """Runs zn-migrate on a real terminal (tmux) and answers its prompts.

        steps: (pattern, keys) pairs; when the screen matches the regular
        expression, keys are typed: a text is typed literally ("\\r" is Enter),
        a list holds tmux key names such as "C-c" or "Down". A pattern may
        also be a function of the screen's text, for a moment the screen
        does not show (a file that appears, a child that starts), and keys
        a function called then instead (to send a signal, say).
        """
        return self.run_tty_program([self._binary()] + list(args), steps, timeout, cwd,
                                    width, height)

    def run_tty_program(self, argv, steps=(), timeout=60, cwd=None, width=200, height=50):
        sock = os.path.join(self.root, "tmux.sock")
        conf = os.path.join(self.root, "tmux.conf")
        with open(conf, "w") as f:
            # The pane stays after the program ends, so its screen and status can be read.
            f.write("set -g remain-on-exit on\nset -g history-limit 20000\n")

        def tmux(*a, check=True):
            r = subprocess.run(["tmux", "-S", sock, "-f", conf] + list(a), env=self.env,
                               capture_output=True, text=True, timeout=30)
            if check and r.returncode != 0:
                raise RuntimeError("tmux %s failed: %s" % (a[0], r.stderr.strip()))
            return r.stdout

        status_file = os.path.join(self.root, "tty.status")
        stty_file = os.path.join(self.root, "tty.stty")
        for path in (status_file, stty_file):
            if os.path.exists(path):
                os.remove(path)
        # The shell notes the status in a file: tmux's own dead-pane status is not
        # always there the moment the pane dies. Before that it notes the
        # terminal's settings as the program left them, and then it waits, so
        # that the pane's cursor can be read as the program left it (tmux's
        # own dead-pane note changes it); the end line tells that tmux has
        # taken in everything written before it. The trap keeps the shell
        # alive through a Ctrl+C that ends the program (the program gets the
        # default action back when it starts).
        command = ("trap : INT; cd %s && %s; s=$?; stty -a > %s 2>&1; echo $s > %s; "
                   "printf '\\n%%s\\n' %s; read _" % (
                       shlex.quote(cwd or self.repo), shlex.join(argv), shlex.quote(stty_file),
                       shlex.quote(status_file), PANE_END))
        tmux("new-session", "-d", "-s", "zn", "-x", str(width), "-y", str(height), command)
        try:
            deadline = time.monotonic() + timeout
            pending = list(steps)

            def screen():
                return tmux("capture-pane", "-p", "-J", "-S", "-", "-t", "zn")

            while True:
                text = screen()
                ready = pending and (pending[0][0](text) if callable(pending[0][0])
                                     else re.search(pending[0][0], text))
                if ready:
                    keys = pending.pop(0)[1]
                    if callable(keys):
                        keys()
                    elif isinstance(keys, str):
                        for part in re.split(r"(\r)", keys):
                            if part == "\r":
                                tmux("send-keys", "-t", "zn", "Enter")
                            elif part:
                                tmux("send-keys", "-t", "zn", "-l", part)
                    else:
                        tmux("send-keys", "-t", "zn", *keys)
                    continue
                if os.path.exists(status_file) and PANE_END in text:
                    if pending:
                        raise AssertionError("program ended before %r appeared:\n%s"
                                             % (pending[0][0], text))
                    with open(status_file) as f:
                        status = int(f.read().strip())
                    with open(stty_file) as f:
                        stty = f.read()
                    cursor = tmux("display-message", "-p", "-t", "zn", "#{cursor_flag}").strip()
                    text = text[:text.rindex(PANE_END)].rstrip("\n") + "\n"
                    return TtyResult(status, text, stty, cursor == "1")
                if time.monotonic() > deadline:
                    raise AssertionError("terminal run timed out; screen:\n" + text)
                time.sleep(0.05)
        finally:
            tmux("kill-server", check=False)
            for path in (sock, conf, status_file, stty_file):
                if os.path.exists(path):
                    os.remove(path)

    def _binary(self):
        if not self.zn_migrate:
            raise ValueError("the sandbox was made without a zn-migrate binary")
        return self.zn_migrate

    # -- what happened

    def requests(self, host=SERVICE_HOST, method=None):
        """The service's request log (CONNECTs left out)."""
        return [e for e in self.emu.requests()
                if e["method"] != "CONNECT" and (host is None or e.get("host") == host)
                and (method is None or e["method"] == method)]

    def tool_calls(self):
        if not os.path.exists(self.tool_record):
            return []
        with open(self.tool_record) as f:
            return [json.loads(line) for line in f if line.strip()]

    def tool_max_concurrent(self):
        try:
            with open(self.tool_record + ".max") as f:
                return json.load(f)["max"]
        except OSError:
            return 0

    def processes(self):
        """(pid, argv) of each live process started for this sandbox (its
        environment names the tool's record); zombies are left out, as they
        no longer work in the repository."""
        mark = ("ZN_FAKE_RECORD=" + self.tool_record).encode()
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/environ" % entry, "rb") as f:
                    environ = f.read().split(b"\0")
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    argv = f.read().decode(errors="replace").split("\0")
                with open("/proc/%s/stat" % entry) as f:
                    zombie = f.read().rpartition(")")[2].split()[0] == "Z"
            except OSError:  # gone meanwhile
                continue
            if mark in environ and not zombie:
                yield int(entry), argv

    # -- what a run left behind

    def _own_files(self):
        """The harness's own files, which audit() does not judge."""
        return {self.tool_dir, os.path.join(self.root, "requests.jsonl"),
                os.path.join(self.root, "tmux.sock"), os.path.join(self.root, "tmux.conf"),
                os.path.join(self.root, "tty.status"), os.path.join(self.root, "tty.stty")}

    def snapshot(self):
        """Every entry under the sandbox: path -> (mode, size, mtime, inode)."""
        own = self._own_files()
        seen = {}
        for top, dirs, files in os.walk(self.root):
            dirs[:] = [d for d in dirs if os.path.join(top, d) not in own]
            for name in dirs + files:
                path = os.path.join(top, name)
                if path in own or path.startswith(self.tool_record):
                    continue
                try:
                    st = os.lstat(path)
                except FileNotFoundError:
                    continue
                seen[path] = (st.st_mode, st.st_size, st.st_mtime_ns, st.st_ino)
        return seen

    def write_places(self):
        """Where a run may write: the git repository (the working directory and
        its output folders), its remote, and the program's log folder."""
        return [self.repo, os.path.dirname(self.remote),
                os.path.join(self.home, ".zn-migrate", "logs")]

    def audit(self, before, outputs=(), secrets=(), places=()):
        """What is wrong with what a run did since `before` (a snapshot()):
        a token in a file written or changed (git objects included), in a log
        or in `outputs`; a new or changed entry that anyone may write; an entry
        made, changed or removed outside write_places() and `places`; anything
        left in the temporary folder. [] when all is well. Tokens are never
        shown, only which one (by number) was found where."""
        secrets = [s for s in dict.fromkeys(list(self.secrets) + list(secrets)) if s]
        places = [os.path.abspath(p) for p in list(self.write_places()) + list(places)]
        after = self.snapshot()
        problems = []

        def allowed(path):
            return any(path == p or path.startswith(p + os.sep) or p.startswith(path + os.sep)
                       for p in places)

        def rel(path):
            return os.path.relpath(path, self.root)

        def search(what, data):
            if isinstance(data, str):
                data = data.encode("utf-8", "surrogateescape")
            for i, secret in enumerate(secrets):
                if secret.encode() in data:
                    problems.append("token %d found in %s" % (i, what))

        for path in sorted(set(before) - set(after)):
            if not allowed(path):
                problems.append("removed outside the write places: " + rel(path))
        git_dirs = set()
        for path, (mode, _, _, _) in sorted(after.items()):
            old = before.get(path)
            if old == after[path]:
                continue
            if stat.S_ISDIR(mode) and old is not None:
                continue  # its entries are judged one by one
            if not allowed(path) and not path.startswith(self.tmp + os.sep):
                problems.append(("made" if old is None else "changed")
                                + " outside the write places: " + rel(path))
            if not stat.S_ISLNK(mode) and mode & stat.S_IWOTH:
                problems.append("world-writable: %s (%o)" % (rel(path), stat.S_IMODE(mode)))
            if path.startswith(self.tmp + os.sep):
                problems.append("left in the temporary folder: " + rel(path))
            if stat.S_ISREG(mode):
                parts = path.split(os.sep)
                for i, part in enumerate(parts):
                    if part == ".git" or part.endswith(".git"):
                        git_dirs.add(os.sep.join(parts[:i + 1]))
                        break
                try:
                    with open(path, "rb") as f:
                        search(rel(path), f.read())
                except OSError as e:
                    problems.append("unreadable: %s (%s)" % (rel(path), e))
        # Objects are compressed: read them back through git.
        for d in sorted(git_dirs):
            r = subprocess.run(["git", "--git-dir", d, "cat-file", "--batch-all-objects", "--batch"],
                               env=self.env, capture_output=True, timeout=60)
            search("the objects of " + rel(d), r.stdout)
        for i, out in enumerate(outputs):
            search("output %d" % i, out or "")
        return problems

    # -- tear-down

    @staticmethod
    def _kill(p):
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass

    def close(self):
        for p in self.procs:
            if p.poll() is None:
                self._kill(p)
            try:
                p.communicate(timeout=10)
            except (subprocess.TimeoutExpired, ValueError, OSError):
                pass
        self.procs = []
        if self.emu is not None:
            self.emu.stop()
            self.emu.wait(10)
        if not self.keep:
            shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
