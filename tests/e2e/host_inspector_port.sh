#!/usr/bin/env bash
# A normal start that inherits WebKit's remote-inspector variables opens no
# listening port; a start with "--automation" does open the inspector port it
# was given (which shows that the check below sees such a port at all).
source "$(dirname "${BASH_SOURCE[0]}")/host_start.sh"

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

port=$(free_port)
http_port=$(free_port)
[ -n "$port" ] && [ -n "$http_port" ] || fail "no free port found"
host_env=(XDG_DATA_HOME="$work/xdg" WEBKIT_INSPECTOR_SERVER="127.0.0.1:$port"
          WEBKIT_INSPECTOR_HTTP_SERVER="127.0.0.1:$http_port")

# start_host returns once the web context exists, and WebKit starts an inspector server when the
# web context is made. Each start begins without data.
start_host
ports=$(listening_ports)
[ -z "$ports" ] || fail "a normal start listens on port(s): $ports"
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then fail "port $port accepts connections"; fi
stop_host

rm -rf "$work/xdg"
start_host --automation
listening_ports | grep -qx "$port" || fail "an automation start does not listen on $port: $(listening_ports)"
listening_ports | grep -qx "$http_port" && fail "an automation start opened the HTTP inspector on $http_port"
stop_host
echo "ok: no listening port without --automation; the inspector port $port only with it"
