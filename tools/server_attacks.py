#!/usr/bin/env python3
"""The attacks of tests/server/hostile.py against any build of the score
server, with what came of each printed (nothing asserted): for figures
before and after a change to the server's HTTP side.

    server_attacks.py ZORAX_SERVER ZX_MAKE_RUN

Starts its own servers on loopback (SQLite in a temporary folder) and
nginx (Debian's) for the smuggling through a proxy."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "server"))
import hostile  # noqa: E402
import serving  # noqa: E402

SERVER, MAKE_RUN = sys.argv[1:3]
ROOT = tempfile.mkdtemp(prefix="zorax-attacks-")
HELP = subprocess.run([SERVER, "--help"], capture_output=True, text=True).stdout
NEW = "--trust-proxy ADDR" in HELP
BASELINE = set(os.listdir("/tmp"))


def start(name, *extra):
    data = os.path.join(ROOT, name)
    log_path = os.path.join(ROOT, name + ".log")
    log = open(log_path, "w")
    proc = subprocess.Popen([SERVER, "--data", data, "--listen", "127.0.0.1:0", *extra], stdout=log, stderr=log)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        m = re.search(r"listening on 127\.0\.0\.1:(\d+)", open(log_path).read())
        if m:
            return proc, int(m.group(1)), data, log_path
        time.sleep(0.05)
    raise RuntimeError("no server")


def show(what, outcome):
    print("%-44s %s" % (what, outcome), flush=True)


def stop(proc):
    serving.end(proc, 30)


try:
    run_path = os.path.join(ROOT, "run.zrec")
    subprocess.run([MAKE_RUN, run_path, "--games", "st"], capture_output=True, check=True, timeout=300)
    run = open(run_path, "rb").read()
    print("server: %s (%s HTTP side)" % (SERVER, "new" if NEW else "old"))

    site = os.path.join(ROOT, "site")
    os.makedirs(site)
    open(os.path.join(site, "index.html"), "w").write("<!DOCTYPE html><title>ZORAX</title>\n")
    proc, port, data, log_path = start("a", "--submit-burst", "1000", "--submits-per-minute", "1000", "--site", site)
    show("smuggling, direct", hostile.smuggle_direct(port))
    show("smuggling through nginx", hostile.smuggle_through_nginx(port))
    run_id = hostile.run_id_of(hostile.post(port, b"/api/runs", run))
    show("good run", hostile.wait_verdict(port, run_id, 120))
    path = "/runs/%s.zrec" % run_id
    show("2000 ranges on a %d KB recording" % (len(run) // 1024), hostile.many_ranges(port, proc.pid, path, 2000))
    show("1000 ranges", hostile.many_ranges(port, proc.pid, path, 1000))
    for method, route in ((b"GET", b"/healthz"), (b"GET", b"/api/tables/standard"), (b"POST", b"/api/runs")):
        for kind in ("length", "chunked", "none"):
            show("%s %s, 64 MB body (%s)" % (method.decode(), route.decode(), kind),
                 hostile.big_body(port, proc.pid, method, route, kind, 64))
    show("gzip body, 300 MB unpacked, POST /api/runs", hostile.gzip_body(port, proc.pid))
    show("gzip body, 300 MB unpacked, POST /healthz", hostile.gzip_body(port, proc.pid, b"/healthz"))
    show("64 MB request line", hostile.long_head(port, proc.pid, 64, "line"))
    show("64 MB header line", hostile.long_head(port, proc.pid, 64, "header"))
    show("junk upload served back", hostile.junk_served(port))
    show("smaller faults", hostile.small_faults(port, data))
    show("a second server on the same port", hostile.second_bind(SERVER, port, os.path.join(ROOT, "b")))
    for count in (32, 200):
        show("probe beside %d trickling sockets" % count, hostile.trickle_probe(port, count))
    show("SIGTERM with 3 slow clients", hostile.sigterm_with_slow_clients(proc, port))

    proxy = ["--trust-proxy", "127.0.0.1"] if NEW else ["--trust-proxy"]
    proc, port, data, log_path = start("c", *proxy)
    show("forged X-Forwarded-For (burst 10)", hostile.forged_forwarded_for(port))
    stop(proc)

    # Fairness: one address queues 12 runs, then another sends one; which
    # place does the other's run get among the checks?
    proc, port, data, log_path = start("d", "--workers", "0", "--submit-burst", "100")
    a_ids = [hostile.run_id_of(hostile.post(port, b"/api/runs", b"junk %d" % i, "127.0.0.2")) for i in range(12)]
    b_id = hostile.run_id_of(hostile.post(port, b"/api/runs", b"theirs", "127.0.0.3"))
    stop(proc)
    proc, port, data, log_path = start("d", "--submit-burst", "100")
    hostile.wait_verdict(port, b_id, 120) if b_id else None
    started = re.findall(r"^verify (\w+) started", open(log_path).read(), re.M)
    stop(proc)
    show("fairness: queued by A", "%d taken" % sum(i is not None for i in a_ids))
    show("fairness: B's one run is checked", "as number %s" % (started.index(b_id) + 1 if b_id in started else None))

    # Log injection: a version text with ESC and a fake log line.
    evil = os.path.join(ROOT, "evil.zrec")
    subprocess.run([MAKE_RUN, evil, "--games", "s", "--version", "9\x1b[2J\nFAKE verify line"],
                   capture_output=True, timeout=300)
    proc, port, data, log_path = start("e")
    if os.path.exists(evil):
        evil_id = hostile.run_id_of(hostile.post(port, b"/api/runs", open(evil, "rb").read()))
        hostile.wait_verdict(port, evil_id, 60)
        text = open(log_path, "rb").read()
        show("log injection", {"ESC in log": b"\x1b" in text, "fake line": b"\nFAKE verify line" in text})
    # Leftovers of a killed server.
    long_path = os.path.join(ROOT, "long.zrec")
    subprocess.run([MAKE_RUN, long_path, "--games", "sdt", "--minutes", "60"], capture_output=True, timeout=600)
    long_id = hostile.run_id_of(hostile.post(port, b"/api/runs", open(long_path, "rb").read()))
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and "verify %s started" % long_id not in open(log_path).read():
        time.sleep(0.02)
    time.sleep(0.3)
    open(os.path.join(data, "runs", ".%s.part" % ("f" * 64)), "w").write("half")
    proc.kill()
    proc.wait()
    left = [n for n in set(os.listdir("/tmp")) - BASELINE if n.startswith(("zorax-check-", "zorax-server-"))]
    proc, port, data, log_path = start("e")
    time.sleep(0.5)
    after = [n for n in left if os.path.exists(os.path.join("/tmp", n))]
    parts = [n for n in os.listdir(os.path.join(data, "runs")) if n.endswith(".part")]
    show("after kill -9 and a restart", {"folders at the kill": len(left), "left after restart": len(after),
                                         ".part files left": len(parts)})
    stop(proc)
finally:
    shutil.rmtree(ROOT, ignore_errors=True)
