"""What the score server's tests share: their checks and the report of them,
and a zorax-server of their own on a free loopback port."""

import http.client
import json
import re
import signal
import subprocess
import sys
import time

failures = []


def check(condition, what):
    print(("ok     " if condition else "FAILED ") + what, flush=True)
    if not condition:
        failures.append(what)


def report():
    """The failed checks, and the test's exit status."""
    if failures:
        print("%d check(s) failed:" % len(failures))
        for f in failures:
            print("  " + f)
        sys.exit(1)
    print("every check passed")


class Server:
    """The server `binary` with these arguments, listening on a free loopback
    port, its log in `log_path`."""

    def __init__(self, binary, log_path, *args):
        self.log_path = log_path
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen([binary, "--listen", "127.0.0.1:0", *args], stdout=self.log, stderr=self.log)
        self.port = None
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and self.port is None:
            m = re.search(r"listening on 127\.0\.0\.1:(\d+)", self.text())
            if m:
                self.port = int(m.group(1))
            elif self.proc.poll() is not None:
                break
            else:
                time.sleep(0.05)
        if self.port is None:
            raise RuntimeError("the server did not start:\n" + self.text())
        self.url = "http://127.0.0.1:%d" % self.port

    def text(self):
        with open(self.log_path) as f:
            return f.read()

    def request(self, method, path, body=None, headers=None, address="10.0.0.1"):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        h = {"X-Forwarded-For": address}
        h.update(headers or {})
        conn.request(method, path, body=body, headers=h)
        r = conn.getresponse()
        data = r.read()
        conn.close()
        return r.status, dict((k.lower(), v) for k, v in r.getheaders()), data

    def json(self, path):
        status, _, data = self.request("GET", path)
        return status, json.loads(data) if data else None

    def submit(self, body, name=None, address="10.0.0.1"):
        path = "/api/runs" + ("?name=" + name if name else "")
        status, headers, data = self.request("POST", path, body, address=address)
        return status, headers, (json.loads(data) if data.startswith(b"{") else None)

    def wait(self, run_id, seconds=120):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            status, run = self.json("/api/runs/" + run_id)
            if status == 200 and run["state"] != "queued":
                return run
            time.sleep(0.1)
        return None

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def stop(self):
        """SIGTERM; returns the seconds it took to exit."""
        start = time.monotonic()
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()
        return time.monotonic() - start
