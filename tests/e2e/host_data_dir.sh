#!/usr/bin/env bash
# Starts the real host twice under a virtual X server with a fresh
# XDG_DATA_HOME: the first start creates the data directory (mode 0700) and
# the database, the second opens the same file again.
source "$(dirname "${BASH_SOURCE[0]}")/host_start.sh"

data_dir="$work/xdg/app.zuvo.desktop"
database="$data_dir/zuvo-local.sqlite3"
host_env=(XDG_DATA_HOME="$work/xdg")

start_host
[ "$(stat -c %a "$data_dir")" = 700 ] || fail "data directory mode $(stat -c %a "$data_dir"), expected 700"
first_inode=$(stat -c %i "$database")
stop_host

start_host
[ "$(stat -c %i "$database")" = "$first_inode" ] || fail "the second start made a new database file"
stop_host

# A database file the store cannot open ends the start with the shell's setup
# failure, carrying the store's fixed sentence, and exit status 1.
rm -f "$database-wal" "$database-shm"
printf 'plain text where the database belongs, long enough to fill a header' >"$database"
"${xvfb[@]}" env "${host_env[@]}" "$host" >"$work/output" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "exit status $status after a failed setup, expected 1"
grep -q '本地数据操作失败，请重试并保留诊断信息。' "$work/output" ||
  fail "the setup failure did not carry the store's sentence"
echo "ok: $database created once and reused; an unreadable one ends the start with status 1"
