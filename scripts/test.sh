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

# Run the libraries that parse outside input or juggle threads, pipes and
# child processes again under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake -S . -B build-asan -G Ninja -DZUVO_WERROR=ON -DZUVO_SANITIZE=address -DZUVO_BUILD_UI=OFF >/dev/null
asan_tests=(libs/core/core-tests libs/runtime/runtime-tests tests/fakes/fakes-tests
            libs/pi-protocol/pi-protocol-tests)
cmake --build build-asan -j "$jobs" --target "${asan_tests[@]##*/}"
for t in "${asan_tests[@]}"; do
  build-asan/"$t" --gtest_brief=1
done

ctest --test-dir build --output-on-failure -j "$jobs"
