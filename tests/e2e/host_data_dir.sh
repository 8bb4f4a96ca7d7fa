#!/usr/bin/env bash
# Starts the real host twice under a virtual X server with a fresh
# XDG_DATA_HOME: the first start creates the data directory (mode 0700) and
# the database, the second opens the same file again.
set -u
host=$1
work=$(mktemp -d)
runner=""
cleanup() {
  if [ -n "$runner" ]; then kill "$runner" 2>/dev/null; wait "$runner" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

data_dir="$work/xdg/app.zuvo.desktop"
database="$data_dir/zuvo-local.sqlite3"
fail() { echo "FAIL: $*"; echo "--- host output:"; cat "$work/output" 2>/dev/null; exit 1; }

# The host holds the database open once its setup step has run; that is the
# event waited for (checked every 100 ms, for at most 60 s).
# The child of xvfb-run that runs the host. Matched by executable, not by
# command line: xvfb-run forks a copy of itself (whose command line names the
# host too) before that copy becomes Xvfb.
host_executable=$(readlink -f "$host")
host_child_of() {
  local pid
  for pid in $(pgrep -P "$1"); do
    if [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$host_executable" ]; then
      echo "$pid"
      return
    fi
  done
}

start_and_wait_for_database() {
  xvfb-run -a -s "-screen 0 1600x1000x24" \
    env XDG_DATA_HOME="$work/xdg" "$host" >"$work/output" 2>&1 &
  runner=$!
  local i
  host_pid=""
  for i in $(seq 600); do
    kill -0 "$runner" 2>/dev/null || fail "the host ended during start-up"
    [ -n "$host_pid" ] || host_pid=$(host_child_of "$runner")
    if [ -n "$host_pid" ] && [ -e "$database" ] &&
       find "/proc/$host_pid/fd" -lname "$database" 2>/dev/null | grep -q .; then
      return 0
    fi
    sleep 0.1
  done
  fail "the host did not open $database within 60 s"
}

stop_host() {
  kill "$host_pid"
  wait "$runner" 2>/dev/null
  runner=""
}

start_and_wait_for_database
[ "$(stat -c %a "$data_dir")" = 700 ] || fail "data directory mode $(stat -c %a "$data_dir"), expected 700"
first_inode=$(stat -c %i "$database")
stop_host

start_and_wait_for_database
[ "$(stat -c %i "$database")" = "$first_inode" ] || fail "the second start made a new database file"
stop_host

# A database file the store cannot open ends the start with the shell's setup
# failure, carrying the store's fixed sentence, and exit status 1.
rm -f "$database-wal" "$database-shm"
printf 'plain text where the database belongs, long enough to fill a header' >"$database"
xvfb-run -a -s "-screen 0 1600x1000x24" \
  env XDG_DATA_HOME="$work/xdg" "$host" >"$work/output" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "exit status $status after a failed setup, expected 1"
grep -q '本地数据操作失败，请重试并保留诊断信息。' "$work/output" ||
  fail "the setup failure did not carry the store's sentence"
echo "ok: $database created once and reused; an unreadable one ends the start with status 1"
