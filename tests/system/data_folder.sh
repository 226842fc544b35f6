# Sourced by the real-window tests: reading what the game keeps in a data
# folder (the high-score file, the kept runs).

# runs_in FOLDER: how many runs FOLDER/runs holds.
runs_in() { find "$1/runs" -maxdepth 1 -name '*.zrec' 2>/dev/null | wc -l; }

# run_stamp FILE: "2026-12-13 10:42:05", the start time in a run's name as
# --runs shows it.
run_stamp() { basename "$1" .zrec | sed 's/_/ /; s/\(..\)-\(..\)-\(..\)$/\1:\2:\3/'; }

# sco_row SCO TABLE ROW: "points|name" of row ROW (from 1) of table TABLE
# (0 Standard, 1 Target Practice, 2 Distance Challenge) in the file SCO.
sco_row() {
  awk -v want="$2" -v row="$3" 'BEGIN { t = -1 } { sub(/\r$/, "") } /^[0-9],16$/ { t++; n = 0; next }
    t == want { n++; if (n == 3 * row - 1) points = $1; if (n == 3 * row) { sub(/ +$/, ""); print points "|" $0; exit } }' "$1"
}

# pilot_row SCO TABLE: the first row (from 1) of table TABLE in the file SCO
# whose name starts with PI (the pilot's name; a busy display may repeat a
# letter of it).
pilot_row() {
  awk -v want="$2" 'BEGIN { t = -1 } { sub(/\r$/, "") } /^[0-9],16$/ { t++; n = 0; next }
    t == want { n++; if (n % 3 == 0 && $0 ~ /^PI/) { print n / 3; exit } }' "$1"
}
