#!/usr/bin/env bash
# Starts the real host under a virtual X server with XDG_DATA_HOME written as
# "<dir>/link/../y", where link is a symbolic link to a folder elsewhere. The
# system resolves ".." from the link's target, so the data directory and the
# database must both land below that target's parent, and the start must get
# as far as holding the database open.
set -u
host=$1
work=$(mktemp -d)
runner=""
cleanup() {
  if [ -n "$runner" ]; then kill "$runner" 2>/dev/null; wait "$runner" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- host output:"; cat "$work/output" 2>/dev/null; exit 1; }

mkdir -p "$work/elsewhere/target"
ln -s "$work/elsewhere/target" "$work/link"
xdg="$work/link/../y"
database="$work/elsewhere/y/app.zuvo.desktop/zuvo-local.sqlite3"

host_executable=$(readlink -f "$host")
# The child of xvfb-run that runs the host, matched by executable (xvfb-run's
# own fork names the host on its command line too).
host_child_of() {
  local pid
  for pid in $(pgrep -P "$1"); do
    if [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$host_executable" ]; then
      echo "$pid"
      return
    fi
  done
}

xvfb-run -a -s "-screen 0 1600x1000x24" \
  env XDG_DATA_HOME="$xdg" "$host" >"$work/output" 2>&1 &
runner=$!
host_pid=""
# The host holds the database open once its setup step has run; that is the
# event waited for (checked every 100 ms, for at most 60 s).
opened=""
for i in $(seq 600); do
  kill -0 "$runner" 2>/dev/null || fail "the host ended during start-up"
  [ -n "$host_pid" ] || host_pid=$(host_child_of "$runner")
  if [ -n "$host_pid" ] && [ -e "$database" ] &&
     find "/proc/$host_pid/fd" -lname "$database" 2>/dev/null | grep -q .; then
    opened=yes
    break
  fi
  sleep 0.1
done
[ -n "$opened" ] || fail "the host did not open $database within 60 s"
[ ! -e "$work/y" ] || fail "a data directory was made on the lexically shortened path $work/y"
[ "$(stat -c %a "$work/elsewhere/y/app.zuvo.desktop")" = 700 ] || fail "data directory mode is not 700"
kill "$host_pid"
wait "$runner" 2>/dev/null
runner=""
echo "ok: XDG_DATA_HOME through a link and '..' creates and opens $database"
