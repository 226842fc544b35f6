#!/usr/bin/env python3
"""The score server on PostgreSQL: a throwaway cluster (initdb into a
temporary folder as an unprivileged user, a free loopback port, removed
after), the storage tests on it, then two zorax-server processes sharing
it: every run is checked by one of them, and when one is killed in the
middle of a check the other takes the run over once its lease ends.

    postgres_test.py ZORAX_SERVER ZX_MAKE_RUN ZX_TEST_SERVER

Exits 77 (skipped) with the reason when PostgreSQL is not installed.
"""

import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import time

from serving import PostgresCluster, Server, check, report

SERVER, MAKE_RUN, UNIT = sys.argv[1:4]
SKIP = 77

postgres = PostgresCluster("zorax-pg-test-")
if postgres.bin is None:
    print("skipped: PostgreSQL is not installed (the Debian package postgresql)")
    sys.exit(SKIP)
BIN = postgres.bin
ROOT = postgres.root
url = postgres.url
servers = []
try:
    # The storage tests, as on SQLite.
    r = subprocess.run([UNIT, "--gtest_filter=*StoreTest*postgresql"], capture_output=True, text=True,
                       timeout=300, env=dict(os.environ, ZORAX_TEST_POSTGRES=url))
    check(r.returncode == 0 and "PASSED" in r.stdout and "SKIPPED" not in r.stdout,
          "the storage tests pass on PostgreSQL" + ("" if r.returncode == 0 else ":\n" + r.stdout[-3000:]))
    # A fresh schema for the servers.
    subprocess.run([os.path.join(BIN, "psql") if os.path.exists(os.path.join(BIN, "psql")) else "psql", url, "-q",
                    "-c", "SET client_min_messages = warning; DROP SCHEMA public CASCADE; CREATE SCHEMA public"],
                   capture_output=True, timeout=60)

    runs = {}
    for name, games in (("s", "s"), ("t", "t"), ("d", "d"), ("st", "st"), ("ts", "ts")):
        path = os.path.join(ROOT, name + ".zrec")
        subprocess.run([MAKE_RUN, path, "--games", games], capture_output=True, timeout=300, check=True)
        runs[name] = open(path, "rb").read()
    # A real run whose check takes some seconds, long enough to stop the
    # server in the middle of it: the sanitizer build checks about four
    # minutes of play a second (twelve take 3.4 s), a plain build many times that.
    long_run_path = os.path.join(ROOT, "long.zrec")
    sanitized = b"__asan_init" in open(SERVER, "rb").read()
    subprocess.run([MAKE_RUN, long_run_path, "--games", "sdt", "--minutes", "12" if sanitized else "240"],
                   capture_output=True, timeout=600, check=True)
    long_run = open(long_run_path, "rb").read()

    def start(tag):
        s = Server(SERVER, os.path.join(ROOT, tag + ".log"), "--database", url, "--check-seconds", "60",
                   "--check-ceiling", "60", "--lease", "8")
        servers.append(s)
        return s

    a = start("a")
    b = start("b")

    long_run_id = hashlib.sha256(long_run).hexdigest()
    check(a.submit(long_run)[0] == 202, "server A takes the long run")
    # Whoever started the long check is killed in the middle of it.
    deadline = time.monotonic() + 60
    holder = None
    while time.monotonic() < deadline and holder is None:
        holder = next((s for s in (a, b) if "verify %s started" % long_run_id in s.text()), None)
        if holder is None:
            time.sleep(0.02)
    if holder is None:
        raise SystemExit("neither server started the long check")
    # Frozen the moment its check is seen to start, then killed: whatever
    # its log holds then is all it ever wrote.
    os.kill(holder.proc.pid, signal.SIGSTOP)
    claimed_at = time.monotonic()
    check("verify %s verified" % long_run_id not in holder.text(),
          "the long check was still running when its server stopped")
    holder.kill()
    other = b if holder is a else a
    ids = [other.submit(body)[2]["id"] for body in runs.values()]
    verdicts = [other.wait(i, 240) or {"state": "queued"} for i in ids + [long_run_id]]
    states = sorted(r["state"] for r in verdicts)
    check(states == ["verified"] * len(verdicts), "every run has its verdict: %s" % states)
    taken = time.monotonic() - claimed_at
    check(taken >= 8 - 1, "the killed server's run waited for its lease (%.1f s)" % taken)
    # A second server joins again and both serve the same tables.
    c = start("c")
    # One row for each Standard game played to its end: s, st and ts have
    # one each, the long run as many as its pilot finished. Each server
    # keeps its tables ready and hears of the verdicts (its own and the
    # other's) by the database's notices.
    standard = sum(g["type"] == "standard" and g["end"] == "game over" for r in verdicts for g in r.get("games", []))
    deadline = time.monotonic() + 5
    while True:
        tables = [s.json("/api/tables/standard")[1] for s in (other, c)]
        if (tables[0] == tables[1] and len(tables[0]) == standard) or time.monotonic() > deadline:
            break
        time.sleep(0.1)
    check(standard >= 4 and tables[0] == tables[1] and len(tables[0]) == standard,
          "both servers show the same table (%d rows, %d Standard games)" % (len(tables[0]), standard))
    more = [hashlib.sha256(body).hexdigest() for body in (b"x1", b"x2", b"x3", b"x4")]
    for i, body in enumerate((b"x1", b"x2", b"x3", b"x4")):
        (other, c)[i % 2].submit(body)
    for i in more:
        c.wait(i, 60)
    text = "".join(s.text() for s in (a, b, c))
    counts = [len(re.findall(r"^verify %s (verified|rejected)" % i, text, re.M)) for i in ids + [long_run_id] + more]
    check(counts == [1] * len(counts), "each run was checked to its end once: %s" % counts)
    for s in (other, c):
        s.stop()
finally:
    for s in servers:
        s.kill()
    postgres.stop()

report()
