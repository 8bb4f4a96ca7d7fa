#!/usr/bin/env bash
# Sets up what is missing, builds the workbench and starts it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

scripts/setup.sh
export NODE_PATH=/usr/share/nodejs
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target zuvo-desktop-host

host=build/apps/desktop/host/zuvo-desktop-host
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; starting the workbench under a virtual X server (Xvfb)."
  exec xvfb-run -a "$host"
fi
exec "$host"
