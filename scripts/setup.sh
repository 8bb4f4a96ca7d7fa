#!/usr/bin/env bash
# Installs, idempotently, everything the workbench needs to build, run and test
# on Debian 12. Safe to run repeatedly: it only installs what is missing.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
  build-essential cmake ninja-build pkg-config git clang-format ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev sqlite3 nlohmann-json3-dev libsodium-dev libboost1.81-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev libfontconfig-dev
  emscripten
  xvfb xauth imagemagick chromium dbus-x11 webkit2gtk-driver fonts-noto-cjk
  libssl-dev clang libclang-rt-14-dev
  procps
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node is needed by Emscripten and by the browser and snippet tests.
if ! command -v node >/dev/null 2>&1; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends nodejs npm
fi

# Browser-test packages live in tests/e2e; installed from the lock file only when absent.
if [ -f "$here/tests/e2e/package.json" ] &&
   { [ ! -d "$here/tests/e2e/node_modules/playwright-core" ] ||
     [ ! -d "$here/tests/e2e/node_modules/selenium-webdriver" ]; }; then
  (cd "$here/tests/e2e" && npm ci --no-audit --no-fund --loglevel=error)
fi
