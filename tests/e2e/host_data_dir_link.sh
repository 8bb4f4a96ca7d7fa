#!/usr/bin/env bash
# Starts the real host under a virtual X server with XDG_DATA_HOME written as
# "<dir>/link/../y", where link is a symbolic link to a folder elsewhere. The
# system resolves ".." from the link's target, so the data directory and the
# database must both land below that target's parent, and the start must get
# as far as holding the database open.
source "$(dirname "${BASH_SOURCE[0]}")/host_start.sh"

mkdir -p "$work/elsewhere/target"
ln -s "$work/elsewhere/target" "$work/link"
database="$work/elsewhere/y/app.zuvo.desktop/zuvo-local.sqlite3"
host_env=(XDG_DATA_HOME="$work/link/../y")

start_host
[ ! -e "$work/y" ] || fail "a data directory was made on the lexically shortened path $work/y"
[ "$(stat -c %a "$work/elsewhere/y/app.zuvo.desktop")" = 700 ] || fail "data directory mode is not 700"
stop_host
echo "ok: XDG_DATA_HOME through a link and '..' creates and opens $database"
