# The start the scripts that run the real host under a virtual X server share; sourced, with the
# host executable as the script's first argument. It leaves:
#   $work       a fresh folder, removed at exit together with a host still running;
#   fail        ends the script with a message and what the host printed ($work/output);
#   xvfb        the virtual X server command to put in front of the host;
#   start_host  starts the host with the settings in host_env (NAME=value words) and its own
#               arguments, and returns once it holds $database open;
#   stop_host   ends the host that start_host started.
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

xvfb=(xvfb-run -a -s "-screen 0 1600x1000x24")

# The child of xvfb-run that runs the host. Matched by executable, not by command line: xvfb-run
# forks a copy of itself (whose command line names the host too) before that copy becomes Xvfb.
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

# The host holds the database open once its setup step has run; that is the event waited for
# (checked every 100 ms, for at most 60 s). By then the web context exists as well.
start_host() {
  "${xvfb[@]}" env "${host_env[@]}" "$host" "$@" >"$work/output" 2>&1 &
  runner=$!
  host_pid=""
  local i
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
