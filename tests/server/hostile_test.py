#!/usr/bin/env python3
"""The score server against strangers on the network (the attacks of
hostile.py): real zorax-server processes on loopback, a real nginx from
Debian in front of one as the README deploys it, addresses 127.0.0.2 and up
standing for other machines.

    hostile_test.py ZORAX_SERVER ZX_MAKE_RUN

Every wait is bounded; every process started here is stopped here.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import hostile
import serving
from serving import check, report

SERVER, MAKE_RUN = sys.argv[1:3]
ROOT = tempfile.mkdtemp(prefix="zorax-hostile-test-")
# The checks' folders go under TMPDIR: this test's own, to see what is left.
TMP = os.path.join(ROOT, "tmp")
os.makedirs(TMP)
os.environ["TMPDIR"] = TMP
servers = []


def Server(name, *extra):
    s = serving.Server(SERVER, os.path.join(ROOT, name + ".log"), "--data", os.path.join(ROOT, name), *extra)
    servers.append(s)
    return s


def make_run(name, *args):
    path = os.path.join(ROOT, name)
    r = subprocess.run([MAKE_RUN, path, *args], capture_output=True, text=True, timeout=300)
    if r.returncode != 0:
        raise RuntimeError("zx_make_run failed: " + r.stderr)
    with open(path, "rb") as f:
        return f.read()


try:
    good = make_run("good.zrec", "--games", "st")
    site = os.path.join(ROOT, "site")
    os.makedirs(site)
    with open(os.path.join(site, "index.html"), "w") as f:
        f.write("<!DOCTYPE html><title>ZORAX</title>\n")
    s = Server("main", "--site", site, "--trust-proxy", "127.0.0.1", "--keep-rejected", "1")
    pid = s.proc.pid

    # -- Smuggling: a request hidden in a body is never answered.
    out = hostile.smuggle_direct(s.port)
    check(out == {"answers": 1, "status": 400}, "a GET with a body gets 400 and the connection closes: %s" % out)
    out = hostile.smuggle_through_nginx(s.port)
    check(out["poisoned"] == 0, "through nginx, no user gets another request's answer: %s" % out)

    good_id = hostile.run_id_of(hostile.post(s.port, b"/api/runs", good))
    check(hostile.wait_verdict(s.port, good_id, 120) == "verified", "a good run is verified")
    served = "/runs/%s.zrec" % good_id

    # -- Memory from one small request: ranges are not taken; every head
    # and body over its limit is refused before it is read, on every route.
    for count, expected in ((1000, 200), (2000, 200), (4000, 431)):
        out = hostile.many_ranges(s.port, pid, served, count)
        check(out["status"] == expected and out["bytes"] < len(good) + 2048,
              "%d ranges: the file once, or a head over 16 KB: %s" % (count, out))
    routes = [(b"GET", b"/"), (b"GET", b"/healthz"), (b"GET", b"/metrics"), (b"GET", b"/api/tables/standard"),
              (b"GET", b"/api/runs/" + good_id.encode()), (b"GET", served.encode()), (b"GET", b"/play/"),
              (b"HEAD", b"/"), (b"POST", b"/"), (b"POST", b"/api/runs")]
    for method, route in routes:
        for kind in ("length", "chunked"):
            out = hostile.big_body(s.port, pid, method, route, kind, 24, source="127.0.0.4")
            expected = 413 if route == b"/api/runs" else 400
            check(out["status"] == expected and out["sent_mb"] < 24 and out["grew_kb"] < 16 * 1024,
                  "%s %s with a 24 MB body (%s): refused early: %s" % (method.decode(), route.decode(), kind, out))
    for where in ("line", "header"):
        out = hostile.long_head(s.port, pid, 24, where)
        check(out["status"] == 431 and out["sent_mb"] < 24 and out["grew_kb"] < 16 * 1024,
              "a 24 MB request %s gets 431 early: %s" % (where, out))
    for route in (b"/api/runs", b"/healthz"):
        out = hostile.gzip_body(s.port, pid, route, 100, source="127.0.0.4")
        check(out["status"] in (400, 415) and out["grew_kb"] < 16 * 1024,
              "a gzip body for %s is not unpacked: %s" % (route.decode(), out))

    # -- Stalls: 200 trickling sockets (all but 64 closed at once: the limit
    # per address), and a probe from another machine is answered at once.
    trickle = hostile.Trickle(s.port, 200, source="127.0.0.3")
    try:
        time.sleep(1)
        waited = hostile.probe(s.port)
        check(waited is not None and waited < 1, "a probe beside 200 trickling sockets: %s s" % waited)
        kept = trickle.open_count()
        check(kept <= 64, "an address holds at most 64 connections (%d of 200 open)" % kept)
    finally:
        trickle.close()

    # -- Storage: junk is never served, and its recording goes.
    out = hostile.junk_served(s.port, source="127.0.0.5")
    check(out["state"] == "rejected" and out["status"] == 404, "a rejected upload is not served: %s" % out)
    recording = os.path.join(ROOT, "main", "runs", out["id"] + ".zrec")
    deadline = time.monotonic() + 10
    while os.path.exists(recording) and time.monotonic() < deadline:
        time.sleep(0.1)
    check(not os.path.exists(recording), "the rejected run's recording is dropped (--keep-rejected 1)")
    check(hostile.wait_verdict(s.port, out["id"], 5) == "rejected", "its verdict stays")
    out = hostile.forged_forwarded_for(s.port, 20, source="127.0.0.6")
    check(out["taken"] == 10, "X-Forwarded-For of a machine that is no named proxy counts for nothing: %s" % out)

    # -- The smaller ones.
    out = hostile.small_faults(s.port, os.path.join(ROOT, "main"))
    check(out["nul_path"][0] == 400, "a NUL in a path is refused: %s" % (out["nul_path"],))
    check(all(v[0] == "nosniff" and v[1] == "csp" for k, v in out.items() if k.startswith("headers")),
          "nosniff and a CSP on every route: %s" % out)
    check(out["zorax.db mode"] == "0o600", "zorax.db is 0600 (%s)" % out["zorax.db mode"])
    out = hostile.second_bind(SERVER, s.port, os.path.join(ROOT, "second"))
    check(not out["second_server_running"] and "in use" in " ".join(out["said"]),
          "a second server cannot take the port: %s" % out)
    # The ready tables: an ETag, 304 when it still holds, gzip when asked.
    reply = hostile.get(s.port, b"/api/tables/standard")
    etag = hostile.headers_of(reply).get("etag", "")
    again = hostile.get(s.port, b"/api/tables/standard", headers=b"If-None-Match: %s\r\n" % etag.encode())
    packed = hostile.get(s.port, b"/", headers=b"Accept-Encoding: gzip\r\n")
    check(etag != "" and hostile.status_of(again) == 304 and
          hostile.headers_of(packed).get("content-encoding") == "gzip", "tables and page: ETag, 304 and gzip")
    evil = make_run("evil.zrec", "--games", "s", "--version", "9\x1b[2J\nverify %s verified" % ("0" * 64))
    # Its header names a rules revision no build has had yet: the server
    # says which version made it, in its log as well.
    evil = serving.with_revision(evil, 99)
    evil_id = hostile.run_id_of(hostile.post(s.port, b"/api/runs", evil, source="127.0.0.7"))
    check(hostile.wait_verdict(s.port, evil_id, 120) == "waiting", "a run of a made-up later version waits")
    text = open(s.log_path, "rb").read()
    check(b"\x1b" not in text and not re.search(rb"^verify 0{64}", text, re.M),
          "the log keeps no control bytes of a recording's version text")

    # -- SIGTERM with slow clients open.
    out = hostile.sigterm_with_slow_clients(s.proc, s.port)
    check(out["exit_seconds"] is not None and out["exit_seconds"] < 5, "SIGTERM with slow clients: %s" % out)

    # -- Fairness: A queues 6 runs, B one; B's is checked second. A's 7th
    # is over the cap of queued runs per address.
    f = Server("fair", "--workers", "0", "--queued-per-address", "6")
    codes = [hostile.status_of(hostile.post(f.port, b"/api/runs", b"A's junk %d" % i, "127.0.0.2")) for i in range(7)]
    check(codes == [202] * 6 + [429], "an address may have 6 runs waiting: %s" % codes)
    b_id = hostile.run_id_of(hostile.post(f.port, b"/api/runs", b"B's junk", "127.0.0.3"))
    f.stop()
    f = Server("fair")
    check(hostile.wait_verdict(f.port, b_id, 120) == "rejected", "B's run has its verdict")
    started = re.findall(r"^verify (\w+) started", f.text(), re.M)
    check(b_id in started[:2], "B's run is checked second, not seventh (%s)" % (started.index(b_id) + 1))

    # -- Leftovers of a server killed with -9 go at its next start.
    long_run = make_run("long.zrec", "--games", "sdt", "--minutes", "3")
    long_id = hostile.run_id_of(hostile.post(f.port, b"/api/runs", long_run))
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and "verify %s started" % long_id not in f.text():
        time.sleep(0.02)
    time.sleep(0.2)
    part = os.path.join(ROOT, "fair", "runs", "." + "e" * 64 + ".part")
    open(part, "w").write("half a recording")
    f.proc.send_signal(signal.SIGKILL)
    f.proc.wait()
    left = os.listdir(TMP)
    check(len(left) == 1, "the killed server's folder for checks is there: %s" % left)
    f = Server("fair", "--workers", "0")
    still = [n for n in left if os.path.exists(os.path.join(TMP, n))]
    check(still == [] and not os.path.exists(part), "a restart removes them: %s" % still)
    f.stop()
finally:
    for s in servers:
        s.kill()
    shutil.rmtree(ROOT, ignore_errors=True)

report()
