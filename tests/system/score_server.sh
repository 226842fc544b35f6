# Sourced by the real-window tests that send runs: a zorax-server of the
# test's own on a free loopback port.

# start_score_server SERVER DATA LOG: the server binary SERVER on the data
# folder DATA, its log in LOG; its process in $server_pid, its address in
# $url. The test stops it (kill "$server_pid").
start_score_server() {
  "$1" --data "$2" --listen 127.0.0.1:0 >"$3" 2>&1 &
  server_pid=$!
  url=""
  local port
  for _ in $(seq 300); do
    port="$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$3" | head -n 1)"
    [[ -n "$port" ]] && { url="http://127.0.0.1:$port"; return; }
    kill -0 "$server_pid" 2>/dev/null || fail "the score server did not start: $(cat "$3")"
    sleep 0.1
  done
  fail "the score server did not say where it listens"
}
