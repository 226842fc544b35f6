# Sourced by the real-window tests: a virtual X display of the test's own.
# Xvfb picks a free number and tells it; DISPLAY is exported and Xvfb's
# process left in $xvfb_pid for the test's clean-up. Needs $work (a folder)
# and a `fail` function. $1: the screen, WIDTHxHEIGHTxDEPTH. -noreset: a
# server that starts afresh when its last client leaves refuses the game
# started next while it does (seen between two games of one test).
start_display() {
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [[ -s "$work/display" ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
    sleep 0.1
  done
  [[ -s "$work/display" ]] || fail "Xvfb named no display"
  export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
}
