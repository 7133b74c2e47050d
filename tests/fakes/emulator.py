#!/usr/bin/env python3
"""A local stand-in for the hosted service and the code-hosting APIs.

One process (or one set of threads inside a test) serves:

* an HTTPS endpoint on 127.0.0.1 that answers like the hosted service's REST
  API (JSON:API documents under /api/v2/) and like the GitHub, GitLab and
  Bitbucket repository reads, choosing by the Host header;
* an HTTP CONNECT proxy on 127.0.0.1 that terminates TLS itself for the known
  host names, so a client with HTTPS_PROXY and SSL_CERT_FILE set reaches
  "https://app.ulvzarnith.io" and the code-hosting API hosts by their real
  names without any test switch in the client.

Certificates come from a throw-away CA made with the openssl command line, once
a process, in a temporary directory that is removed again when the process
ends.  Every request is written to a JSON-lines log; faults (429s, 5xx runs,
dropped connections, slow, malformed, mistyped or oversized answers) are
injected per scenario.  The server only ever binds loopback addresses and
stops by itself after a bounded lifetime.

Run as a program (see --help) or use `Emulator` from Python.
"""

import argparse
import atexit
import copy
import json
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DEFAULT_SERVICE_HOST = "app.ulvzarnith.io"
GITHUB_API_HOST = "api.github.com"
GITLAB_HOST = "gitlab.com"
BITBUCKET_API_HOST = "api.bitbucket.org"
# Hosts the proxy answers for besides the service host; the web hosts only
# give 404s, but tunnelling them keeps a stray request from leaving the box.
CODE_HOSTING_HOSTS = [GITHUB_API_HOST, GITLAB_HOST, BITBUCKET_API_HOST,
                      "github.com", "bitbucket.org"]

JSONAPI = "application/vnd.api+json"
FIXED_TIME = "2025-01-01T00:00:00.000Z"
DEFAULT_LIFETIME = 600.0


def _now():
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())


# --------------------------------------------------------------------------
# Test CA


class TestCA:
    """A CA and one server certificate for every name, made with openssl."""

    def __init__(self, directory, names):
        self.directory = directory
        self.ca_file = os.path.join(directory, "ca.pem")
        self.cert_file = os.path.join(directory, "server.pem")
        self.key_file = os.path.join(directory, "server.key")
        ca_key = os.path.join(directory, "ca.key")
        csr = os.path.join(directory, "server.csr")
        ext = os.path.join(directory, "server.ext")
        sans = ",".join(["DNS:" + n for n in names] + ["DNS:localhost", "IP:127.0.0.1"])
        with open(ext, "w") as f:
            f.write("basicConstraints=critical,CA:FALSE\n"
                    "keyUsage=critical,digitalSignature,keyEncipherment\n"
                    "extendedKeyUsage=serverAuth\n"
                    "subjectKeyIdentifier=hash\n"
                    "authorityKeyIdentifier=keyid,issuer\n"
                    "subjectAltName=" + sans + "\n")
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        self._openssl(["req", "-x509"] + ec + [
            "-keyout", ca_key, "-out", self.ca_file, "-days", "2",
            "-subj", "/CN=zn-migrate throw-away test CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
        self._openssl(["req"] + ec + [
            "-keyout", self.key_file, "-out", csr, "-subj", "/CN=" + names[0]])
        self._openssl(["x509", "-req", "-in", csr, "-CA", self.ca_file, "-CAkey", ca_key,
                       "-CAcreateserial", "-out", self.cert_file, "-days", "2",
                       "-extfile", ext])
        # The CA key has done its work; nothing may sign with it later.
        os.remove(ca_key)

    @staticmethod
    def _openssl(args):
        r = subprocess.run(["openssl"] + args, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True)
        if r.returncode != 0:
            raise RuntimeError("openssl %s failed: %s" % (args[0], r.stderr.strip()))

    def server_context(self):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(self.cert_file, self.key_file)
        return ctx


_shared_cas = {}
_shared_cas_lock = threading.Lock()


def shared_ca(names):
    """The process's CA for these names, made the first time it is asked for.

    Making one takes three runs of openssl, and a test process starts an
    emulator for every sandbox; the folder goes when the process ends.
    """
    key = tuple(names)
    with _shared_cas_lock:
        ca = _shared_cas.get(key)
        if ca is None:
            directory = tempfile.mkdtemp(prefix="zn-fakes-ca-")
            try:
                ca = TestCA(directory, list(names))
            except BaseException:
                shutil.rmtree(directory, ignore_errors=True)
                raise
            atexit.register(shutil.rmtree, directory, True)
            _shared_cas[key] = ca
        return ca


# --------------------------------------------------------------------------
# Responses, errors and documents


class Response:
    def __init__(self, status, body=b"", headers=None, content_type=JSONAPI):
        self.status = status
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
        elif isinstance(body, str):
            body = body.encode()
        self.body = body
        self.headers = dict(headers or {})
        if body and content_type and "Content-Type" not in self.headers:
            self.headers["Content-Type"] = content_type
        self.drop = False
        self.fault = None
        self.drip = None  # seconds between the body's bytes, or None: all at once
        self.padding = 0  # blanks sent after the body, counted in its length


def error_response(status, title, detail="", headers=None):
    """The service's error document: {"errors":[{"status","title","detail"}]}."""
    err = {"status": str(status), "title": title}
    if detail:
        err["detail"] = detail
    return Response(status, {"errors": [err]}, headers)


def plain_error(status, message, headers=None):
    """Code-hosting APIs answer errors with {"message": ...}."""
    return Response(status, {"message": message}, headers, content_type="application/json")


def ref(kind, ident):
    return {"type": kind, "id": ident}


def resource(kind, ident, attributes, relationships=None):
    doc = {"id": ident, "type": kind, "attributes": attributes}
    if relationships:
        doc["relationships"] = relationships
    return doc


def paginate(items, query):
    """One page of items and the pagination meta that lists carry."""
    def number(key, default):
        try:
            v = int(query.get(key, [str(default)])[0])
        except ValueError:
            return default
        return v if v > 0 else default
    size = min(number("page[size]", 20), 100)
    total = len(items)
    pages = max(1, (total + size - 1) // size)
    page = number("page[number]", 1)
    start = (page - 1) * size
    meta = {"pagination": {
        "current-page": page,
        "prev-page": page - 1 if page > 1 else None,
        "next-page": page + 1 if page < pages else None,
        "total-count": total,
        "total-pages": pages,
    }}
    return items[start:start + size], meta


def list_document(items, query):
    page, meta = paginate(items, query)
    return {"data": page, "meta": meta}


class BadRequest(Exception):
    def __init__(self, response):
        super().__init__(response.status)
        self.response = response


# --------------------------------------------------------------------------
# The in-memory store


class Store:
    """What the service holds: seeded from a fixture, changed by the requests.

    Records keep the fixture's keys; "attributes" in a record is laid over the
    attributes the store renders, so a fixture can set any member it needs.
    """

    def __init__(self, fixture):
        self.lock = threading.RLock()
        self.load(fixture)

    def load(self, fixture):
        """Replaces everything held by the fixture's content."""
        fixture = copy.deepcopy(fixture or {})
        with self.lock:
            self._load(fixture)

    def _load(self, fixture):
        svc = fixture.get("service", {})
        self.service = {
            "host": svc.get("host", DEFAULT_SERVICE_HOST),
            "app_name": svc.get("app_name", "Ulv Zarnith"),
            "api_version": svc.get("api_version", "2.6"),
            "zne_version": svc.get("zne_version", "v202501-1"),
            "zne_current_version": svc.get("zne_current_version", "202501-1"),
            "rate_limit": svc.get("rate_limit", "30"),
        }
        tokens = fixture.get("tokens", {})
        if isinstance(tokens, list):
            tokens = {"token%d" % i: t for i, t in enumerate(tokens)}
        self.tokens = dict(tokens)
        self.organizations = {o["name"]: o for o in fixture.get("organizations", [])}
        self.projects = {p["id"]: p for p in fixture.get("projects", [])}
        self.workspaces = {w["id"]: w for w in fixture.get("workspaces", [])}
        self.stacks = {s["id"]: s for s in fixture.get("stacks", [])}
        self.varsets = {v["id"]: v for v in fixture.get("variable_sets", [])}
        self.oauth_clients = {c["id"]: c for c in fixture.get("oauth_clients", [])}
        self.github = fixture.get("github", {})
        self.gitlab = fixture.get("gitlab", {})
        self.bitbucket = fixture.get("bitbucket", {})
        self.uploads = {}  # upload address path below /_archivist/uploads/ -> bytes received
        self.next_id = 1
        for vs in self.varsets.values():
            for var in vs.setdefault("vars", []):
                var.setdefault("id", self.new_id("var"))

    def new_id(self, prefix):
        with self.lock:
            ident = "%s-fake%04d" % (prefix, self.next_id)
            self.next_id += 1
            return ident

    def token_name(self, token):
        for name, value in sorted(self.tokens.items()):
            if value == token:
                return name
        return None

    def dump(self):
        with self.lock:
            return {
                "organizations": sorted(self.organizations.values(), key=lambda o: o["name"]),
                "projects": sorted(self.projects.values(), key=lambda p: p["id"]),
                "workspaces": sorted(self.workspaces.values(), key=lambda w: w["id"]),
                "stacks": sorted(self.stacks.values(), key=lambda s: s["id"]),
                "variable_sets": sorted(self.varsets.values(), key=lambda v: v["id"]),
                "oauth_clients": sorted(self.oauth_clients.values(), key=lambda c: c["id"]),
            }


# --------------------------------------------------------------------------
# Faults


FAULT_ACTIONS = ("status", "rate_limit", "drop", "delay", "malformed", "wrong_type", "drip", "oversized")

MIB = 1 << 20


def _gzip(data):
    z = zlib.compressobj(9, zlib.DEFLATED, 31)
    return z.compress(data) + z.flush()


_GZIP_BLANKS = {}


def gzip_padded(body, size):
    """`body` and blanks to `size` bytes as gzip: the blanks as a repeated
    member of a mebibyte each, so about a thousandth of the size is sent."""
    pad = max(0, size - len(body))
    if "mib" not in _GZIP_BLANKS:
        _GZIP_BLANKS["mib"] = _gzip(b" " * MIB)
    return _gzip(body) + _GZIP_BLANKS["mib"] * (pad // MIB) + _gzip(b" " * (pad % MIB))


class FaultPlan:
    """Scenario faults, each applied to a number of matching requests.

    A fault: {"match": {"host", "method", "path", "path_prefix", "path_regex",
    "query" (a part of the raw query)},
    "action": one of FAULT_ACTIONS, "times": N (default every match),
    "skip": M (matches let through first), and the action's own keys}.
    The first fault that matches and has budget left is used.
    """

    def __init__(self, faults=None):
        self.lock = threading.Lock()
        self.set(faults or [])

    def set(self, faults):
        for f in faults:
            action = f.get("action", "status")
            if action not in FAULT_ACTIONS:
                raise ValueError("unknown fault action %r" % action)
        with self.lock:
            self.faults = [dict(f, _seen=0, _used=0) for f in faults]

    @staticmethod
    def _matches(match, host, method, path, query):
        if "host" in match and match["host"] != host:
            return False
        if "method" in match and match["method"].upper() != method:
            return False
        if "path" in match and match["path"] != path:
            return False
        if "path_prefix" in match and not path.startswith(match["path_prefix"]):
            return False
        if "path_regex" in match and not re.search(match["path_regex"], path):
            return False
        if "query" in match and match["query"] not in query:
            return False
        return True

    def take(self, host, method, path, query=""):
        with self.lock:
            for f in self.faults:
                if not self._matches(f.get("match", {}), host, method, path, query):
                    continue
                f["_seen"] += 1
                if f["_seen"] <= f.get("skip", 0):
                    continue
                if "times" in f and f["_used"] >= f["times"]:
                    continue
                f["_used"] += 1
                return {k: v for k, v in f.items() if not k.startswith("_")}
        return None


def apply_fault(fault, response):
    """Turns a normal answer into the fault's answer (delay is done before)."""
    action = fault.get("action", "status")
    response.fault = action
    if action == "status":
        status = fault.get("status", 500)
        if "body" in fault:
            out = Response(status, fault["body"], fault.get("headers"),
                           content_type=fault.get("content_type", JSONAPI))
        else:
            out = error_response(status, fault.get("title", "injected failure"),
                                 fault.get("detail", ""), fault.get("headers"))
        out.fault = action
        return out
    if action == "rate_limit":
        headers = dict(fault.get("headers", {}))
        if "reset" in fault:
            headers["X-RateLimit-Reset"] = str(fault["reset"])
        if "retry_after" in fault:
            headers["Retry-After"] = str(fault["retry_after"])
        out = error_response(429, "Too many requests",
                             "You have exceeded the API's rate limit.", headers)
        out.fault = action
        return out
    if action == "drop":
        response.drop = True
        return response
    if action == "drip":
        # The normal answer, its body one byte at a time: never silent, never done soon.
        response.drip = float(fault.get("interval", 1))
        return response
    if action == "oversized":
        # The normal document followed by blanks to `size` bytes (300 MiB by
        # default): still a good document, only larger than any page; with
        # `gzip`, a small gzip body that unpacks to that size.
        size = int(fault.get("size", 300 * MIB))
        if response.status in (204, 304):
            return response  # no body to grow
        if fault.get("gzip"):
            response.body = gzip_padded(response.body, size)
            response.headers["Content-Encoding"] = "gzip"
        else:
            response.padding = max(0, size - len(response.body))
        return response
    if action == "malformed":
        # Cut the real document short, so it is JSON-looking but undecodable.
        body = response.body or b'{"data": {}}'
        response.body = body[:max(1, len(body) // 2)] if len(body) > 2 else b"{"
        return response
    if action == "wrong_type":
        try:
            doc = json.loads(response.body)
        except ValueError:
            return response
        data = doc.get("data") if isinstance(doc, dict) else None
        for item in data if isinstance(data, list) else [data]:
            if isinstance(item, dict):
                item["type"] = fault.get("type", "wrong-type")
        response.body = json.dumps(doc).encode()
        return response
    return response  # "delay": the normal answer, late


# --------------------------------------------------------------------------
# Request log


class RequestLog:
    """Every request as one JSON line; tokens never appear in it."""

    def __init__(self, path=None):
        self.path = path
        self.lock = threading.Lock()
        self.entries = []
        if path:
            open(path, "w").close()

    def add(self, entry):
        with self.lock:
            entry["seq"] = len(self.entries) + 1
            self.entries.append(entry)
            if self.path:
                with open(self.path, "a") as f:
                    f.write(json.dumps(entry, sort_keys=True) + "\n")

    def all(self):
        with self.lock:
            return list(self.entries)


def _log_body(body):
    """The body as log text; an upload's binary archive shows only its size."""
    try:
        return body.decode("utf-8")
    except UnicodeDecodeError:
        return "<%d bytes>" % len(body)


def redact_headers(headers):
    out = {}
    for name, value in headers.items():
        if name.lower() in ("authorization", "proxy-authorization", "private-token"):
            scheme = value.split(" ", 1)[0] if " " in value else ""
            value = (scheme + " " if scheme else "") + "<redacted>"
        out[name] = value
    return out


# --------------------------------------------------------------------------
# The hosted service


def _segments(path):
    return [urllib.parse.unquote(s) for s in path.split("/")]


class Service:
    """Answers requests for the service host from the store."""

    def __init__(self, store):
        self.store = store
        self.routes = [
            ("GET", ["ping"], self.ping),
            ("GET", ["organizations"], self.list_organizations),
            ("POST", ["organizations"], self.create_organization),
            ("GET", ["organizations", None], self.read_organization),
            ("GET", ["organizations", None, "entitlement-set"], self.read_entitlements),
            ("GET", ["organizations", None, "oauth-clients"], self.list_oauth_clients),
            ("GET", ["oauth-clients", None], self.read_oauth_client),
            ("GET", ["organizations", None, "oauth-tokens"], self.list_oauth_tokens),
            ("GET", ["oauth-tokens", None], self.read_oauth_token),
            ("GET", ["organizations", None, "projects"], self.list_projects),
            ("POST", ["organizations", None, "projects"], self.create_project),
            ("GET", ["projects", None], self.read_project),
            ("GET", ["organizations", None, "stacks"], self.list_stacks),
            ("POST", ["organizations", None, "stacks"], self.create_stack),
            ("GET", ["stacks", None], self.read_stack),
            ("DELETE", ["stacks", None], self.delete_stack),
            ("GET", ["organizations", None, "workspaces"], self.list_workspaces),
            ("GET", ["organizations", None, "workspaces", None], self.read_workspace_by_name),
            ("GET", ["workspaces", None], self.read_workspace),
            ("GET", ["workspaces", None, "current-state-version"], self.current_state_version),
            ("POST", ["organizations", None, "workspaces"], self.create_workspace),
            ("GET", ["workspaces", None, "vars"], self.list_workspace_vars),
            ("POST", ["workspaces", None, "vars"], self.create_workspace_var),
            ("GET", ["organizations", None, "varsets"], self.list_varsets),
            ("POST", ["organizations", None, "varsets"], self.create_varset),
            ("GET", ["varsets", None], self.read_varset),
            ("GET", ["varsets", None, "relationships", "vars"], self.list_varset_vars),
            ("POST", ["varsets", None, "relationships", "stacks"], self.link_varset_stacks),
            ("GET", ["stack-configurations", None, "upload-url"], self.stack_configuration_upload_url),
        ]

    # -- plumbing

    def handle(self, method, path, query, headers, body, base):
        """path is below /api/v2/; base is "https://host" for links."""
        token = bearer_token(headers)
        if token is None or self.store.token_name(token) is None:
            if path == "ping":
                return self.ping(query, body, base)
            return error_response(401, "unauthorized")
        if path != "ping" and path != "":
            check = check_media_types(method, headers, body)
            if check is not None:
                return check
        segs = _segments(path)
        for m, pattern, fn in self.routes:
            if len(pattern) != len(segs):
                continue
            args = []
            for p, s in zip(pattern, segs):
                if p is None:
                    args.append(s)
                elif p != s:
                    break
            else:
                if m != method:
                    continue
                try:
                    return fn(*args, query, body, base)
                except BadRequest as e:
                    return e.response
        return error_response(404, "not found")

    @staticmethod
    def _json_body(body):
        try:
            doc = json.loads(body or b"null")
        except ValueError:
            raise BadRequest(error_response(400, "bad request", "the body is not JSON"))
        if not isinstance(doc, dict) or not isinstance(doc.get("data"), dict):
            raise BadRequest(error_response(422, "invalid document", "the body has no data object"))
        return doc["data"]

    def _org(self, name):
        org = self.store.organizations.get(name)
        if org is None:
            raise BadRequest(error_response(404, "not found"))
        return org

    def with_included(self, doc, query):
        """Adds the related resources named by the "include" query to a document.

        Each include value is a relation name of the primary data; the related
        resources the store knows are rendered once each, in order of first
        mention.
        """
        names = [n for v in query.get("include", []) for n in v.split(",") if n]
        if not names:
            return doc
        renderers = {
            "organizations": lambda i: self.store.organizations.get(i) and
            self.render_organization(self.store.organizations[i]),
            "projects": lambda i: self.store.projects.get(i) and
            self.render_project(self.store.projects[i]),
            "workspaces": lambda i: self.store.workspaces.get(i) and
            self.render_workspace(self.store.workspaces[i]),
            "oauth-tokens": lambda i: self.render_oauth_token(i),
        }
        data = doc["data"] if isinstance(doc["data"], list) else [doc["data"]]
        included, seen = [], set()
        for item in data:
            for name in names:
                rel = ((item or {}).get("relationships") or {}).get(name) or {}
                refs = rel.get("data")
                for r in (refs if isinstance(refs, list) else [refs] if refs else []):
                    key = (r["type"], r["id"])
                    render = renderers.get(r["type"])
                    if key in seen or render is None:
                        continue
                    res = render(r["id"])
                    if res:
                        seen.add(key)
                        included.append(res)
        doc["included"] = included
        return doc

    # -- renderers

    def render_organization(self, org):
        perms = {"can-create-workspace": True, "can-create-project": True,
                 "can-update": True, "can-destroy": True, "can-enable-stacks": True}
        perms.update(org.get("permissions", {}))
        attrs = {"name": org["name"], "email": org.get("email", ""),
                 "created-at": FIXED_TIME, "external-id": "org-" + org["name"],
                 "stacks-enabled": bool(org.get("stacks_enabled", False)),
                 "permissions": perms}
        attrs.update(org.get("attributes", {}))
        rels = {}
        for p in sorted(self.store.projects.values(), key=lambda p: p["id"]):
            if p.get("organization") == org["name"] and p.get("name") == "Default Project":
                rels["default-project"] = {"data": ref("projects", p["id"])}
                break
        return resource("organizations", org["name"], attrs, rels)

    def render_project(self, p):
        attrs = {"name": p["name"], "description": p.get("description", ""),
                 "default-execution-mode": "remote"}
        attrs.update(p.get("attributes", {}))
        return resource("projects", p["id"], attrs, {
            "organization": {"data": ref("organizations", p.get("organization", ""))}})

    def render_workspace(self, w):
        attrs = {"name": w["name"], "execution-mode": "remote", "created-at": FIXED_TIME,
                 "zarnith-version": w.get("zarnith_version", "1.9.5"),
                 "apply-duration-average": 0, "plan-duration-average": 0,
                 "working-directory": "", "tag-names": []}
        attrs.update(w.get("attributes", {}))
        rels = {"organization": {"data": ref("organizations", w.get("organization", ""))}}
        if w.get("project"):
            rels["project"] = {"data": ref("projects", w["project"])}
        if "state" in w:
            rels["current-state-version"] = {"data": ref("state-versions", "sv-" + w["id"])}
        return resource("workspaces", w["id"], attrs, rels)

    def render_stack(self, s):
        attrs = {"name": s["name"], "description": s.get("description", ""),
                 "created-at": FIXED_TIME, "updated-at": FIXED_TIME,
                 "speculative-enabled": False, "upstream-count": 0,
                 "downstream-count": 0, "inputs-count": 0, "outputs-count": 0}
        if "vcs_repo" in s:
            attrs["vcs-repo"] = s["vcs_repo"]
        attrs.update(s.get("attributes", {}))
        return resource("stacks", s["id"], attrs, {
            "project": {"data": ref("projects", s.get("project", ""))},
            "agent-pool": {"data": None},
            "latest-stack-configuration": {"data": None}})

    def render_varset(self, v):
        attrs = {"name": v["name"], "description": v.get("description", ""),
                 "global": bool(v.get("global", False)), "priority": bool(v.get("priority", False)),
                 "created-at": FIXED_TIME, "updated-at": FIXED_TIME,
                 "var-count": len(v.get("vars", []))}
        attrs.update(v.get("attributes", {}))
        return resource("varsets", v["id"], attrs, {
            "organization": {"data": ref("organizations", v.get("organization", ""))},
            "parent": {"data": ref("organizations", v.get("organization", ""))},
            "vars": {"data": [ref("vars", var["id"]) for var in v.get("vars", [])]},
            "workspaces": {"data": []}, "projects": {"data": []},
            "stacks": {"data": [ref("stacks", s) for s in v.get("stacks", [])]}})

    @staticmethod
    def render_var(var, varset_id):
        sensitive = bool(var.get("sensitive", False))
        attrs = {"key": var["key"], "value": None if sensitive else var.get("value", ""),
                 "description": var.get("description", ""),
                 "category": var.get("category", "zarnith"), "ozm": bool(var.get("ozm", False)),
                 "sensitive": sensitive, "version-id": "v1"}
        return resource("vars", var["id"], attrs, {"varset": {"data": ref("varsets", varset_id)}})

    def render_oauth_client(self, c):
        display = c.get("display_name", c.get("service_provider", ""))
        attrs = {"name": c.get("name"), "service-provider": c.get("service_provider", "github"),
                 "service-provider-display-name": display,
                 "api-url": c.get("api_url", "https://api.github.com"),
                 "http-url": c.get("http_url", "https://github.com"),
                 "created-at": FIXED_TIME, "callback-url": "", "connect-path": ""}
        attrs.update(c.get("attributes", {}))
        return resource("oauth-clients", c["id"], attrs, {
            "organization": {"data": ref("organizations", c.get("organization", ""))},
            "oauth-tokens": {"data": [ref("oauth-tokens", t) for t in c.get("oauth_tokens", [])]},
            "projects": {"data": [ref("projects", p) for p in c.get("projects", [])]},
            "agent-pool": {"data": None}})

    def render_oauth_token(self, ident):
        for _, c in sorted(self.store.oauth_clients.items()):
            if ident in c.get("oauth_tokens", []):
                return resource("oauth-tokens", ident, {
                    "uid": ident, "created-at": FIXED_TIME, "has-ssh-key": False,
                    "service-provider-user": c.get("organization", "")},
                    {"oauth-client": {"data": ref("oauth-clients", c["id"])}})
        return None

    # -- endpoints

    def ping(self, query, body, base):
        """Client construction: the answer's headers tell version, app and rate limit."""
        s = self.store.service
        return Response(204, b"", {
            "ZNP-API-Version": s["api_version"],
            "X-ZNE-Version": s["zne_version"],
            "X-ZNE-Current-Version": s["zne_current_version"],
            "X-RateLimit-Limit": s["rate_limit"],
            "ZNP-AppName": s["app_name"],
        })

    def list_organizations(self, query, body, base):
        """The account's organizations, optionally searched by "q"."""
        q = query.get("q", [""])[0].lower()
        with self.store.lock:
            orgs = [self.render_organization(o)
                    for _, o in sorted(self.store.organizations.items())
                    if q in o["name"].lower() or q in o.get("email", "").lower()]
        return Response(200, list_document(orgs, query))

    def create_organization(self, query, body, base):
        """A new organization; name and email are required, names are unique."""
        data = self._json_body(body)
        attrs = data.get("attributes") or {}
        name, email = attrs.get("name"), attrs.get("email")
        if not name or not email:
            return error_response(422, "invalid attribute", "Name and email are required")
        if not re.fullmatch(r"[A-Za-z0-9_-]+", name):
            return error_response(422, "invalid attribute",
                                  "Name may only contain letters, numbers, - and _")
        with self.store.lock:
            if name in self.store.organizations:
                return error_response(422, "invalid attribute", "Name has already been taken")
            org = {"name": name, "email": email, "created": True}
            self.store.organizations[name] = org
            return Response(201, {"data": self.render_organization(org)})

    def read_organization(self, name, query, body, base):
        """One organization with its permissions and stacks setting."""
        return Response(200, {"data": self.render_organization(self._org(name))})

    def read_entitlements(self, name, query, body, base):
        """The features the organization is entitled to."""
        org = self._org(name)
        attrs = {k: True for k in (
            "agents", "audit-logging", "cost-estimation", "global-run-tasks", "operations",
            "private-module-registry", "private-run-tasks", "run-tasks", "sso", "vardix",
            "state-storage", "teams", "vcs-integrations")}
        attrs.update(org.get("entitlements", {}))
        return Response(200, {"data": resource("entitlement-sets", "org-" + name, attrs)})

    def list_oauth_clients(self, name, query, body, base):
        """The organization's VCS provider connections."""
        self._org(name)
        with self.store.lock:
            items = [self.render_oauth_client(c)
                     for _, c in sorted(self.store.oauth_clients.items())
                     if c.get("organization") == name]
            return Response(200, self.with_included(list_document(items, query), query))

    def read_oauth_client(self, ident, query, body, base):
        """One VCS provider connection with the identifiers of its tokens."""
        c = self.store.oauth_clients.get(ident)
        if c is None:
            return error_response(404, "not found")
        return Response(200, self.with_included({"data": self.render_oauth_client(c)}, query))

    def list_oauth_tokens(self, name, query, body, base):
        """The tokens of the organization's VCS provider connections."""
        self._org(name)
        with self.store.lock:
            ids = [t for _, c in sorted(self.store.oauth_clients.items())
                   if c.get("organization") == name for t in c.get("oauth_tokens", [])]
            items = [self.render_oauth_token(t) for t in ids]
        return Response(200, list_document(items, query))

    def read_oauth_token(self, ident, query, body, base):
        """One OAuth token with its connection."""
        t = self.render_oauth_token(ident)
        if t is None:
            return error_response(404, "not found")
        return Response(200, {"data": t})

    def list_projects(self, name, query, body, base):
        """The organization's projects, filtered by exact names or searched by "q"."""
        self._org(name)
        names = None
        if "filter[names]" in query:
            names = set(",".join(query["filter[names]"]).split(","))
        q = query.get("q", [""])[0].lower()
        with self.store.lock:
            items = [self.render_project(p)
                     for _, p in sorted(self.store.projects.items())
                     if p.get("organization") == name
                     and (names is None or p["name"] in names)
                     and q in p["name"].lower()]
        return Response(200, list_document(items, query))

    def create_project(self, name, query, body, base):
        """A new project; names are unique within the organization."""
        self._org(name)
        attrs = self._json_body(body).get("attributes") or {}
        pname = attrs.get("name")
        if not pname:
            return error_response(422, "invalid attribute", "Name can't be blank")
        with self.store.lock:
            if any(p.get("organization") == name and p["name"] == pname
                   for p in self.store.projects.values()):
                return error_response(422, "invalid attribute", "Name has already been taken")
            p = {"id": self.store.new_id("prj"), "name": pname, "organization": name}
            self.store.projects[p["id"]] = p
            return Response(201, {"data": self.render_project(p)})

    def read_project(self, ident, query, body, base):
        """One project with its organization."""
        p = self.store.projects.get(ident)
        if p is None:
            return error_response(404, "not found")
        return Response(200, self.with_included({"data": self.render_project(p)}, query))

    def list_stacks(self, name, query, body, base):
        """The organization's stacks, searched by name or filtered by project."""
        self._org(name)
        search = query.get("search[name]", [""])[0].lower()
        project = query.get("filter[project][id]", [None])[0]
        with self.store.lock:
            items = [self.render_stack(s)
                     for _, s in sorted(self.store.stacks.items())
                     if s.get("organization") == name and search in s["name"].lower()
                     and (project is None or s.get("project") == project)]
        return Response(200, list_document(items, query))

    def read_stack(self, ident, query, body, base):
        """One stack with its project."""
        s = self.store.stacks.get(ident)
        if s is None:
            return error_response(404, "not found")
        return Response(200, self.with_included({"data": self.render_stack(s)}, query))

    def create_stack(self, org, query, body, base):
        """A new stack in the project its relationships name; names are unique
        within the project."""
        self._org(org)
        doc = self._json_body(body)
        attrs = doc.get("attributes") or {}
        sname = attrs.get("name")
        if not sname:
            return error_response(422, "invalid attribute", "Name can't be blank")
        project = (((doc.get("relationships") or {}).get("project") or {}).get("data") or {}).get("id")
        if not project:
            return error_response(422, "invalid attribute", "Project can't be blank")
        with self.store.lock:
            p = self.store.projects.get(project)
            if p is None or p.get("organization") != org:
                return error_response(404, "not found", "project %s not found" % project)
            if any(s.get("project") == project and s["name"] == sname for s in self.store.stacks.values()):
                return error_response(422, "invalid attribute", "Name has already been taken")
            s = {"id": self.store.new_id("st"), "name": sname, "organization": org, "project": project,
                 "description": attrs.get("description", "")}
            if "migration" in attrs:
                s["attributes"] = {"migration": bool(attrs["migration"])}
            self.store.stacks[s["id"]] = s
            return Response(201, {"data": self.render_stack(s)})

    def delete_stack(self, ident, query, body, base):
        """Deleting a stack; one with deployments needs force=true."""
        force = query.get("force", ["false"])[0] == "true"
        with self.store.lock:
            s = self.store.stacks.get(ident)
            if s is None:
                return error_response(404, "not found")
            if s.get("deployments") and not force:
                return error_response(409, "conflict", "Stack has deployments")
            del self.store.stacks[ident]
            for v in self.store.varsets.values():
                if ident in v.get("stacks", []):
                    v["stacks"].remove(ident)
        return Response(204)

    def list_workspaces(self, name, query, body, base):
        """The organization's workspaces, searched by name."""
        self._org(name)
        search = query.get("search[name]", [""])[0].lower()
        with self.store.lock:
            items = [self.render_workspace(w)
                     for _, w in sorted(self.store.workspaces.items())
                     if w.get("organization") == name and search in w["name"].lower()]
        return Response(200, list_document(items, query))

    def read_workspace_by_name(self, org, name, query, body, base):
        """One workspace of an organization by its name."""
        self._org(org)
        for _, w in sorted(self.store.workspaces.items()):
            if w.get("organization") == org and w["name"] == name:
                return Response(200, self.with_included({"data": self.render_workspace(w)}, query))
        return error_response(404, "not found")

    def read_workspace(self, ident, query, body, base):
        """One workspace by its identifier."""
        w = self.store.workspaces.get(ident)
        if w is None:
            return error_response(404, "not found")
        return Response(200, self.with_included({"data": self.render_workspace(w)}, query))

    def create_workspace(self, org, query, body, base):
        """A new workspace, in the project its relationships name; names are
        unique within the organization."""
        self._org(org)
        doc = self._json_body(body)
        attrs = doc.get("attributes") or {}
        wname = attrs.get("name")
        if not wname:
            return error_response(422, "invalid attribute", "Name can't be blank")
        project = (((doc.get("relationships") or {}).get("project") or {}).get("data") or {}).get("id")
        with self.store.lock:
            if project is not None and project not in self.store.projects:
                return error_response(404, "not found", "project %s not found" % project)
            if any(w.get("organization") == org and w["name"] == wname
                   for w in self.store.workspaces.values()):
                return error_response(422, "invalid attribute", "Name has already been taken")
            w = {"id": self.store.new_id("ws"), "name": wname, "organization": org,
                 "project": project, "vars": []}
            extra = {k: v for k, v in attrs.items() if k in ("tag-names", "working-directory")}
            if extra:
                w["attributes"] = extra
            self.store.workspaces[w["id"]] = w
            return Response(201, {"data": self.render_workspace(w)})

    def render_workspace_var(self, var, workspace_id):
        # Written like a set's variable (a sensitive value is never given back).
        doc = self.render_var(var, "")
        doc["relationships"] = {"configurable": {"data": ref("workspaces", workspace_id)}}
        return doc

    def list_workspace_vars(self, ident, query, body, base):
        w = self.store.workspaces.get(ident)
        if w is None:
            return error_response(404, "not found")
        with self.store.lock:
            return Response(200, {"data": [self.render_workspace_var(v, ident) for v in w.get("vars", [])]})

    def create_workspace_var(self, ident, query, body, base):
        """A variable of the workspace; keys are unique per category."""
        w = self.store.workspaces.get(ident)
        if w is None:
            return error_response(404, "not found")
        attrs = self._json_body(body).get("attributes") or {}
        if not attrs.get("key"):
            return error_response(422, "invalid attribute", "Key can't be blank")
        var = {"key": attrs["key"], "value": attrs.get("value", ""),
               "category": attrs.get("category", "zarnith"),
               "sensitive": bool(attrs.get("sensitive", False)), "ozm": bool(attrs.get("ozm", False)),
               "description": attrs.get("description", "")}
        with self.store.lock:
            held = w.setdefault("vars", [])
            if any(v["key"] == var["key"] and v["category"] == var["category"] for v in held):
                return error_response(422, "invalid attribute", "Key has already been taken")
            var["id"] = self.store.new_id("var")
            held.append(var)
            return Response(201, {"data": self.render_workspace_var(var, ident)})

    def current_state_version(self, ident, query, body, base):
        """The workspace's current state version with its download address."""
        w = self.store.workspaces.get(ident)
        if w is None or "state" not in w:
            return error_response(404, "not found")
        sv = "sv-" + ident
        state = w["state"]
        serial = state.get("serial", 1) if isinstance(state, dict) else 1
        attrs = {"created-at": FIXED_TIME, "serial": serial, "status": "finalized",
                 "state-version": 4, "zarnith-version": w.get("zarnith_version", "1.9.5"),
                 "resources-processed": True,
                 "hosted-state-download-url": "%s/_archivist/state-versions/%s/state" % (base, sv),
                 "hosted-json-state-download-url": "%s/_archivist/state-versions/%s/json" % (base, sv),
                 "hosted-state-upload-url": None, "hosted-json-state-upload-url": None}
        return Response(200, {"data": resource("state-versions", sv, attrs, {
            "outputs": {"data": []}})})

    def download_state(self, ident, headers):
        """The bytes behind a state version's download address."""
        if not ident.startswith("sv-"):
            return error_response(404, "not found")
        w = self.store.workspaces.get(ident[3:])
        if w is None or "state" not in w:
            return error_response(404, "not found")
        state = w["state"]
        body = state if isinstance(state, str) else json.dumps(state, indent=2)
        return Response(200, body, content_type="application/json")

    def stack_configuration_upload_url(self, ident, query, body, base):
        """Where a stack configuration's archive goes (plain JSON)."""
        url = "%s/_archivist/uploads/stack-configurations/%s" % (
            base, urllib.parse.quote(ident, safe=""))
        return Response(200, {"data": {"source-upload-url": url}}, content_type="application/json")

    def receive_upload(self, key, headers, body):
        """A foreign upload: a PUT of raw bytes, without the service token."""
        if headers.get("content-type", "").split(";")[0].strip() != "application/octet-stream":
            return error_response(415, "unsupported media type",
                                  "uploads are sent as application/octet-stream")
        with self.store.lock:
            self.store.uploads[key] = bytes(body or b"")
        return Response(200)

    def list_varsets(self, name, query, body, base):
        """The organization's variable sets, searched by "q"."""
        self._org(name)
        q = query.get("q", [""])[0].lower()
        with self.store.lock:
            items = [self.render_varset(v)
                     for _, v in sorted(self.store.varsets.items())
                     if v.get("organization") == name and q in v["name"].lower()]
        return Response(200, list_document(items, query))

    def create_varset(self, name, query, body, base):
        """A new variable set, optionally with its variables in the same document."""
        self._org(name)
        data = self._json_body(body)
        attrs = data.get("attributes") or {}
        vname = attrs.get("name")
        if not vname:
            return error_response(422, "invalid attribute", "Name can't be blank")
        rel = ((data.get("relationships") or {}).get("vars") or {}).get("data") or []
        with self.store.lock:
            if any(v.get("organization") == name and v["name"] == vname
                   for v in self.store.varsets.values()):
                return error_response(422, "invalid attribute", "Name has already been taken")
            variables = []
            for item in rel:
                va = (item or {}).get("attributes") or {}
                if not va.get("key") or not va.get("category"):
                    return error_response(422, "invalid attribute",
                                          "Variables need a key and a category")
                variables.append({"id": self.store.new_id("var"), "key": va["key"],
                                  "value": va.get("value", ""), "category": va["category"],
                                  "ozm": bool(va.get("ozm", False)),
                                  "sensitive": bool(va.get("sensitive", False)),
                                  "description": va.get("description", "")})
            v = {"id": self.store.new_id("varset"), "name": vname,
                 "description": attrs.get("description", ""), "organization": name,
                 "global": bool(attrs.get("global", False)),
                 "priority": bool(attrs.get("priority", False)), "vars": variables}
            self.store.varsets[v["id"]] = v
            return Response(201, {"data": self.render_varset(v)})

    def read_varset(self, ident, query, body, base):
        """One variable set."""
        v = self.store.varsets.get(ident)
        if v is None:
            return error_response(404, "not found")
        return Response(200, self.with_included({"data": self.render_varset(v)}, query))

    def list_varset_vars(self, ident, query, body, base):
        """The variables inside one variable set; sensitive values stay hidden."""
        v = self.store.varsets.get(ident)
        if v is None:
            return error_response(404, "not found")
        items = [self.render_var(var, ident) for var in v.get("vars", [])]
        return Response(200, list_document(items, query))

    def link_varset_stacks(self, ident, query, body, base):
        """Applies a variable set to stacks of its organization; a stack
        already linked stays linked once."""
        try:
            doc = json.loads(body or b"null")
        except ValueError:
            return error_response(400, "bad request", "the body is not JSON")
        refs = doc.get("data") if isinstance(doc, dict) else None
        if not isinstance(refs, list) or not all(
                isinstance(r, dict) and r.get("type") == "stacks" and r.get("id") for r in refs):
            return error_response(422, "invalid document", "data must be a list of stacks")
        with self.store.lock:
            v = self.store.varsets.get(ident)
            if v is None:
                return error_response(404, "not found")
            for r in refs:
                s = self.store.stacks.get(r["id"])
                if s is None or s.get("organization") != v.get("organization"):
                    return error_response(404, "not found", "stack %s not found" % r["id"])
            linked = v.setdefault("stacks", [])
            for r in refs:
                if r["id"] not in linked:
                    linked.append(r["id"])
        return Response(204)


def bearer_token(headers):
    value = headers.get("authorization", "")
    if not value.lower().startswith("bearer "):
        return None
    return value[7:].strip()


def check_media_types(method, headers, body):
    """JSON:API requests must accept the media type and send it with a body."""
    accept = headers.get("accept", "")
    if JSONAPI not in accept and "*/*" not in accept:
        return error_response(406, "not acceptable",
                              "Accept must include %s" % JSONAPI)
    if method in ("POST", "PATCH") and body:
        ctype = headers.get("content-type", "").split(";")[0].strip()
        if ctype != JSONAPI:
            return error_response(415, "unsupported media type",
                                  "Content-Type must be %s" % JSONAPI)
    return None


# --------------------------------------------------------------------------
# Code hosting


class CodeHosting:
    """The three repository reads that tell what a token may do."""

    def __init__(self, store):
        self.store = store

    @staticmethod
    def _token_ok(section, token):
        allowed = section.get("tokens")
        return token is not None and (allowed is None or token in allowed)

    def github(self, method, path, headers):
        """GET /repos/{owner}/{repo}: the repository with the token's permissions."""
        auth = headers.get("authorization", "")
        token = auth.split(" ", 1)[1].strip() if " " in auth else None
        if not self._token_ok(self.store.github, token):
            return plain_error(401, "Bad credentials")
        segs = _segments(path.strip("/"))
        if method != "GET" or len(segs) != 3 or segs[0] != "repos":
            return plain_error(404, "Not Found")
        full = segs[1] + "/" + segs[2]
        repo = self.store.github.get("repos", {}).get(full)
        if repo is None:
            return plain_error(404, "Not Found")
        doc = {"id": zlib.crc32(full.encode()) % 100000, "name": segs[2], "full_name": full,
               "private": True, "default_branch": repo.get("default_branch", "main"),
               "owner": {"login": segs[1]},
               "html_url": "https://github.com/" + full,
               "clone_url": "https://github.com/%s.git" % full}
        if "permissions" in repo:
            doc["permissions"] = repo["permissions"]
        return Response(200, doc, content_type="application/json")

    def gitlab(self, method, path, headers):
        """GET /api/v4/projects/{url-encoded path}: the project with access levels."""
        token = headers.get("private-token") or bearer_token(headers)
        if not self._token_ok(self.store.gitlab, token):
            return plain_error(401, "401 Unauthorized")
        prefix = "/api/v4/projects/"
        if method != "GET" or not path.startswith(prefix):
            return plain_error(404, "404 Not Found")
        full = urllib.parse.unquote(path[len(prefix):])
        project = self.store.gitlab.get("projects", {}).get(full)
        if project is None:
            return plain_error(404, "404 Project Not Found")
        doc = {"id": zlib.crc32(full.encode()) % 100000, "path_with_namespace": full,
               "name": full.rsplit("/", 1)[-1],
               "default_branch": project.get("default_branch", "main"),
               "web_url": "https://gitlab.com/" + full,
               "permissions": project.get("permissions",
                                          {"project_access": None, "group_access": None})}
        return Response(200, doc, content_type="application/json")

    def bitbucket(self, method, path, headers):
        """GET /2.0/repositories/{workspace}/{repo}, scopes in the answer's headers."""
        token = bearer_token(headers)
        if not self._token_ok(self.store.bitbucket, token):
            return Response(401, {"type": "error", "error": {"message": "Unauthorized"}},
                            content_type="application/json")
        segs = _segments(path.strip("/"))
        if method != "GET" or len(segs) != 4 or segs[:2] != ["2.0", "repositories"]:
            return Response(404, {"type": "error", "error": {"message": "Not found"}},
                            content_type="application/json")
        full = segs[2] + "/" + segs[3]
        repo = self.store.bitbucket.get("repos", {}).get(full)
        if repo is None:
            return Response(404, {"type": "error", "error": {
                "message": "Repository %s not found" % full}}, content_type="application/json")
        hdrs = {}
        if repo.get("scopes") is not None:
            hdrs["X-Oauth-Scopes"] = repo["scopes"]
        if repo.get("credential_type") is not None:
            hdrs["X-Credential-Type"] = repo["credential_type"]
        doc = {"type": "repository", "full_name": full, "name": segs[3],
               "is_private": True, "mainbranch": {"name": repo.get("default_branch", "main")}}
        return Response(200, doc, hdrs, content_type="application/json")


# --------------------------------------------------------------------------
# HTTP plumbing


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 60
    tunnel_host = None  # set on the per-tunnel subclass

    def log_message(self, fmt, *args):  # the JSON log is the record; keep stderr quiet
        pass

    def setup(self):
        ctx = getattr(self.server, "tls_context", None)
        self._tls = None
        if ctx is not None and self.tunnel_host is None:
            self.request.settimeout(self.timeout)
            self._tls = ctx.wrap_socket(self.request, server_side=True)
            self.request = self._tls
        self.server.emulator._track(self.request, True)
        super().setup()

    def finish(self):
        try:
            super().finish()
        except OSError:
            pass
        self.server.emulator._track(self.request, False)
        if self._tls is not None:
            try:
                self._tls.close()
            except OSError:
                pass

    def _read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            chunks = []
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    self.rfile.readline()
                    break
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
            return b"".join(chunks)
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def _serve(self):
        em = self.server.emulator
        body = self._read_body()
        if self.tunnel_host is None and getattr(self.server, "tls_context", None) is None:
            # Plain HTTP on the proxy port: control requests, or refused proxying.
            response = em.control(self.command, self.path, body, self.headers)
            via = "proxy"
            host = None
        else:
            host = self.tunnel_host or (self.headers.get("Host") or "").split(":")[0]
            via = "proxy" if self.tunnel_host else "direct"
            response = em.handle(host, self.command, self.path, self.headers, body, via)
        if response is None:
            return
        if response.drop:
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        self.send_response(response.status)
        for name, value in response.headers.items():
            self.send_header(name, value)
        if response.status not in (204, 304):  # these carry no body, nor its length
            self.send_header("Content-Length", str(len(response.body) + response.padding))
        self.end_headers()
        if self.command != "HEAD" and response.padding and response.status not in (204, 304):
            try:
                self.wfile.write(response.body)
                blanks = b" " * MIB
                left = response.padding
                while left > 0:
                    self.wfile.write(blanks[:min(left, MIB)])
                    left -= MIB
            except OSError:
                self.close_connection = True  # the client gave up part-way
            return
        if self.command != "HEAD" and response.body:
            if response.drip is None:
                self.wfile.write(response.body)
                return
            self.wfile.flush()
            for i in range(len(response.body)):
                time.sleep(response.drip)
                try:
                    self.wfile.write(response.body[i:i + 1])
                    self.wfile.flush()
                except OSError:
                    return  # the client gave up

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = _serve

    def do_CONNECT(self):
        em = self.server.emulator
        host, _, port = self.path.rpartition(":")
        allowed = port == "443" and host in em.hosts
        em.log.add({"time": _now(), "via": "proxy", "method": "CONNECT", "host": host,
                    "path": self.path, "query": "", "headers": redact_headers(dict(self.headers)),
                    "auth": em.auth_name(self.headers),
                    "body": "", "status": 200 if allowed else 403, "fault": None})
        if not allowed:
            self.send_error(403, "the test proxy only tunnels to its known hosts")
            return
        self.send_response(200, "Connection Established")
        self.end_headers()
        self.wfile.flush()
        self.close_connection = True
        try:
            tls = em.tls_context.wrap_socket(self.connection, server_side=True)
        except (ssl.SSLError, OSError):
            return
        tunnel_cls = type("TunnelHandler", (_Handler,), {"tunnel_host": host})
        try:
            tunnel_cls(tls, self.client_address, self.server)
        except (ssl.SSLError, OSError):
            pass
        finally:
            try:
                tls.close()
            except OSError:
                pass


class _Server(ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True

    def __init__(self, emulator, tls_context):
        self.emulator = emulator
        self.tls_context = tls_context
        super().__init__(("127.0.0.1", 0), _Handler)

    def handle_error(self, request, client_address):
        pass  # broken or refused connections are part of the tests


class Emulator:
    """The emulator's servers, store, faults and log.

    emu = Emulator(fixture, faults, log_path); emu.start(); ... emu.stop()
    After start: emu.proxy_url, emu.https_port, emu.ca_file.
    """

    def __init__(self, fixture=None, faults=None, log_path=None, extra_hosts=()):
        self.store = Store(fixture)
        self.faults = FaultPlan(faults)
        self.log = RequestLog(log_path)
        self.service = Service(self.store)
        self.code_hosting = CodeHosting(self.store)
        self.service_hosts = [self.store.service["host"]] + [
            h for h in extra_hosts if h != self.store.service["host"]]
        self.hosts = self.service_hosts + [
            h for h in CODE_HOSTING_HOSTS if h not in self.service_hosts]
        self.servers = []
        self.threads = []
        self.conns = set()
        self.conns_lock = threading.Lock()
        self.stopped = threading.Event()  # stop has begun
        self.done = threading.Event()     # stop has finished its clean-up
        self.tmp = None
        self.timer = None

    def start(self, lifetime=DEFAULT_LIFETIME):
        self.tmp = tempfile.mkdtemp(prefix="zn-fakes-")
        try:
            self.ca = shared_ca(self.hosts)
            self.tls_context = self.ca.server_context()
            self.https = _Server(self, self.tls_context)
            self.proxy = _Server(self, None)
        except Exception:
            shutil.rmtree(self.tmp, ignore_errors=True)
            raise
        self.servers = [self.https, self.proxy]
        for srv in self.servers:
            t = threading.Thread(target=srv.serve_forever, kwargs={"poll_interval": 0.1},
                                 daemon=True)
            t.start()
            self.threads.append(t)
        self.timer = threading.Timer(lifetime, self.stop)
        self.timer.daemon = True
        self.timer.start()
        return self

    @property
    def ca_file(self):
        return self.ca.ca_file

    @property
    def https_port(self):
        return self.https.server_address[1]

    @property
    def proxy_port(self):
        return self.proxy.server_address[1]

    @property
    def proxy_url(self):
        return "http://127.0.0.1:%d" % self.proxy_port

    def info(self):
        return {"proxy": self.proxy_url, "https_port": self.https_port,
                "ca_file": self.ca_file, "hosts": self.hosts, "pid": os.getpid()}

    def _track(self, sock, add):
        with self.conns_lock:
            (self.conns.add if add else self.conns.discard)(sock)

    def stop(self):
        if self.stopped.is_set():
            return
        self.stopped.set()
        if self.timer is not None:
            self.timer.cancel()
        for srv in self.servers:
            srv.shutdown()
            srv.server_close()
        with self.conns_lock:
            conns = list(self.conns)
        for c in conns:  # keep-alive connections would otherwise outlive us
            try:
                c.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        if self.tmp:
            shutil.rmtree(self.tmp, ignore_errors=True)
        self.done.set()

    def wait(self, timeout=None):
        """Blocks until the emulator has stopped and cleaned up."""
        return self.done.wait(timeout)

    def set_faults(self, faults):
        self.faults.set(faults)

    def requests(self):
        return self.log.all()

    def uploads(self):
        """The foreign uploads received: address path below /_archivist/uploads/ -> bytes."""
        with self.store.lock:
            return dict(self.store.uploads)

    # -- dispatch

    def handle(self, host, method, raw_path, headers, body, via):
        parsed = urllib.parse.urlsplit(raw_path)
        path, raw_query = parsed.path, parsed.query
        query = urllib.parse.parse_qs(raw_query, keep_blank_values=True)
        lower = {k.lower(): v for k, v in headers.items()}
        fault = self.faults.take(host, method, path, raw_query)
        if fault and fault.get("seconds"):  # any fault can also come late
            time.sleep(float(fault["seconds"]))
        try:
            if fault and fault.get("action") == "rate_limit":
                # A rate limit turns the request away before it reaches the
                # service: a refused write changes nothing.
                response = Response(429)
            else:
                response = self._route(host, method, path, query, lower, body)
        except Exception as e:  # an emulator fault must show, not look like a dropped line
            sys.stderr.write("emulator: %s %s failed: %r\n" % (method, path, e))
            response = error_response(500, "emulator failure", repr(e))
        if fault:
            response = apply_fault(fault, response)
        self.log.add({
            "time": _now(), "via": via, "host": host, "method": method, "path": path,
            "query": raw_query, "headers": redact_headers(dict(headers.items())),
            "auth": self.auth_name(headers),
            "body": _log_body(body),
            "status": None if response.drop else response.status,
            "fault": response.fault})
        return response

    def _route(self, host, method, path, query, headers, body):
        if host in self.service_hosts or host in ("127.0.0.1", "localhost"):
            # Download addresses point back at whichever name the client used.
            base = "https://" + (host if host in self.service_hosts
                                 else "%s:%d" % (host, self.https_port))
            if path.startswith("/api/v2/"):
                return self.service.handle(method, path[len("/api/v2/"):], query,
                                           headers, body, base)
            m = re.fullmatch(r"/_archivist/state-versions/([^/]+)/(state|json)", path)
            if m and method == "GET":
                return self.service.download_state(m.group(1), headers)
            if path.startswith("/_archivist/uploads/") and method == "PUT":
                key = urllib.parse.unquote(path[len("/_archivist/uploads/"):])
                return self.service.receive_upload(key, headers, body)
            return error_response(404, "not found")
        if host == GITHUB_API_HOST:
            return self.code_hosting.github(method, path, headers)
        if host == GITLAB_HOST and path.startswith("/api/v4/"):
            return self.code_hosting.gitlab(method, path, headers)
        if host == BITBUCKET_API_HOST:
            return self.code_hosting.bitbucket(method, path, headers)
        return plain_error(404, "Not Found")

    def auth_name(self, headers):
        """The request log's `auth`: the token's fixture name, unknown, or None."""
        lower = {k.lower(): v for k, v in headers.items()}
        token = bearer_token(lower) or lower.get("private-token")
        return (self.store.token_name(token) or "unknown") if token else None

    def control(self, method, raw_path, body, headers):
        """Plain-HTTP requests to the proxy port: the test's own controls."""
        path = urllib.parse.urlsplit(raw_path).path if raw_path.startswith("/") else None
        if path == "/_control/health":
            return Response(200, {"ok": True}, content_type="application/json")
        if path == "/_control/store" and method == "GET":
            return Response(200, self.store.dump(), content_type="application/json")
        if path == "/_control/uploads" and method == "GET":
            return Response(200, sorted(self.uploads()), content_type="application/json")
        if path and path.startswith("/_control/uploads/") and method == "GET":
            data = self.uploads().get(urllib.parse.unquote(path[len("/_control/uploads/"):]))
            if data is None:
                return plain_error(404, "no such upload")
            return Response(200, data, content_type="application/octet-stream")
        if path == "/_control/fixture" and method == "PUT":
            try:
                self.store.load(json.loads(body or b"{}"))
            except (ValueError, KeyError, TypeError) as e:
                return plain_error(400, str(e))
            return Response(204)
        if path == "/_control/faults" and method == "PUT":
            try:
                self.set_faults(json.loads(body or b"[]"))
            except ValueError as e:
                return plain_error(400, str(e))
            return Response(204)
        if path == "/_control/stop" and method == "POST":
            threading.Thread(target=self.stop, daemon=True).start()
            return Response(204)
        # Anything else would be real proxying: nothing may leave this machine.
        self.log.add({"time": _now(), "via": "proxy", "method": method, "host": None,
                      "path": raw_path, "query": "", "headers": {}, "auth": self.auth_name(headers),
                      "body": "", "status": 403, "fault": None})
        return plain_error(403, "the test proxy does not forward plain HTTP")


def load_json(path, default):
    if not path:
        return default
    with open(path) as f:
        return json.load(f)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--fixture", help="JSON file seeding the store")
    ap.add_argument("--scenario", help='JSON file {"faults": [...]}')
    ap.add_argument("--log", help="request log, one JSON object a line")
    ap.add_argument("--ready-file", help="where to write the ports and CA file as JSON")
    ap.add_argument("--lifetime", type=float, default=DEFAULT_LIFETIME,
                    help="seconds after which the emulator stops by itself")
    ap.add_argument("--host", action="append", default=[],
                    help="another host name to serve as the service")
    args = ap.parse_args(argv)

    scenario = load_json(args.scenario, {})
    emu = Emulator(load_json(args.fixture, {}), scenario.get("faults", []), args.log,
                   extra_hosts=args.host)
    emu.start(args.lifetime)
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: threading.Thread(target=emu.stop, daemon=True).start())
    info = json.dumps(emu.info())
    if args.ready_file:
        tmp = args.ready_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(info + "\n")
        os.replace(tmp, args.ready_file)  # readers never see half a file
    print(info, flush=True)
    while not emu.wait(0.2):
        pass
    if args.ready_file:
        try:
            os.remove(args.ready_file)
        except OSError:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
