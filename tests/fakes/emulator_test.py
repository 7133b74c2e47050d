#!/usr/bin/env python3
"""Self-test of the service emulator, its proxy and its fault injection."""

import gzip
import http.client
import io
import json
import os
import signal
import socket
import ssl
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # leave no cache files in the source tree

import emulator  # noqa: E402

FIXTURE = os.path.join(HERE, "testdata", "service.json")
TOKEN = "tok-user-0001"
API = "application/vnd.api+json"


def load_fixture():
    with open(FIXTURE) as f:
        return json.load(f)


class Client:
    """Talks to the emulator through its CONNECT proxy, as a real client would."""

    def __init__(self, emu):
        self.emu = emu
        self.ctx = ssl.create_default_context(cafile=emu.ca_file)

    def request(self, method, url_path, host="app.ulvzarnith.io", body=None, headers=None,
                token=TOKEN, accept=API, timeout=10):
        conn = http.client.HTTPSConnection("127.0.0.1", self.emu.proxy_port,
                                           context=self.ctx, timeout=timeout)
        conn.set_tunnel(host, 443)
        hdrs = {}
        if token is not None:
            hdrs["Authorization"] = "Bearer " + token
        if accept is not None:
            hdrs["Accept"] = accept
        if body is not None:
            hdrs["Content-Type"] = API
            if not isinstance(body, (bytes, str)):
                body = json.dumps(body)
        hdrs.update(headers or {})
        try:
            conn.request(method, url_path, body=body, headers=hdrs)
            resp = conn.getresponse()
            data = resp.read()
            return resp.status, resp, data
        finally:
            conn.close()

    def json(self, method, url_path, **kw):
        status, resp, data = self.request(method, url_path, **kw)
        return status, (json.loads(data) if data else None)


class EmulatorTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="zn-emulator-test-")
        cls.log_path = os.path.join(cls.tmp.name, "requests.jsonl")
        cls.emu = emulator.Emulator(load_fixture(), log_path=cls.log_path).start(lifetime=120)
        cls.client = Client(cls.emu)

    @classmethod
    def tearDownClass(cls):
        cls.emu.stop()
        cls.tmp.cleanup()

    def setUp(self):
        self.emu.set_faults([])
        self.emu.store.load(load_fixture())

    def entries_for(self, path):
        return [e for e in self.emu.requests() if e.get("path") == path]

    def test_curl_gets_ping_headers_through_proxy(self):
        env = dict(os.environ, HTTPS_PROXY=self.emu.proxy_url, https_proxy=self.emu.proxy_url,
                   SSL_CERT_FILE=self.emu.ca_file)
        env.pop("NO_PROXY", None)
        env.pop("no_proxy", None)
        with tempfile.NamedTemporaryFile() as hdr:
            r = subprocess.run(
                ["curl", "-sS", "--max-time", "20", "--cacert", self.emu.ca_file,
                 "-D", hdr.name, "-o", "/dev/null", "-w", "%{http_code}",
                 "-H", "Authorization: Bearer " + TOKEN,
                 "-H", "Accept: " + API, "https://app.ulvzarnith.io/api/v2/ping"],
                env=env, capture_output=True, text=True, timeout=30)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout, "204")
            # The header dump holds the proxy's answer first; the last block is the ping's.
            with open(hdr.name, newline="") as f:
                block = f.read().strip().split("\r\n\r\n")[-1]
        headers = dict(line.split(": ", 1) for line in block.split("\r\n")[1:])
        self.assertEqual(headers.get("ZNP-API-Version"), "2.6")
        self.assertEqual(headers.get("X-ZNE-Version"), "v202501-1")
        self.assertEqual(headers.get("X-ZNE-Current-Version"), "202501-1")
        self.assertEqual(headers.get("X-RateLimit-Limit"), "30")
        self.assertEqual(headers.get("ZNP-AppName"), "Ulv Zarnith")
        methods = [(e["method"], e["via"]) for e in self.emu.requests()
                   if e.get("host") == "app.ulvzarnith.io"][-2:]
        self.assertEqual(methods, [("CONNECT", "proxy"), ("GET", "proxy")])

    def test_only_known_hosts_are_tunnelled(self):
        cases = [("example.com", 443), ("app.ulvzarnith.io", 8443)]
        for host, port in cases:
            with self.subTest(host=host, port=port):
                conn = http.client.HTTPConnection("127.0.0.1", self.emu.proxy_port, timeout=5)
                conn.set_tunnel(host, port)
                with self.assertRaises(OSError) as cm:
                    conn.connect()
                self.assertIn("403", str(cm.exception))
                conn.close()
        conn = http.client.HTTPConnection("127.0.0.1", self.emu.proxy_port, timeout=5)
        conn.request("GET", "http://example.com/")
        self.assertEqual(conn.getresponse().status, 403)
        conn.close()

    def test_every_log_line_names_its_auth(self):
        self.assertEqual(self.client.json("GET", "/api/v2/organizations/acme")[0], 200)
        conn = http.client.HTTPConnection("127.0.0.1", self.emu.proxy_port, timeout=5)
        conn.request("GET", "http://example.com/", headers={"Authorization": "Bearer nobody"})
        self.assertEqual(conn.getresponse().status, 403)
        conn.close()
        entries = self.emu.requests()
        self.assertEqual([e["seq"] for e in entries if "auth" not in e], [])
        connect = [e for e in entries if e["method"] == "CONNECT"]
        self.assertTrue(connect)
        self.assertIsNone(connect[-1]["auth"])
        refused = [e for e in entries if e["path"] == "http://example.com/"]
        self.assertEqual(refused[-1]["auth"], "unknown")

    def test_control_requests_on_the_proxy_port(self):
        def control(method, path, body=None):
            conn = http.client.HTTPConnection("127.0.0.1", self.emu.proxy_port, timeout=5)
            conn.request(method, path, body=json.dumps(body) if body is not None else None)
            resp = conn.getresponse()
            data = resp.read()
            conn.close()
            return resp.status, data

        self.assertEqual(control("GET", "/_control/health"), (200, b'{"ok": true}'))
        path = "/api/v2/organizations/acme"
        fault = [{"match": {"path": path}, "action": "status", "status": 418, "times": 1}]
        self.assertEqual(control("PUT", "/_control/faults", fault)[0], 204)
        self.assertEqual(self.client.json("GET", path)[0], 418)
        self.assertEqual(control("PUT", "/_control/faults", [{"action": "nope"}])[0], 400)
        fixture = load_fixture()
        fixture["organizations"] = [{"name": "solo", "email": "s@solo.test"}]
        self.assertEqual(control("PUT", "/_control/fixture", fixture)[0], 204)
        st, data = control("GET", "/_control/store")
        self.assertEqual([o["name"] for o in json.loads(data)["organizations"]], ["solo"])
        self.assertEqual(self.client.json("GET", path)[0], 404)

    def test_two_server_errors_then_success_in_log(self):
        path = "/api/v2/organizations/gamma"
        self.emu.set_faults([{"match": {"method": "GET", "path": path},
                              "action": "status", "status": 500, "times": 2}])
        statuses = [self.client.json("GET", path)[0] for _ in range(3)]
        self.assertEqual(statuses, [500, 500, 200])
        logged = [(e["status"], e["fault"]) for e in self.entries_for(path)]
        self.assertEqual(logged, [(500, "status"), (500, "status"), (200, None)])
        with open(self.log_path) as f:
            lines = [json.loads(l) for l in f if l.strip()]
        self.assertEqual([e["status"] for e in lines if e.get("path") == path], [500, 500, 200])

    def test_fault_kinds(self):
        path = "/api/v2/organizations/acme"
        cases = [
            ("rate limit with reset", {"action": "rate_limit", "reset": "0.25"},
             lambda st, resp, data: (st == 429 and resp.getheader("X-RateLimit-Reset") == "0.25"
                                     and json.loads(data)["errors"][0]["status"] == "429")),
            ("rate limit with retry-after", {"action": "rate_limit", "retry_after": "1"},
             lambda st, resp, data: st == 429 and resp.getheader("Retry-After") == "1"),
            ("server error with own body", {"action": "status", "status": 503, "body": "down",
                                            "content_type": "text/plain"},
             lambda st, resp, data: st == 503 and data == b"down"),
            ("malformed body", {"action": "malformed"},
             lambda st, resp, data: st == 200 and not _is_json(data)),
            ("wrong document type", {"action": "wrong_type", "type": "projects"},
             lambda st, resp, data: json.loads(data)["data"]["type"] == "projects"),
        ]
        for name, fault, check in cases:
            with self.subTest(name):
                self.emu.set_faults([dict(fault, match={"path": path}, times=1)])
                st, resp, data = self.client.request("GET", path)
                self.assertTrue(check(st, resp, data), (st, data))
                # Budget used up: the next answer is the real one.
                st, _, data = self.client.request("GET", path)
                self.assertEqual((st, json.loads(data)["data"]["id"]), (200, "acme"))

    def test_dropped_connection_and_slow_answer(self):
        path = "/api/v2/organizations/acme"
        self.emu.set_faults([{"match": {"path": path}, "action": "drop", "times": 1}])
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError, ssl.SSLError)):
            self.client.request("GET", path)
        self.assertEqual(self.entries_for(path)[-1]["fault"], "drop")
        self.assertIsNone(self.entries_for(path)[-1]["status"])

        self.emu.set_faults([{"match": {"path": path}, "action": "delay", "seconds": 0.6,
                              "times": 1}])
        start = time.monotonic()
        st, _ = self.client.json("GET", path)
        self.assertEqual(st, 200)
        self.assertGreaterEqual(time.monotonic() - start, 0.6)

    def test_a_dripping_answer_is_whole_but_late(self):
        path = "/api/v2/organizations/acme"
        self.emu.set_faults([{"match": {"path": path}, "action": "drip", "interval": 0.002, "times": 1}])
        start = time.monotonic()
        st, _, data = self.client.request("GET", path)
        waited = time.monotonic() - start
        self.assertEqual((st, json.loads(data)["data"]["id"]), (200, "acme"))
        self.assertGreaterEqual(waited, 0.002 * len(data))
        self.assertEqual(self.entries_for(path)[-1]["fault"], "drip")

    def test_an_oversized_answer_is_the_document_padded(self):
        path = "/api/v2/organizations/acme"
        size = 3 * emulator.MIB + 5
        for packed in (False, True):
            self.emu.set_faults([{"match": {"path": path}, "action": "oversized", "size": size,
                                  "gzip": packed, "times": 1}])
            st, resp, data = self.client.request("GET", path)
            self.assertEqual(st, 200)
            self.assertEqual(int(resp.getheader("Content-Length")), len(data))
            if packed:
                self.assertEqual(resp.getheader("Content-Encoding"), "gzip")
                self.assertLess(len(data), size // 100)  # small on the wire
                data = gzip.decompress(data)
            self.assertEqual(len(data), size)
            self.assertEqual(json.loads(data)["data"]["id"], "acme")  # a good document still
            self.assertEqual(self.entries_for(path)[-1]["fault"], "oversized")

    def test_skip_and_query_select_the_faulted_requests(self):
        path = "/api/v2/organizations/beta-corp"
        self.emu.set_faults([{"match": {"path": path}, "skip": 1, "times": 1,
                              "action": "status", "status": 502}])
        self.assertEqual([self.client.json("GET", path)[0] for _ in range(3)], [200, 502, 200])
        self.emu.set_faults([{"match": {"path_prefix": "/api/v2/organizations",
                                        "query": "page%5Bnumber%5D=2"},
                              "action": "status", "status": 503}])
        urls = ["/api/v2/organizations?page%5Bnumber%5D=1&page%5Bsize%5D=1",
                "/api/v2/organizations?page%5Bnumber%5D=2&page%5Bsize%5D=1"]
        self.assertEqual([self.client.json("GET", u)[0] for u in urls], [200, 503])

    def test_authorisation_and_media_types(self):
        org = "/api/v2/organizations/acme"
        cases = [
            ("no token", dict(token=None), 401),
            ("unknown token", dict(token="tok-nope"), 401),
            ("second known token", dict(token="tok-env-0002"), 200),
            ("plain JSON accept", dict(accept="application/json"), 406),
        ]
        for name, kw, want in cases:
            with self.subTest(name):
                st, doc = self.client.json("GET", org, **kw)
                self.assertEqual(st, want)
                if want == 401:
                    self.assertEqual(doc, {"errors": [{"status": "401", "title": "unauthorized"}]})
        st, doc = self.client.json("POST", "/api/v2/organizations", body="{}",
                                   headers={"Content-Type": "application/json"})
        self.assertEqual(st, 415)
        # The ping answers its headers whatever the token: a bad one shows later.
        st, resp, _ = self.client.request("GET", "/api/v2/ping", token="tok-nope")
        self.assertEqual((st, resp.getheader("ZNP-AppName")), (204, "Ulv Zarnith"))
        auth = [e["auth"] for e in self.emu.requests() if e.get("path") == org][-4:]
        self.assertEqual(auth, [None, "unknown", "env", "user"])

    def test_log_never_holds_tokens(self):
        self.client.json("GET", "/api/v2/organizations")
        with open(self.log_path) as f:
            text = f.read()
        self.assertNotIn(TOKEN, text)
        self.assertIn("Bearer <redacted>", text)

    def test_lists_and_pagination(self):
        cases = [
            ("/api/v2/organizations?page%5Bnumber%5D=1&page%5Bsize%5D=2",
             ["acme", "beta-corp"], {"current-page": 1, "prev-page": None, "next-page": 2,
                                     "total-count": 3, "total-pages": 2}),
            ("/api/v2/organizations?page%5Bnumber%5D=2&page%5Bsize%5D=2",
             ["gamma"], {"current-page": 2, "prev-page": 1, "next-page": None,
                         "total-count": 3, "total-pages": 2}),
            ("/api/v2/organizations?q=beta", ["beta-corp"], None),
            ("/api/v2/organizations/acme/projects?filter%5Bnames%5D=network&page%5Bnumber%5D=1"
             "&page%5Bsize%5D=1", ["prj-net"], {"current-page": 1, "prev-page": None,
                                                "next-page": None, "total-count": 1,
                                                "total-pages": 1}),
            ("/api/v2/organizations/acme/projects?filter%5Bnames%5D=nope", [], None),
            ("/api/v2/organizations/acme/stacks?search%5Bname%5D=network", ["st-net"], None),
            ("/api/v2/organizations/acme/oauth-clients?page%5Bsize%5D=10", ["oc-gh", "oc-gl"],
             None),
            ("/api/v2/organizations/acme/varsets?include=&page%5Bnumber%5D=1&page%5Bsize%5D=100",
             ["varset-shared"], None),
        ]
        for url, ids, pagination in cases:
            with self.subTest(url):
                st, doc = self.client.json("GET", url)
                self.assertEqual(st, 200)
                self.assertEqual([d["id"] for d in doc["data"]], ids)
                if pagination:
                    self.assertEqual(doc["meta"]["pagination"], pagination)

    def test_reads(self):
        cases = [
            ("/api/v2/organizations/acme", "organizations",
             lambda d: d["attributes"]["stacks-enabled"] is True
             and d["relationships"]["default-project"]["data"]["id"] == "prj-default"),
            ("/api/v2/organizations/beta-corp", "organizations",
             lambda d: d["attributes"]["permissions"]["can-enable-stacks"] is False),
            ("/api/v2/organizations/acme/entitlement-set", "entitlement-sets",
             lambda d: d["attributes"]["state-storage"] is True),
            ("/api/v2/projects/prj-net", "projects",
             lambda d: d["attributes"]["name"] == "network"
             and d["relationships"]["organization"]["data"]["id"] == "acme"),
            ("/api/v2/stacks/st-net", "stacks",
             lambda d: d["relationships"]["project"]["data"]["id"] == "prj-net"),
            ("/api/v2/oauth-clients/oc-gh", "oauth-clients",
             lambda d: d["relationships"]["oauth-tokens"]["data"] == [
                 {"type": "oauth-tokens", "id": "ot-1"}]),
            ("/api/v2/oauth-clients/oc-gl", "oauth-clients",
             lambda d: d["attributes"]["name"] is None),
            ("/api/v2/organizations/acme/workspaces/app", "workspaces",
             lambda d: d["id"] == "ws-app"),
        ]
        for url, kind, check in cases:
            with self.subTest(url):
                st, doc = self.client.json("GET", url)
                self.assertEqual((st, doc["data"]["type"]), (200, kind))
                self.assertTrue(check(doc["data"]), doc)

    def test_included_resources_and_tokens(self):
        cases = [
            ("/api/v2/projects/prj-net?include=organization", [("organizations", "acme")]),
            ("/api/v2/oauth-clients/oc-gh?include=oauth-tokens", [("oauth-tokens", "ot-1")]),
            ("/api/v2/organizations/acme/oauth-clients?include=oauth-tokens", [("oauth-tokens", "ot-1")]),
            ("/api/v2/stacks/st-net?include=project", [("projects", "prj-net")]),
            ("/api/v2/organizations/acme/workspaces/app?include=organization%2Cproject",
             None),  # every named relation the store knows, once each
            ("/api/v2/projects/prj-net", None),
        ]
        for url, want in cases:
            with self.subTest(url):
                st, doc = self.client.json("GET", url)
                self.assertEqual(st, 200)
                got = [(r["type"], r["id"]) for r in doc.get("included", [])]
                if want is not None:
                    self.assertEqual(got, want)
                elif "include=" in url:
                    self.assertEqual(len(got), len(set(got)))
                    self.assertIn(("organizations", "acme"), got)
                else:
                    self.assertNotIn("included", doc)
        st, doc = self.client.json("GET", "/api/v2/organizations/acme/oauth-tokens")
        self.assertEqual((st, [d["id"] for d in doc["data"]]), (200, ["ot-1"]))
        st, doc = self.client.json("GET", "/api/v2/oauth-tokens/ot-1")
        self.assertEqual(doc["data"]["relationships"]["oauth-client"]["data"]["id"], "oc-gh")
        st, _ = self.client.json("GET", "/api/v2/oauth-tokens/ot-nope")
        self.assertEqual(st, 404)

    def test_variable_set_pages_end_with_next_page_null(self):
        ids, page = [], 1
        while page:
            st, doc = self.client.json(
                "GET", "/api/v2/organizations/acme/varsets?include=&page%%5Bnumber%%5D=%d"
                "&page%%5Bsize%%5D=1" % page)
            self.assertEqual(st, 200)
            ids += [d["id"] for d in doc["data"]]
            page = doc["meta"]["pagination"]["next-page"]
            self.assertLess(len(ids), 10)
        self.assertEqual(ids, ["varset-shared"])

    def test_missing_resources_give_error_documents(self):
        for url in ["/api/v2/organizations/nope", "/api/v2/projects/prj-nope",
                    "/api/v2/stacks/st-nope", "/api/v2/organizations/acme/workspaces/nope",
                    "/api/v2/workspaces/ws-empty/current-state-version", "/api/v2/no/such/path"]:
            with self.subTest(url):
                st, doc = self.client.json("GET", url)
                self.assertEqual(st, 404)
                self.assertEqual(doc["errors"][0]["status"], "404")

    def test_state_download(self):
        st, doc = self.client.json("GET", "/api/v2/workspaces/ws-app/current-state-version")
        self.assertEqual(st, 200)
        url = doc["data"]["attributes"]["hosted-state-download-url"]
        self.assertTrue(url.startswith("https://app.ulvzarnith.io/"), url)
        st, resp, data = self.client.request("GET", url[len("https://app.ulvzarnith.io"):],
                                             accept="application/json")
        self.assertEqual(st, 200)
        self.assertEqual(json.loads(data), load_fixture()["workspaces"][0]["state"])

    def test_refused_writes_change_nothing_but_lost_answers_do(self):
        # A rate limit turns a request away before the work; a dropped
        # connection loses the answer after it.
        cases = [("rate limit", {"action": "rate_limit", "reset": "0.1"}, 404),
                 ("drop", {"action": "drop"}, 200)]
        for name, fault, after in cases:
            with self.subTest(name):
                org = {"data": {"type": "organizations",
                                "attributes": {"name": "w-" + fault["action"], "email": "w@w.test"}}}
                self.emu.set_faults([dict(fault, match={"method": "POST"}, times=1)])
                try:
                    self.client.request("POST", "/api/v2/organizations", body=json.dumps(org))
                except (http.client.RemoteDisconnected, ConnectionError, ssl.SSLError):
                    pass
                path = "/api/v2/organizations/w-" + fault["action"]
                self.assertEqual(self.client.json("GET", path)[0], after)

    def test_creations(self):
        org = {"data": {"type": "organizations",
                        "attributes": {"name": "newco", "email": "n@new.test"}}}
        self.assertEqual(self.client.json("POST", "/api/v2/organizations", body=org)[0], 201)
        st, doc = self.client.json("POST", "/api/v2/organizations", body=org)
        self.assertEqual(st, 422)
        self.assertEqual(doc["errors"][0]["detail"], "Name has already been taken")
        no_email = {"data": {"type": "organizations", "attributes": {"name": "x"}}}
        self.assertEqual(self.client.json("POST", "/api/v2/organizations", body=no_email)[0], 422)

        varset = {"data": {"type": "varsets",
                           "attributes": {"name": "zn-migrate-stack_prod",
                                          "description": "Created by zn-migrate"},
                           "relationships": {"vars": {"data": [
                               {"type": "vars", "attributes": {"key": "db_password",
                                                               "value": "hunter2",
                                                               "category": "zarnith",
                                                               "sensitive": True}}]}}}}
        st, doc = self.client.json("POST", "/api/v2/organizations/acme/varsets", body=varset)
        self.assertEqual(st, 201)
        vid = doc["data"]["id"]
        st, doc = self.client.json("GET", "/api/v2/varsets/%s/relationships/vars" % vid)
        self.assertEqual([(d["attributes"]["key"], d["attributes"]["value"]) for d in doc["data"]],
                         [("db_password", None)])
        self.assertEqual(self.client.json("POST", "/api/v2/organizations/acme/varsets",
                                          body=varset)[0], 422)
        names = [v["name"] for v in self.emu.store.dump()["variable_sets"]]
        self.assertIn("zn-migrate-stack_prod", names)

    def test_workspace_and_variable_creation(self):
        def post(path, body):
            return self.client.json("POST", "/api/v2/" + path, body=body)

        def ws(name, project):
            rels = {"project": {"data": {"type": "projects", "id": project}}} if project else {}
            return {"data": {"type": "workspaces", "attributes": {"name": name, "tag-names": ["net"]},
                             "relationships": rels}}

        def var(key, sensitive):
            return {"data": {"type": "vars", "attributes": {"key": key, "value": "v-" + key,
                                                            "category": "zarnith", "sensitive": sensitive}}}
        st, doc = post("organizations/acme/workspaces", ws("net-dev", "prj-net"))
        self.assertEqual(st, 201, doc)
        wid = doc["data"]["id"]
        self.assertEqual(doc["data"]["relationships"]["project"]["data"]["id"], "prj-net")
        self.assertEqual(doc["data"]["attributes"]["tag-names"], ["net"])
        for name, path, body, status in [
            ("taken name", "organizations/acme/workspaces", ws("net-dev", "prj-net"), 422),
            ("unknown project", "organizations/acme/workspaces", ws("other", "prj-missing"), 404),
            ("no name", "organizations/acme/workspaces", ws("", None), 422),
            ("plain variable", "workspaces/%s/vars" % wid, var("region", False), 201),
            ("sensitive variable", "workspaces/%s/vars" % wid, var("db_password", True), 201),
            ("taken key", "workspaces/%s/vars" % wid, var("region", False), 422),
            ("unknown workspace", "workspaces/ws-missing/vars", var("region", False), 404),
        ]:
            with self.subTest(name):
                self.assertEqual(post(path, body)[0], status)
        st, doc = self.client.json("GET", "/api/v2/workspaces/%s/vars" % wid)
        self.assertEqual(st, 200)
        # The service never hands a sensitive value back.
        self.assertEqual([(d["attributes"]["key"], d["attributes"]["value"]) for d in doc["data"]],
                         [("region", "v-region"), ("db_password", None)])
        held = [w for w in self.emu.store.dump()["workspaces"] if w["id"] == wid][0]
        self.assertEqual([v["key"] for v in held["vars"]], ["region", "db_password"])

    def test_stack_deletion(self):
        self.assertEqual(self.client.json("DELETE", "/api/v2/stacks/st-busy")[0], 409)
        self.assertEqual(self.client.json("DELETE", "/api/v2/stacks/st-busy?force=true")[0], 204)
        self.assertEqual(self.client.json("GET", "/api/v2/stacks/st-busy")[0], 404)
        self.assertEqual(self.client.json("DELETE", "/api/v2/stacks/st-busy?force=true")[0], 404)
        logged = self.entries_for("/api/v2/stacks/st-busy")
        self.assertEqual([e["query"] for e in logged if e["method"] == "DELETE"][-1], "force=true")

    def test_stack_creation_and_variable_set_links(self):
        def stack(name, project, org="acme"):
            rels = {"project": {"data": {"type": "projects", "id": project}}} if project else {}
            body = {"data": {"type": "stacks", "attributes": {"name": name, "migration": True},
                             "relationships": rels}}
            return self.client.json("POST", "/api/v2/organizations/%s/stacks" % org, body=body)

        def link(varset, *stacks):
            body = {"data": [{"type": "stacks", "id": s} for s in stacks]}
            return self.client.json("POST", "/api/v2/varsets/%s/relationships/stacks" % varset, body=body)

        st, doc = stack("web", "prj-net")
        self.assertEqual(st, 201, doc)
        made = doc["data"]["id"]
        self.assertEqual(doc["data"]["relationships"]["project"]["data"]["id"], "prj-net")
        st, doc = self.client.json("GET", "/api/v2/organizations/acme/stacks?filter%5Bproject%5D%5Bid%5D=prj-net")
        self.assertEqual([d["id"] for d in doc["data"]], sorted(["st-busy", "st-net", made]))
        # The same name in another project is a different stack.
        self.assertEqual(stack("web", "prj-default")[0], 201)

        refused = [
            ("name taken in the project", stack("web", "prj-net"), 422, "Name has already been taken"),
            ("no name", stack("", "prj-net"), 422, "Name can't be blank"),
            ("no project", stack("api", None), 422, "Project can't be blank"),
            ("unknown project", stack("api", "prj-nope"), 404, "project prj-nope not found"),
            ("project of another organization", stack("api", "prj-net", org="gamma"), 404,
             "project prj-net not found"),
            ("unknown organization", stack("api", "prj-net", org="nope"), 404, ""),
            ("link to an unknown stack", link("varset-shared", made, "st-nope"), 404, "stack st-nope not found"),
            ("link of an unknown set", link("varset-nope", made), 404, ""),
        ]
        for name, (st, doc), status, detail in refused:
            with self.subTest(name):
                self.assertEqual(st, status, doc)
                self.assertEqual(doc["errors"][0].get("detail", ""), detail)
        st, doc = self.client.json("POST", "/api/v2/varsets/varset-shared/relationships/stacks",
                                   body={"data": {"type": "stacks", "id": made}})
        self.assertEqual(st, 422, doc)
        # A refused link links nothing, not even the stacks before the bad one.
        self.assertEqual(self.emu.store.varsets["varset-shared"].get("stacks", []), [])

        self.assertEqual(link("varset-shared", made, "st-net")[0], 204)
        self.assertEqual(link("varset-shared", made)[0], 204)
        st, doc = self.client.json("GET", "/api/v2/varsets/varset-shared")
        self.assertEqual([r["id"] for r in doc["data"]["relationships"]["stacks"]["data"]], [made, "st-net"])
        # A deleted stack leaves the sets it was linked to.
        self.assertEqual(self.client.json("DELETE", "/api/v2/stacks/" + made)[0], 204)
        self.assertEqual(self.emu.store.dump()["variable_sets"][0]["stacks"], ["st-net"])

    def test_stack_configuration_upload_is_kept(self):
        st, resp, data = self.client.request("GET", "/api/v2/stack-configurations/stc-1/upload-url")
        self.assertEqual(st, 200)
        url = json.loads(data)["data"]["source-upload-url"]
        prefix = "https://app.ulvzarnith.io"
        self.assertTrue(url.startswith(prefix + "/_archivist/uploads/"), url)

        raw = io.BytesIO()
        with tarfile.open(fileobj=raw, mode="w", format=tarfile.USTAR_FORMAT) as tar:
            info = tarfile.TarInfo("main.zn")
            info.size = 6
            tar.addfile(info, io.BytesIO(b"a = 1\n"))
        archive = gzip.compress(raw.getvalue(), mtime=0)
        # The upload carries no service token, as a foreign upload does not.
        st, _, _ = self.client.request("PUT", url[len(prefix):], body=archive, token=None,
                                       accept="application/json, */*",
                                       headers={"Content-Type": "application/octet-stream"})
        self.assertEqual(st, 200)
        key = "stack-configurations/stc-1"
        self.assertEqual(self.emu.uploads(), {key: archive})
        with tarfile.open(fileobj=io.BytesIO(self.emu.uploads()[key]), mode="r:gz") as tar:
            self.assertEqual(tar.getnames(), ["main.zn"])
            self.assertEqual(tar.extractfile("main.zn").read(), b"a = 1\n")
        entry = self.entries_for("/_archivist/uploads/" + key)[-1]
        self.assertIsNone(entry["auth"])
        self.assertEqual(entry["body"], "<%d bytes>" % len(archive))

        conn = http.client.HTTPConnection("127.0.0.1", self.emu.proxy_port, timeout=5)
        try:
            conn.request("GET", "/_control/uploads")
            self.assertEqual(json.loads(conn.getresponse().read()), [key])
            conn.request("GET", "/_control/uploads/" + key)
            self.assertEqual(conn.getresponse().read(), archive)
        finally:
            conn.close()

        # Anything but raw bytes is refused and not kept.
        st, _, _ = self.client.request("PUT", "/_archivist/uploads/other", body=b"{}", token=None)
        self.assertEqual(st, 415)
        self.assertNotIn("other", self.emu.uploads())

    def test_direct_port_routes_by_host_header(self):
        ctx = ssl.create_default_context(cafile=self.emu.ca_file)
        cases = [
            ("app.ulvzarnith.io", "/api/v2/organizations/acme", 200,
             lambda d: d["data"]["id"] == "acme"),
            ("api.github.com", "/repos/owner/ro", 200,
             lambda d: d["permissions"] == {"push": False, "pull": True}),
            ("127.0.0.1:%d" % self.emu.https_port,
             "/api/v2/workspaces/ws-app/current-state-version", 200,
             lambda d: d["data"]["attributes"]["hosted-state-download-url"].startswith(
                 "https://127.0.0.1:%d/" % self.emu.https_port)),
        ]
        for host, path, want, check in cases:
            with self.subTest(host):
                conn = http.client.HTTPSConnection("127.0.0.1", self.emu.https_port,
                                                   context=ctx, timeout=10)
                token = "ghp_fake" if host == "api.github.com" else TOKEN
                conn.request("GET", path, headers={"Host": host, "Accept": API,
                                                   "Authorization": "Bearer " + token})
                resp = conn.getresponse()
                data = json.loads(resp.read())
                conn.close()
                self.assertEqual(resp.status, want)
                self.assertTrue(check(data), data)
        self.assertEqual(self.emu.requests()[-1]["via"], "direct")

    def test_code_hosting_reads(self):
        gh = dict(host="api.github.com", token="ghp_fake", accept="application/vnd.github+json")
        cases = [
            ("github repository", "GET", "/repos/owner/app", gh,
             200, lambda r, d: d["permissions"] == {"admin": False, "push": True, "pull": True}),
            ("github unknown repository", "GET", "/repos/owner/none", gh, 404, None),
            ("github bad token", "GET", "/repos/owner/app", dict(gh, token="ghp_other"), 401,
             lambda r, d: d["message"] == "Bad credentials"),
            ("gitlab project by encoded path", "GET", "/api/v4/projects/group%2Fsub%2Fapp",
             dict(host="gitlab.com", token="glpat-x", accept="application/json"), 200,
             lambda r, d: d["permissions"]["project_access"]["access_level"] == 30),
            ("gitlab unknown project", "GET", "/api/v4/projects/group%2Fnone",
             dict(host="gitlab.com", token="glpat-x", accept="application/json"), 404, None),
            ("bitbucket repository", "GET", "/2.0/repositories/team/app",
             dict(host="api.bitbucket.org", token="ATCTT3x", accept="application/json"), 200,
             lambda r, d: (r.getheader("X-Oauth-Scopes") == "repository:write, pullrequest:write"
                           and r.getheader("X-Credential-Type") == "repo_access_token")),
            ("bitbucket without token", "GET", "/2.0/repositories/team/app",
             dict(host="api.bitbucket.org", token=None, accept="application/json"), 401, None),
        ]
        for name, method, path, kw, want, check in cases:
            with self.subTest(name):
                st, resp, data = self.client.request(method, path, **kw)
                self.assertEqual(st, want, data)
                if check:
                    self.assertTrue(check(resp, json.loads(data)), data)


def _is_json(data):
    try:
        json.loads(data)
        return True
    except ValueError:
        return False


class LifetimeTest(unittest.TestCase):
    def test_stops_by_itself_and_cleans_up(self):
        emu = emulator.Emulator(load_fixture()).start(lifetime=0.5)
        tmp, port = emu.tmp, emu.proxy_port
        self.assertTrue(emu.wait(10))
        self.assertFalse(os.path.exists(tmp))
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", port), timeout=2).close()

    def test_program_writes_ready_file_and_stops_on_sigterm(self):
        with tempfile.TemporaryDirectory() as d:
            ready = os.path.join(d, "ready.json")
            proc = subprocess.Popen([sys.executable, os.path.join(HERE, "emulator.py"),
                                     "--fixture", FIXTURE, "--ready-file", ready,
                                     "--lifetime", "30"],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            try:
                line = proc.stdout.readline()
                info = json.loads(line)
                with open(ready) as f:
                    self.assertEqual(json.load(f), info)
                self.assertTrue(os.path.exists(info["ca_file"]))
                socket.create_connection(("127.0.0.1", int(info["proxy"].rsplit(":", 1)[1])),
                                         timeout=2).close()
                proc.send_signal(signal.SIGTERM)
                self.assertEqual(proc.wait(timeout=10), 0)
                self.assertFalse(os.path.exists(ready))
                self.assertFalse(os.path.exists(os.path.dirname(info["ca_file"])))
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                proc.stdout.close()
                proc.stderr.close()


if __name__ == "__main__":
    unittest.main()
