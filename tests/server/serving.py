"""What the score server's tests share: their checks and the report of them,
and a zorax-server of their own on a free loopback port."""

import glob
import http.client
import json
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import zlib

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

    def table(self, kind, ready, seconds=10):
        """The table `kind` once `ready(rows)` holds of it (the ready tables
        follow a verdict a moment after the run's own state does), or as it
        is when `seconds` have passed."""
        deadline = time.monotonic() + seconds
        while True:
            status, rows = self.json("/api/tables/" + kind)
            if (status == 200 and ready(rows)) or time.monotonic() > deadline:
                return status, rows
            time.sleep(0.05)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def stop(self):
        """SIGTERM; returns the seconds it took to exit."""
        start = time.monotonic()
        end(self.proc, 20)
        self.log.close()
        return time.monotonic() - start


def end(proc, timeout):
    """SIGTERM to `proc`, SIGKILL when it has not ended within `timeout`
    seconds; returns once it has ended."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class PostgresCluster:
    """A throwaway PostgreSQL cluster: initdb into a temporary folder (as
    "nobody" when run as root: PostgreSQL refuses root), on a free loopback
    port; `url` reaches it; stop() removes it. `bin` is None when PostgreSQL
    is not installed (nothing is started then)."""

    def __init__(self, prefix="zorax-pg-"):
        initdbs = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"))
        self.bin = os.path.dirname(initdbs[-1]) if initdbs else None
        self.proc = None
        if self.bin is None:
            return
        as_user = []
        self.root = tempfile.mkdtemp(prefix=prefix, dir="/tmp")
        if os.getuid() == 0:
            nobody = pwd.getpwnam("nobody")
            os.chown(self.root, nobody.pw_uid, nobody.pw_gid)
            as_user = ["setpriv", "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid, "--clear-groups"]
        cluster = os.path.join(self.root, "cluster")
        self.port = free_port()
        r = subprocess.run(as_user + [os.path.join(self.bin, "initdb"), "-D", cluster, "-U", "zorax", "--auth=trust",
                                      "--no-sync", "-E", "UTF8"], capture_output=True, text=True, timeout=120,
                           env=dict(os.environ, LC_ALL="C"))
        if r.returncode != 0:
            raise RuntimeError("initdb failed:\n" + r.stdout + r.stderr)
        self.log = open(os.path.join(self.root, "postgres.log"), "w")
        self.proc = subprocess.Popen(as_user + [os.path.join(self.bin, "postgres"), "-D", cluster, "-p",
                                                str(self.port), "-c", "listen_addresses=127.0.0.1",
                                                "-c", "unix_socket_directories=" + self.root,
                                                "-c", "fsync=off", "-c", "max_connections=60"],
                                     stdout=self.log, stderr=self.log)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if subprocess.run([os.path.join(self.bin, "pg_isready"), "-h", "127.0.0.1", "-p", str(self.port)],
                              capture_output=True).returncode == 0:
                break
            time.sleep(0.2)
        self.url = "postgresql://zorax@127.0.0.1:%d/postgres" % self.port

    def stop(self):
        if self.proc is not None:
            end(self.proc, 30)
            self.proc = None
            shutil.rmtree(self.root, ignore_errors=True)


def with_revision(data, revision):
    """The recording with its header naming another rules revision (which
    stands after the version's length and text), its checksum made to fit."""
    length = int.from_bytes(data[10:14], "little")
    header = bytearray(data[14:14 + length])
    at = 1 + header[0]
    header[at:at + 2] = revision.to_bytes(2, "little")
    crc = zlib.crc32(bytes(header)).to_bytes(4, "little")
    return data[:14] + bytes(header) + crc + data[18 + length:]
