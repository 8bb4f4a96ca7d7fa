#!/usr/bin/env bash
# Runs the WebDriver journeys under their own virtual X server and session bus.
# Usage: run.sh HOST FAKE_PI [node --test arguments...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export ZUVO_HOST=$1 ZUVO_FAKE_PI=$2
shift 2
if [ ! -d "$here/../node_modules/selenium-webdriver" ]; then
  echo "selenium-webdriver is missing: run scripts/setup.sh" >&2
  exit 1
fi
tests=("$here"/*.test.mjs)
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
  node --test --test-concurrency=1 "$@" "${tests[@]}"
