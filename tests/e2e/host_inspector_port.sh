#!/usr/bin/env bash
# A normal start that inherits WebKit's remote-inspector variables opens no
# listening port; a start with "--automation" does open the inspector port it
# was given (which shows that the check below sees such a port at all).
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

host_executable=$(readlink -f "$host")
database="$work/xdg/app.zuvo.desktop/zuvo-local.sqlite3"

descendants() {
  local pid
  for pid in $(pgrep -P "$1"); do
    echo "$pid"
    descendants "$pid"
  done
}

# Ports in the LISTEN state held by the host or any process it started.
listening_ports() {
  local inodes="" pid
  for pid in $host_pid $(descendants "$host_pid"); do
    inodes+=" $(find "/proc/$pid/fd" -lname 'socket:*' -printf '%l\n' 2>/dev/null |
                sed 's/socket:\[\(.*\)\]/\1/' | tr '\n' ' ')"
  done
  cat /proc/net/tcp /proc/net/tcp6 2>/dev/null |
    awk -v inodes="$inodes" 'BEGIN { n = split(inodes, list, " "); for (i = 1; i <= n; i++) mine[list[i]] = 1 }
      $4 == "0A" && ($10 in mine) { split($2, local, ":"); print local[2] }' |
    while read -r hex; do echo $((16#$hex)); done
}

free_port() {
  local port
  for port in $(shuf -i 20000-60000 -n 50); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; return; fi
  done
}

# Starts the host and waits until its setup step holds the database open: the
# web context exists by then, and WebKit starts an inspector server when the
# web context is made.
start_host() {
  rm -rf "$work/xdg"
  xvfb-run -a -s "-screen 0 1280x800x24" env XDG_DATA_HOME="$work/xdg" \
    WEBKIT_INSPECTOR_SERVER="127.0.0.1:$port" WEBKIT_INSPECTOR_HTTP_SERVER="127.0.0.1:$http_port" \
    "$host" "$@" >"$work/output" 2>&1 &
  runner=$!
  host_pid=""
  local i pid
  for i in $(seq 600); do
    kill -0 "$runner" 2>/dev/null || fail "the host ended during start-up"
    if [ -z "$host_pid" ]; then
      for pid in $(descendants "$runner"); do
        [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$host_executable" ] && host_pid=$pid
      done
    fi
    if [ -n "$host_pid" ] && find "/proc/$host_pid/fd" -lname "$database" 2>/dev/null | grep -q .; then
      return 0
    fi
    sleep 0.1
  done
  fail "the host did not open its database within 60 s"
}

stop_host() {
  kill "$host_pid"
  wait "$runner" 2>/dev/null
  runner=""
}

port=$(free_port)
http_port=$(free_port)
[ -n "$port" ] && [ -n "$http_port" ] || fail "no free port found"

start_host
ports=$(listening_ports)
[ -z "$ports" ] || fail "a normal start listens on port(s): $ports"
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then fail "port $port accepts connections"; fi
stop_host

start_host --automation
listening_ports | grep -qx "$port" || fail "an automation start does not listen on $port: $(listening_ports)"
listening_ports | grep -qx "$http_port" && fail "an automation start opened the HTTP inspector on $http_port"
stop_host
echo "ok: no listening port without --automation; the inspector port $port only with it"
