#!/usr/bin/env bash
# Development run (never the shipped program): builds the front end into
# build/apps/desktop/ui/dist (the "../ui/dist" folder beside the host's
# build folder), serves it on 127.0.0.1, starts the development host on that
# server, and rebuilds the front end whenever a file under apps/desktop/ui
# changes; the page reloads itself after each rebuild.
#
#   scripts/dev-run.sh [PORT]      (default 5173)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
port=${1:-5173}
export NODE_PATH=/usr/share/nodejs

build() { cmake --build build --target zuvo-desktop-host-dev desktop-ui-assets; }
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja >/dev/null
build

host=build/apps/desktop/host/zuvo-desktop-host-dev
dist=$(dirname "$host")/../ui/dist
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

node scripts/dev-server.mjs --root "$dist" --port "$port" &
pids+=($!)
# The host loads the page at once: wait until the server takes connections.
for _ in $(seq 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  kill -0 "${pids[0]}" 2>/dev/null || { echo "dev-run: the development server ended" >&2; exit 1; }
  sleep 0.1
done

# Rebuilds on change; the server sees the new index page and reloads the page.
stamp=$(mktemp)
(
  while sleep 1; do
    if [ -n "$(find apps/desktop/ui -newer "$stamp" -type f -print -quit)" ]; then
      touch "$stamp"
      build || echo "dev-run: the front end did not build; the page keeps the last build"
    fi
  done
) &
pids+=($!)

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "dev-run: no display found; starting the workbench under a virtual X server (Xvfb)."
  xvfb-run -a "$host" --dev-server "http://127.0.0.1:$port"
else
  "$host" --dev-server "http://127.0.0.1:$port"
fi
