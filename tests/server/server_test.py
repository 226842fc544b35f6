#!/usr/bin/env python3
"""The score server as players and abusers meet it: real zorax-server
processes on loopback (SQLite in a temporary folder), fed runs recorded by
zx_make_run, and the real game binary's --submit.

    server_test.py ZORAX_SERVER ZX_MAKE_RUN ZORAX

Every wait is bounded; every server started here is stopped here.
"""

import hashlib
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

import serving
from serving import check, report

SERVER, MAKE_RUN, GAME = sys.argv[1:4]
ROOT = tempfile.mkdtemp(prefix="zorax-server-test-")


def Server(data, *extra):
    """A zorax-server on its own data folder, taking X-Forwarded-For from
    this machine (the tests' requests stand for a proxy's)."""
    return serving.Server(SERVER, os.path.join(ROOT, "server-%d.log" % time.monotonic_ns()), "--data", data,
                          "--trust-proxy", "127.0.0.1", *extra)


def make_run(name, *args):
    path = os.path.join(ROOT, name)
    r = subprocess.run([MAKE_RUN, path, *args], capture_output=True, text=True, timeout=300)
    if r.returncode != 0:
        raise RuntimeError("zx_make_run failed: " + r.stderr)
    games = [line.split(": ", 1)[1] for line in r.stderr.splitlines() if line.startswith("zx_make_run: ")]
    with open(path, "rb") as f:
        return path, f.read(), games


def sha(data):
    return hashlib.sha256(data).hexdigest()


def block_ends(recording):
    """Where the header and each block of a recording end."""
    at = 10 + 4 + int.from_bytes(recording[10:14], "little") + 4
    ends = [at]
    while at + 8 <= len(recording):
        at += 8 + int.from_bytes(recording[at:at + 4], "little")
        ends.append(at)
    return ends


def verified_games(recording):
    """The game lines the game's own --verify prints for a recording."""
    path = os.path.join(ROOT, "cut-probe.zrec")
    with open(path, "wb") as f:
        f.write(recording)
    r = subprocess.run([GAME, "--verify", path], capture_output=True, text=True, timeout=120)
    return [line.split(": ", 1)[1] for line in r.stdout.splitlines() if re.match(r"game \d+: ", line)]


def cut_inside_game(recording, number):
    """The recording cut off in the middle of a block inside its game
    `number` (from 1), after the games before it ended, and the games
    --verify reports of it."""
    ends = block_ends(recording)
    finished = lambda k: sum(not g.endswith("unfinished") for g in verified_games(recording[:ends[k]]))
    # The last whole block with fewer games finished, by halves.
    low, high = 0, len(ends) - 1
    while high - low > 1:
        middle = (low + high) // 2
        low, high = (middle, high) if finished(middle) < number else (low, middle)
    cut = recording[:(ends[low] + ends[low + 1]) // 2]
    return cut, verified_games(cut)


servers = []
try:
    # The pilot types a name the page must escape into the game's own table.
    good_path, good, good_games = make_run("good.zrec", "--games", "st", "--name", "<script>alert(1)</script>")
    # A run made by a later version of the game, under rules this server
    # does not know: it waits for the server's upgrade.
    other_path, other, _ = make_run("newer.zrec", "--games", "s", "--version", "9.0.0")
    other = serving.with_revision(other, 99)
    with open(other_path, "wb") as f:
        f.write(other)
    # A run whose clock stands still must cost more than a second to check:
    # the sanitizer build replays some fifty times slower.
    sanitized = b"__asan_init" in open(SERVER, "rb").read()
    frozen_path, frozen, _ = make_run("frozen.zrec", "--frozen", "4000000" if sanitized else "150000000")
    long_path, long_run, _ = make_run("long.zrec", "--games", "sdt", "--minutes", "2")
    bomb_path, bomb, _ = make_run("bomb.zrec", "--bomb", "1500", "--model", good_path)
    quit_path, quit_run, quit_games = make_run("unfinished.zrec", "--games", "d", "--minutes", "0.3")

    data = os.path.join(ROOT, "data")
    site = os.path.join(ROOT, "site")
    os.makedirs(site)
    with open(os.path.join(site, "index.html"), "w") as f:
        f.write("<!DOCTYPE html><title>ZORAX</title>\n")
    s = Server(data, "--site", site, "--submit-burst", "20")
    servers.append(s)

    # -- A good run: queued, then verified with what the game computed.
    status, _, answer = s.submit(good, name="%3Cscript%3Ealert(1)%3C/script%3E")
    check(status == 202 and answer == {"id": sha(good), "state": "queued"}, "a run is queued under its SHA-256")
    status, _, again = s.submit(good, name="SOMEONE")
    check(status == 202 and again["id"] == sha(good), "the same recording twice is the same run")
    run = s.wait(sha(good))
    check(run is not None and run["state"] == "verified" and run["games_verified"] == 2 and "cut_off" not in run,
          "the run is verified to its end")
    # As --verify says them, less the high-score row, which the server's
    # JSON gives as the name.
    expected = [g.split(', high score row')[0] for g in good_games]
    got = ["%s, score %d%s, %s" % ({"standard": "Standard", "target-practice": "Target Practice",
                                   "distance-challenge": "Distance Challenge"}[g["type"]], g["score"],
                                  ", level %d" % g["level"] if "level" in g else "", g["end"]) for g in run["games"]]
    check(got == expected, "its games are those the game played: %s" % got)
    check(all(g["name"] == "<script>alert(" for g in run["games"]),
          "the name typed into the game's own table stands (the game keeps 14 characters)")

    # The tables and the page.
    status, table = s.table("standard", lambda rows: len(rows) > 0)
    check(status == 200 and len(table) == 1 and table[0]["run"] == sha(good) and table[0]["rank"] == 1
          and table[0]["score"] == run["games"][0]["score"] and table[0]["level"] == run["games"][0]["level"],
          "the Standard table holds the verified game")
    status, table = s.json("/api/tables/target-practice")
    check(status == 200 and len(table) == 1 and table[0]["score"] == run["games"][1]["score"],
          "the Target Practice table holds the other game")
    status, table = s.json("/api/tables/distance-challenge")
    check(status == 200 and table == [], "the Distance Challenge table is empty")
    check(s.json("/api/tables/other")[0] == 404, "an unknown table is 404")
    status, headers, page = s.request("GET", "/")
    page = page.decode()
    csp = headers.get("content-security-policy", "")
    check(status == 200 and "default-src 'none'" in csp and "script-src" not in csp, "the page sends a strict CSP")
    check("<script" not in page and "&lt;script&gt;alert(" in page, "names on the page are escaped")
    watch = "/play/?replay=/runs/%s.zrec" % sha(good)
    check(page.count('href="%s"' % watch) == 2, "each row has its Watch link")
    status, _, body = s.request("GET", "/runs/%s.zrec" % sha(good))
    check(status == 200 and body == good, "the recording is served under /runs/")
    status, _, body = s.request("GET", "/play/")
    check(status == 200 and b"ZORAX" in body, "the browser build is served under /play/")
    status, _, body = s.request("GET", "/runs/../zorax.db")
    check(status == 404, "nothing else of the data folder is served")

    # -- A run cut off (a closed tab, a program killed, a session going on)
    # counts up to its last finished game: three Distance Challenges played
    # to game over, cut off inside the Standard game after them.
    four_path, four, four_games = make_run("four.zrec", "--games", "ddds", "--name", "CUTOFF")
    cut, cut_games = cut_inside_game(four, 4)
    check(len(cut_games) == 4 and cut_games[3].endswith("unfinished") and cut_games[:3] == four_games[:3],
          "the cut falls inside the fourth game, the three before it played out: %s" % cut_games)
    status, _, answer = s.submit(cut, name="LATE")
    run = s.wait(answer["id"]) if status == 202 else None
    check(run is not None and run["state"] == "verified" and run["games_verified"] == 3
          and ("cut off at byte %d" % len(cut)) in run.get("cut_off", ""),
          "a run cut off is verified up to its last finished game: %s" % run)
    names = [re.search(r'"(.*)"$', g).group(1) if ', high score row' in g else "LATE" for g in four_games[:3]]
    scores = [int(re.search(r"score (\d+)", g).group(1)) for g in four_games[:3]]
    check([(g["type"], g["score"], g["end"]) for g in run["games"]] == [("distance-challenge", x, "game over")
                                                                          for x in scores],
          "its games are the three finished ones: %s" % run["games"])
    check([g["name"] for g in run["games"]] == names, "each keeps the name typed into its row: %s" % run["games"])
    status, table = s.table("distance-challenge", lambda rows: any(row["run"] == sha(cut) for row in rows))
    mine = [(row["score"], row["name"]) for row in table if row["run"] == sha(cut)]
    check(sorted(mine) == sorted((g["score"], g["name"]) for g in run["games"]),
          "the three games are on the Distance Challenge table: %s" % mine)
    status, table = s.json("/api/tables/standard")
    check(all(row["run"] != sha(cut) for row in table), "the game cut off is on no table")

    # -- Hostile uploads: each rejected with a reason, the server unharmed.
    # A run cut off inside its first game has nothing to prove.
    cut, cut_games = cut_inside_game(four, 1)
    check(len(cut_games) == 1 and cut_games[0].endswith("unfinished"), "a cut inside the first game: %s" % cut_games)
    damaged = bytearray(good)
    damaged[len(good) // 2] ^= 0x55
    hostile = [
        ("cut off", cut, "cut off"),
        ("damaged", bytes(damaged), ""),
        ("not a recording", b"GET / HTTP/1.0\r\n" * 10, "not a ZORAX recording"),
        ("decompression bomb", bomb, ""),
    ]
    for what, body, reason in hostile:
        status, _, answer = s.submit(body, address="10.0.1.1")
        run = s.wait(answer["id"]) if status == 202 else None
        check(run is not None and run["state"] == "rejected" and reason in run.get("reason", "")
              and "\n" not in run.get("reason", "\n"),
              "%s: rejected (%s)" % (what, run and run.get("reason")))
    status, _, answer = s.submit(other, address="10.0.1.2")
    run = s.wait(answer["id"]) if status == 202 else None
    check(run is not None and run["state"] == "waiting" and "made by ZORAX 9.0.0 (rules revision 99)" in run["reason"]
          and "use ZORAX 9.0.0 or later" in run["reason"],
          "a newer version's run waits for an upgrade (%s)" % (run and run.get("reason")))
    check(s.request("GET", "/runs/%s.zrec" % sha(other))[0] == 404, "a waiting run's recording is not served")
    check(s.json("/api/tables/standard")[1][0]["run"] == sha(good) and len(s.json("/api/tables/standard")[1]) == 1,
          "no rejected or waiting run reaches a table")
    m = re.search(r"verify %s rejected: .* ([0-9.]+) s (\d+) kB" % sha(bomb), s.text())
    check(m is not None and int(m.group(2)) < 400000, "the bomb's check stays small (%s kB)" % (m and m.group(2)))

    # The answer may come, and the connection close, before the body is all
    # sent: the client's broken pipe is no fault.
    conn = socket.create_connection(("127.0.0.1", s.port), timeout=30)
    conn.sendall(b"POST /api/runs HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 10.0.2.1\r\n"
                 b"Content-Length: %d\r\n\r\n" % (2 * 1024 * 1024 + 1))
    try:
        conn.sendall(b"x" * (2 * 1024 * 1024 + 1))
    except OSError:
        pass
    reply = conn.recv(200)
    conn.close()
    check(reply.startswith(b"HTTP/1.1 413"), "a body over 2 MB gets 413: %r" % reply[:20])
    # A chunked body has no length to refuse it by: the cap holds while reading.
    conn = socket.create_connection(("127.0.0.1", s.port), timeout=30)
    conn.sendall(b"POST /api/runs HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n")
    chunk = b"100000\r\n" + b"z" * 0x100000 + b"\r\n"
    try:
        for _ in range(3):
            conn.sendall(chunk)
        conn.sendall(b"0\r\n\r\n")
    except OSError:
        pass
    reply = conn.recv(200)
    conn.close()
    check(reply.startswith(b"HTTP/1.1 413"), "a chunked body over 2 MB gets 413: %r" % reply[:20])
    check(s.request("POST", "/api/runs", b"", address="10.0.2.2")[0] == 400, "an empty body gets 400")

    # A slow-loris connection is dropped after the read timeout, and other
    # requests are answered meanwhile.
    loris = socket.create_connection(("127.0.0.1", s.port), timeout=30)
    loris.sendall(b"POST /api/runs HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\nZORAX")
    t0 = time.monotonic()
    check(s.request("GET", "/healthz")[0] == 200, "the server answers while a connection stalls")
    loris.settimeout(20)
    try:
        closed = loris.recv(1000) is not None
    except OSError:
        closed = True
    waited = time.monotonic() - t0
    loris.close()
    check(closed and waited < 15, "the stalled connection is dropped after %.1f s" % waited)

    # Rate limit: the address's burst, then 429 with Retry-After.
    codes = []
    retry = None
    for i in range(25):
        status, headers, _ = s.submit(b"run %d" % i, address="10.9.9.9")
        codes.append(status)
        retry = retry or headers.get("retry-after")
    check(codes[:20] == [202] * 20 and codes[20:] == [429] * 5 and retry is not None and int(retry) > 0,
          "submissions past an address's burst get 429 with Retry-After")
    check(s.submit(b"another address", address="10.9.9.8")[0] == 202, "another address is not limited")

    # Health and metrics.
    status, _, body = s.request("GET", "/healthz")
    check(status == 200, "/healthz")
    status, _, body = s.request("GET", "/metrics")
    metrics = body.decode()
    for name in ("zorax_queue_length ", "zorax_runs_verified_total ", 'zorax_runs_rejected_total{reason="cut_off"} 1',
                             'zorax_runs{state="waiting"} 1', "zorax_verification_seconds_bucket",
                 "zorax_request_seconds_count"):
        check(name in metrics, "/metrics has %s" % name.strip())
    check(re.search(r'^10\.0\.0\.1 GET /api/tables/standard 200 ', s.text(), re.M) is not None,
          "one log line per request")
    check(re.search(r'^10\.0\.1\.1 POST /api/runs 202 ', s.text(), re.M) is not None,
          "a submission's log line names its address, method and path")

    # Moderation while the server runs.
    r = subprocess.run([SERVER, "--data", data, "--remove", sha(good)], capture_output=True, text=True, timeout=30)
    check(r.returncode == 0, "--remove takes a run off: " + r.stdout.strip())
    # Another process's change reaches the ready tables within a moment.
    deadline = time.monotonic() + 5
    while s.json("/api/tables/standard")[1] != [] and time.monotonic() < deadline:
        time.sleep(0.05)
    check(s.json("/api/tables/standard")[1] == [], "a removed run leaves the tables")
    run = s.json("/api/runs/" + sha(good))[1]
    check(run["removed"] is True and "moderator" in run["note"], "its page says it was removed")
    r = subprocess.run([SERVER, "--data", data, "--remove", "0" * 64], capture_output=True, text=True, timeout=30)
    check(r.returncode == 1, "--remove of an unknown run fails")

    # --submit from the game binary, and its network error.
    r = subprocess.run([GAME, "--submit", good_path, "--server", s.url, "--name", "ACE"], capture_output=True,
                       text=True, timeout=120)
    check(r.returncode == 0 and "verified" in r.stdout and "game 1: " + expected[0] in r.stdout
          and s.url + "/play/?replay=/runs/" + sha(good) + ".zrec" in r.stdout, "--submit prints the verdict:\n" + r.stdout + r.stderr)
    r = subprocess.run([GAME, "--submit", other_path], capture_output=True, text=True, timeout=120,
                       env=dict(os.environ, ZORAX_SERVER=s.url))
    check(r.returncode == 1 and "waiting at " + s.url + " for a newer version of the server: made by ZORAX 9.0.0"
          in r.stdout, "--submit of a newer version's run (server from ZORAX_SERVER): waiting, status 1\n" + r.stdout)
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))
    dead = closed.getsockname()[1]
    closed.close()
    r = subprocess.run([GAME, "--submit", good_path, "--server", "http://127.0.0.1:%d" % dead], capture_output=True,
                       text=True, timeout=60)
    check(r.returncode == 1 and r.stdout == "" and len(r.stderr.strip().splitlines()) == 1,
          "a network error is one line and status 1: " + r.stderr.strip())

    took = s.stop()
    check(took < 5 and s.proc.returncode == 0, "SIGTERM stops an idle server in %.2f s" % took)

    # -- A run whose clock stands still is no real run: the reader refuses it
    # at the step; a check that needs more processor time than it is given
    # is stopped by its limit.
    s = Server(os.path.join(ROOT, "limits"), "--check-seconds", "1", "--check-rate", "0")
    servers.append(s)
    status, _, answer = s.submit(frozen)
    run = s.wait(answer["id"])
    check(run is not None and run["state"] == "rejected" and "not a real run" in run["reason"],
          "a clock-still run is refused: %s" % (run and run.get("reason")))
    # The title's wait at the densest the reader takes costs a few ms a
    # recorded second to check (far more in the sanitizer build): minutes of
    # it need more than the second this server gives any check.
    _, slow_run, _ = make_run("slow.zrec", "--busy", "120" if sanitized else "900")
    status, _, answer = s.submit(slow_run)
    run = s.wait(answer["id"]) if status == 202 else {"reason": "submission answered %d" % status}
    check(run is not None and run["state"] == "rejected" and "processor time" in run.get("reason", ""),
          "a check over its processor time is stopped: %s" % (run and run.get("reason")))
    check(s.request("GET", "/healthz")[0] == 200, "the server lives on")
    s.stop()

    # -- SIGTERM during a check gives the run back; a restart checks it once.
    data2 = os.path.join(ROOT, "restart")
    s = Server(data2, "--workers", "0")
    servers.append(s)
    ids = [s.submit(body)[2]["id"] for body in (good, long_run)]
    s.stop()
    s = Server(data2)
    servers.append(s)
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline and "verify %s started" % ids[1] not in s.text():
        time.sleep(0.02)
    time.sleep(0.2)  # the long run's check is under way
    took = s.stop()
    check(took < 5, "SIGTERM during a check exits in %.2f s" % took)
    check(re.search(r"^verify %s (released|verified)" % ids[1], s.text(), re.M) is not None,
          "the running check is finished or given back")
    s = Server(data2)
    servers.append(s)
    runs = [s.wait(i, 120) for i in ids]
    check(all(r is not None and r["state"] == "verified" for r in runs),
          "after a restart every queued run has its verdict")
    text = s.text() + "".join(open(x.log_path).read() for x in servers[-3:-1])
    kept = [len(re.findall(r"^verify %s (verified|rejected)" % i, text, re.M)) for i in ids]
    check(kept == [1, 1], "each run was verified once across the restarts (%s)" % kept)
    # A run that waits for a newer build is queued again by a server that
    # starts, and waits again while it is still newer than the server.
    waiting = s.submit(other)[2]["id"]
    check(s.wait(waiting)["state"] == "waiting", "the newer version's run waits")
    s.stop()
    s = Server(data2)
    servers.append(s)
    again = s.wait(waiting, 60)
    check("runs waiting for a newer build, queued again: 1" in s.text() and again and again["state"] == "waiting",
          "a restart queues the waiting run again, and it waits again")
    s.stop()

    # -- A machine where no check can start (here: the server's own
    # temporary folder is gone) is not hammered: the run is given back and
    # the worker waits 5 s, then 10 s, ...; a stop still ends the wait.
    tmp = os.path.join(ROOT, "tmp")
    os.mkdir(tmp)
    os.environ["TMPDIR"] = tmp
    try:
        s = Server(os.path.join(ROOT, "nostart"), "--workers", "1")
    finally:
        del os.environ["TMPDIR"]
    servers.append(s)
    for folder in os.listdir(tmp):
        shutil.rmtree(os.path.join(tmp, folder))
    stuck = s.submit(good)[2]["id"]
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and "waits 10 s" not in s.text():
        time.sleep(0.05)
    waits = re.findall(r"^verify %s released: .*; this worker waits (\d+) s$" % stuck, s.text(), re.M)
    check(waits == ["5", "10"], "checks that cannot start are tried again after 5 s, then 10 s (%s)" % waits)
    took = s.stop()
    check(took < 5, "SIGTERM ends the wait at once (%.2f s)" % took)
finally:
    for s in servers:
        s.kill()
    shutil.rmtree(ROOT, ignore_errors=True)

report()
