#!/usr/bin/env bash
# Without a display the host must say so in exactly one line on standard error,
# exit with status 1, and leave no data behind (the setup step never ran).
set -u
host=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME="$work/data" "$host" \
  >"$work/stdout" 2>"$work/stderr"
status=$?

fail() { echo "FAIL: $*"; echo "--- stderr:"; cat "$work/stderr"; exit 1; }
[ "$status" -eq 1 ] || fail "exit status $status, expected 1"
[ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "expected exactly one line on standard error"
grep -q '^无法启动青禾桌面 Host：..*$' "$work/stderr" || fail "not the start-up failure line"
[ ! -e "$work/data" ] || fail "a data directory was created without a window"
echo "ok: $(cat "$work/stderr")"
