"""What strangers on the network try against a score server, each as a
function that does it to a running server and returns what came of it
(never asserting): hostile_test.py checks the outcomes, and
tools/server_attacks.py prints them for any build of the server.

Every socket has a timeout, every loop a bound; all traffic is on loopback.
Addresses 127.0.0.2 and up stand for other machines."""

import gzip
import os
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time

import serving


def connect(port, source="127.0.0.1", timeout=10):
    return socket.create_connection(("127.0.0.1", port), timeout=timeout, source_address=(source, 0))


def read_all(sock, seconds):
    """Everything the server sends within `seconds` or until it closes."""
    data = b""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        sock.settimeout(max(0.05, deadline - time.monotonic()))
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            break
        except OSError:
            break
        if not chunk:
            break
        data += chunk
    return data


def status_of(reply):
    m = re.match(rb"HTTP/1\.[01] (\d{3})", reply)
    return int(m.group(1)) if m else None


def headers_of(reply):
    head = reply.split(b"\r\n\r\n", 1)[0].decode("latin-1")
    return dict((k.strip().lower(), v.strip()) for k, v in
                (line.split(":", 1) for line in head.split("\r\n")[1:] if ":" in line))


def get(port, path, source="127.0.0.1", headers=b""):
    s = connect(port, source)
    s.sendall(b"GET %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n%s\r\n" % (path, headers))
    reply = read_all(s, 10)
    s.close()
    return reply


def peak_kb(pid):
    """The process's peak resident memory so far (VmHWM)."""
    try:
        with open("/proc/%d/status" % pid) as f:
            return int(re.search(r"VmHWM:\s+(\d+)", f.read()).group(1))
    except (OSError, AttributeError):
        return 0


# -- Request smuggling ------------------------------------------------------

def smuggle(sock, hidden, added=0):
    """GET /healthz with `hidden` in its body, placed 4096 bytes into the
    stream as the server receives it (where a server that reads 4 KB at a
    time and skips the body starts its next request); `added` is what a
    proxy adds to the head."""
    def head(length):
        return b"GET /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % length
    length = 0
    for _ in range(4):
        length = 4096 - len(head(length)) - added + len(hidden)
    filler = 4096 - len(head(length)) - added
    sock.sendall(head(length) + b"f" * filler + hidden)


def smuggle_direct(port):
    """A request hidden in the body of GET /healthz: how many answers come
    back on the connection (2: the hidden request was answered)."""
    hidden = b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n"
    s = connect(port)
    smuggle(s, hidden)
    reply = read_all(s, 2)
    s.close()
    return {"answers": reply.count(b"HTTP/1.1 "), "status": status_of(reply)}


NGINX_FRAME = """
worker_processes {workers};
daemon off;
pid {root}/nginx.pid;
error_log {root}/error.log warn;
worker_rlimit_nofile {files};
events {{ worker_connections {connections}; }}
http {{
    access_log off;
    client_body_temp_path {root}/body;
    proxy_temp_path {root}/proxy;
    fastcgi_temp_path {root}/fastcgi;
    uwsgi_temp_path {root}/uwsgi;
    scgi_temp_path {root}/scgi;
{http}
}}
"""

# As the README's deployment, less TLS.
NGINX_PROXY = """
    upstream zorax { server 127.0.0.1:@UPSTREAM@; keepalive 32; }
    server {
        listen 127.0.0.1:@PORT@;
        client_max_body_size 2m;
        client_body_timeout 10s;
        client_header_timeout 10s;
        location / {
            proxy_pass http://zorax;
            proxy_http_version 1.1;
            proxy_set_header Connection "";
            proxy_set_header Host $host;
            proxy_set_header X-Forwarded-For $remote_addr;
        }
    }
"""


class Nginx:
    """Debian's nginx with the server block `http` (@PORT@ its port, @ROOT@
    its own temporary folder) on a free loopback port."""

    def __init__(self, http, workers=1, connections=1024):
        self.root = tempfile.mkdtemp(prefix="zorax-nginx-")
        os.chmod(self.root, 0o755)
        self.port = serving.free_port()
        conf = os.path.join(self.root, "nginx.conf")
        with open(conf, "w") as f:
            f.write(NGINX_FRAME.format(root=self.root, workers=workers, files=2 * connections + 100,
                                       connections=connections,
                                       http=http.replace("@PORT@", str(self.port)).replace("@ROOT@", self.root)))
        self.proc = subprocess.Popen(["nginx", "-c", conf, "-e", os.path.join(self.root, "error.log")],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        self.stop()
        raise RuntimeError("nginx did not start")

    def stop(self):
        serving.end(self.proc, 10)
        shutil.rmtree(self.root, ignore_errors=True)


def smuggle_through_nginx(upstream, tries=24):
    """Through nginx with kept upstream connections: an attacker hides the
    head of a POST in the body of a GET /healthz, and the next user's
    request (on the same upstream connection) becomes that POST's body. How
    many times the next user, asking for a table, got something else."""
    nginx = Nginx(NGINX_PROXY.replace("@UPSTREAM@", str(upstream)))
    poisoned = 0
    try:
        hidden = b"POST /api/runs HTTP/1.1\r\nHost: x\r\nContent-Length: 60\r\n\r\n"
        for _ in range(tries):
            s = connect(nginx.port)
            smuggle(s, hidden, len(b"X-Forwarded-For: 127.0.0.1\r\n"))
            read_all(s, 0.3)
            s.close()
            reply = get(nginx.port, b"/api/tables/standard")
            body = reply.split(b"\r\n\r\n", 1)[-1]
            if status_of(reply) != 200 or not body.startswith(b"["):
                poisoned += 1
    finally:
        nginx.stop()
    return {"tries": tries, "poisoned": poisoned}


# -- Memory from one small request ----------------------------------------

def many_ranges(port, pid, path, count=2000):
    """A Range header of `count` one-byte ranges on a recording: the answer's
    size and the server's peak memory growth."""
    before = peak_kb(pid)
    ranges = ",".join("0-%d" % (i + 1000) for i in range(count))
    reply = get(port, path.encode(), headers=b"Range: bytes=%s\r\n" % ranges.encode())
    return {"status": status_of(reply), "bytes": len(reply), "grew_kb": peak_kb(pid) - before}


def big_body(port, pid, method, path, kind, megabytes=32, source="127.0.0.1"):
    """A body of `megabytes` (kind "length": said by Content-Length, "chunked"
    or "none": no length, until the connection ends) sent as fast as the
    server takes it: the status, how much was sent before the answer, and
    the server's peak memory growth."""
    before = peak_kb(pid)
    s = connect(port, source, timeout=5)
    head = b"%s %s HTTP/1.1\r\nHost: x\r\n" % (method, path)
    if kind == "length":
        head += b"Content-Length: %d\r\n" % (megabytes << 20)
    elif kind == "chunked":
        head += b"Transfer-Encoding: chunked\r\n"
    s.sendall(head + b"\r\n")
    block = b"z" * (1 << 20)
    if kind == "chunked":
        block = b"100000\r\n" + block + b"\r\n"
    sent = 0
    try:
        for _ in range(megabytes):
            s.sendall(block)
            sent += 1
        if kind == "chunked":
            s.sendall(b"0\r\n\r\n")
        elif kind == "none":
            s.shutdown(socket.SHUT_WR)
    except OSError:
        pass
    reply = read_all(s, 5)
    s.close()
    return {"status": status_of(reply), "sent_mb": sent, "grew_kb": peak_kb(pid) - before}


def gzip_body(port, pid, path=b"/api/runs", megabytes=300, source="127.0.0.1"):
    """A small gzip body that unpacks to `megabytes`."""
    before = peak_kb(pid)
    packed = gzip.compress(b"\0" * (megabytes << 20), 9)
    s = connect(port, source, timeout=30)
    s.sendall(b"POST %s HTTP/1.1\r\nHost: x\r\nContent-Encoding: gzip\r\nContent-Length: %d\r\n"
              b"Connection: close\r\n\r\n" % (path, len(packed)) + packed)
    reply = read_all(s, 30)
    s.close()
    return {"status": status_of(reply), "packed_kb": len(packed) // 1024, "grew_kb": peak_kb(pid) - before}


def long_head(port, pid, megabytes=20, where="line"):
    """A request line (or one header line) of `megabytes`: the status, how
    much was sent before the answer, the peak memory growth."""
    before = peak_kb(pid)
    s = connect(port, timeout=5)
    s.sendall(b"GET /" if where == "line" else b"GET / HTTP/1.1\r\nX-Long: ")
    sent = 0
    try:
        for _ in range(megabytes):
            s.sendall(b"a" * (1 << 20))
            sent += 1
        s.sendall(b" HTTP/1.1\r\n\r\n" if where == "line" else b"\r\n\r\n")
    except OSError:
        pass
    reply = read_all(s, 5)
    s.close()
    return {"status": status_of(reply), "sent_mb": sent, "grew_kb": peak_kb(pid) - before}


# -- Stalls ------------------------------------------------------------------

class Trickle:
    """`count` connections from `source` that send a request's head one byte
    every `interval` seconds, for at most `seconds`."""

    def __init__(self, port, count, source="127.0.0.1", interval=4.0, seconds=30):
        self.socks = []
        for _ in range(count):
            try:
                self.socks.append(connect(port, source, timeout=5))
            except OSError:
                pass
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.run, args=(interval, seconds), daemon=True)
        self.thread.start()

    def run(self, interval, seconds):
        text = b"GET /api/tables/standard HTTP/1.1\r\nHost: x\r\n" + b"X-Slow: " + b"y" * 1000
        end = time.monotonic() + seconds
        i = 0
        while not self.stopping.is_set() and time.monotonic() < end and i < len(text):
            for s in self.socks:
                try:
                    s.send(text[i:i + 1])
                except OSError:
                    pass
            i += 1
            self.stopping.wait(interval)

    def open_count(self):
        """How many the server has not closed."""
        alive = 0
        for s in self.socks:
            s.setblocking(False)
            try:
                alive += s.recv(1, socket.MSG_PEEK) != b""
            except BlockingIOError:
                alive += 1
            except OSError:
                pass
        return alive

    def close(self):
        self.stopping.set()
        self.thread.join(timeout=10)
        for s in self.socks:
            s.close()


def probe(port, source="127.0.0.2", timeout=10):
    """GET /healthz from another machine: seconds to the answer (None when
    none came within `timeout`)."""
    start = time.monotonic()
    try:
        s = connect(port, source, timeout=timeout)
        s.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        reply = read_all(s, timeout)
        s.close()
    except OSError:
        return None
    return time.monotonic() - start if status_of(reply) == 200 else None


def trickle_probe(port, count, source="127.0.0.1"):
    trickle = Trickle(port, count, source)
    try:
        time.sleep(1)
        waited = probe(port)
    finally:
        trickle.close()
    return {"slow_sockets": count, "probe_seconds": waited}


def sigterm_with_slow_clients(proc, port, count=3):
    """SIGTERM while `count` clients send their heads slowly: seconds to exit."""
    trickle = Trickle(port, count)
    time.sleep(0.5)
    start = time.monotonic()
    proc.terminate()
    try:
        proc.wait(timeout=30)
        took = time.monotonic() - start
    except subprocess.TimeoutExpired:
        took = None
        proc.kill()
        proc.wait()
    trickle.close()
    return {"exit_seconds": took}


# -- Storage and cost ----------------------------------------------------------

def post(port, path, body, source="127.0.0.1", headers=b""):
    s = connect(port, source, timeout=30)
    s.sendall(b"POST %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: %d\r\n%s\r\n"
              % (path, len(body), headers) + body)
    reply = read_all(s, 30)
    s.close()
    return reply


def forged_forwarded_for(port, count=40, source="127.0.0.9"):
    """Submissions from one machine that is no proxy, each naming another
    address in X-Forwarded-For: how many were taken."""
    taken = 0
    for i in range(count):
        reply = post(port, b"/api/runs", b"forged %d" % i, source,
                     b"X-Forwarded-For: 10.%d.%d.%d\r\n" % (i // 65536, i // 256 % 256, i % 256))
        taken += status_of(reply) == 202
    return {"sent": count, "taken": taken}


def run_id_of(reply):
    m = re.search(rb'"id": ?"([0-9a-f]{64})"', reply)
    return m.group(1).decode() if m else None


def wait_verdict(port, run_id, seconds=60):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        reply = get(port, b"/api/runs/" + run_id.encode())
        m = re.search(rb'"state": ?"(\w+)"', reply)
        if m and m.group(1) != b"queued":
            return m.group(1).decode()
        time.sleep(0.1)
    return None


def junk_served(port, source="127.0.0.8"):
    """Junk sent as a run: is it served back under /runs/ once rejected?"""
    body = b"not a recording, just bytes someone wants hosted " + os.urandom(16).hex().encode()
    run_id = run_id_of(post(port, b"/api/runs", body, source))
    state = wait_verdict(port, run_id) if run_id else None
    reply = get(port, b"/runs/%s.zrec" % run_id.encode()) if run_id else b""
    return {"state": state, "status": status_of(reply), "cache": headers_of(reply).get("cache-control"),
            "id": run_id}


def small_faults(port, data_dir=None):
    """The smaller ones: a NUL in a path, the guarding headers per route."""
    out = {}
    reply = get(port, b"/play/index.html%00.svg")
    out["nul_path"] = (status_of(reply), headers_of(reply).get("content-type"))
    for route in (b"/play/", b"/api/tables/standard", b"/runs/" + b"0" * 64 + b".zrec", b"/"):
        h = headers_of(get(port, route))
        out["headers " + route.decode()[:20]] = (
            "nosniff" if h.get("x-content-type-options") == "nosniff" else "-",
            "csp" if "content-security-policy" in h else "-", h.get("cache-control", "-"))
    if data_dir:
        out["zorax.db mode"] = oct(os.stat(os.path.join(data_dir, "zorax.db")).st_mode & 0o777)
    return out


def second_bind(binary, port, data_dir):
    """A second server on the same port: does it start?"""
    proc = subprocess.Popen([binary, "--data", data_dir, "--listen", "127.0.0.1:%d" % port],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    time.sleep(2)
    running = proc.poll() is None
    if running:
        proc.terminate()
    out = proc.communicate(timeout=10)[0].decode(errors="replace")
    return {"second_server_running": running, "said": out.strip().splitlines()[-1:] if out else []}
