#!/usr/bin/env python3
"""The score server's table reads under load (make server-load), beside
nginx serving the same bytes as a static file: wrk (Debian's) with 200 and
with 10,000 kept connections on loopback, on SQLite and on PostgreSQL (a
throwaway cluster, when PostgreSQL is installed). Then 10,000 idle
connections held open while probes from another address must be answered.
Prints requests per second and p50/p99 latency of each, and the server's
peak memory.

    server_load.py ZORAX_SERVER ZX_MAKE_RUN [--seconds S] [--connections N,N]

It starts and stops everything itself; nothing leaves loopback.
"""

import argparse
import os
import re
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "server"))
import hostile  # noqa: E402
import serving  # noqa: E402

p = argparse.ArgumentParser()
p.add_argument("server")
p.add_argument("make_run")
p.add_argument("--seconds", type=float, default=10)
p.add_argument("--connections", default="200,10000")
p.add_argument("--idle", type=int, default=10000)
args = p.parse_args()
connection_counts = [int(n) for n in args.connections.split(",")]

# wrk and the idle connections need a descriptor each, and so does the server.
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
if hard < max(connection_counts + [args.idle]) + 1000:
    print("note: only %d open files allowed; fewer connections will be held" % hard)

root = tempfile.mkdtemp(prefix="zorax-load-")
NEW = "--trust-proxy ADDR" in subprocess.run([args.server, "--help"], capture_output=True, text=True).stdout

NGINX_STATIC = """
    keepalive_requests 1000000;
    server {
        listen 127.0.0.1:@PORT@ backlog=4096;
        root @ROOT@/static;
        location / { default_type application/json; }
    }
"""


def wrk(url, connections):
    """Requests per second and p50/p99 in ms."""
    r = subprocess.run(["wrk", "-t2", "-c%d" % connections, "-d%ds" % args.seconds, "--timeout", "10s",
                        "--latency", url], capture_output=True, text=True, timeout=args.seconds + 120)
    text = r.stdout
    rate = re.search(r"Requests/sec:\s+([\d.]+)", text)

    def ms(label):
        m = re.search(r"^\s+%s\s+([\d.]+)(us|ms|s)" % label, text, re.M)
        if not m:
            return float("nan")
        return float(m.group(1)) * {"us": 0.001, "ms": 1, "s": 1000}[m.group(2)]

    errors = re.search(r"Socket errors: (.*)", text)
    non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
    return {"rate": float(rate.group(1)) if rate else 0.0, "p50": ms("50%"), "p99": ms("99%"),
            "errors": (errors.group(1) if errors else "") + (" non-2xx %s" % non2xx.group(1) if non2xx else "")}


def start_server(store_args, tag):
    extra = ["--connections-per-address", "100000"] if NEW else ["--threads", "64"]
    return serving.Server(args.server, os.path.join(root, tag + ".log"), *store_args, "--workers", "1",
                          "--submits-per-minute", "100000", "--submit-burst", "100000", *extra)


def idle_probe(port, count):
    """`count` idle connections held open; 20 probes from another address."""
    socks = []
    deadline = time.monotonic() + 30
    for i in range(count):
        if time.monotonic() > deadline:
            break
        try:
            socks.append(hostile.connect(port, "127.0.%d.%d" % (1 + i // 250, 1 + i % 250), timeout=2))
        except OSError:
            continue
    time.sleep(0.5)
    waits = [hostile.probe(port, "127.0.0.2", timeout=10) for _ in range(20)]
    alive = sum(1 for s in socks if s.fileno() >= 0)
    for s in socks:
        s.close()
    answered = [w for w in waits if w is not None]
    return len(socks), alive, len(answered), (max(answered) * 1000 if answered else float("nan"))


def measure(store_name, store_args):
    s = start_server(store_args, store_name)
    try:
        run_path = os.path.join(root, "run.zrec")
        if not os.path.exists(run_path):
            subprocess.run([args.make_run, run_path, "--games", "st"], capture_output=True, check=True, timeout=300)
        status, _, answer = s.submit(open(run_path, "rb").read())
        s.wait(answer["id"], 120)
        time.sleep(0.5)  # the ready tables follow the verdict
        status, _, body = s.request("GET", "/api/tables/standard")
        nginx = hostile.Nginx(NGINX_STATIC, workers="auto", connections=max(1024, hard // 2 - 100))
        try:
            folder = os.path.join(nginx.root, "static", "api", "tables")
            os.makedirs(folder)
            os.chmod(os.path.join(nginx.root, "static"), 0o755)
            with open(os.path.join(folder, "standard"), "wb") as f:
                f.write(body)
            print("%s: the Standard table, %d bytes of JSON" % (store_name, len(body)))
            print("  %-14s %6s  %12s  %9s  %9s  %s" % ("", "conns", "requests/s", "p50 ms", "p99 ms", "errors"))
            for connections in connection_counts:
                for who, port in (("zorax-server", s.port), ("nginx static", nginx.port)):
                    out = wrk("http://127.0.0.1:%d/api/tables/standard" % port, connections)
                    print("  %-14s %6d  %12.0f  %9.2f  %9.2f  %s" % (who, connections, out["rate"], out["p50"],
                                                                     out["p99"], out["errors"] or "none"),
                          flush=True)
        finally:
            nginx.stop()
        held, alive, answered, slowest = idle_probe(s.port, args.idle)
        print("  %d idle connections held: %d of 20 probes answered, the slowest in %.1f ms" %
              (held, answered, slowest))
        print("  zorax-server peak memory: %.1f MB" % (hostile.peak_kb(s.proc.pid) / 1024), flush=True)
    finally:
        s.stop()


try:
    measure("SQLite", ["--data", os.path.join(root, "data")])
    cluster = serving.PostgresCluster()
    if cluster.bin is None:
        print("PostgreSQL: not installed, not measured")
    else:
        try:
            measure("PostgreSQL", ["--database", cluster.url])
        finally:
            cluster.stop()
finally:
    shutil.rmtree(root, ignore_errors=True)
