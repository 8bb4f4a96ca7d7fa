#!/usr/bin/env bash
# Sets up what is missing, builds everything (warnings are errors) and runs every test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

scripts/setup.sh
export NODE_PATH=/usr/share/nodejs
jobs=$(nproc)

cmake -S . -B build -G Ninja -DZUVO_WERROR=ON >/dev/null
cmake --build build -j "$jobs"

# The runtime is where data races and lifetime faults would hide: run its tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake -S . -B build-asan -G Ninja -DZUVO_WERROR=ON -DZUVO_SANITIZE=address -DZUVO_BUILD_UI=OFF >/dev/null
asan_targets=$(cmake --build build-asan --target help | sed -n 's/^\(runtime-tests\|fakes-tests\): .*/\1/p')
if [ -n "$asan_targets" ]; then
  cmake --build build-asan -j "$jobs" --target $asan_targets
  for t in build-asan/libs/runtime/runtime-tests build-asan/tests/fakes/fakes-tests; do
    if [ -x "$t" ]; then "$t" --gtest_brief=1; fi
  done
fi

ctest --test-dir build --output-on-failure -j "$jobs"
