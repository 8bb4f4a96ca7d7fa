#!/usr/bin/env bash
# Sets up what is missing, builds everything (warnings are errors) and runs every test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

scripts/setup.sh
export NODE_PATH=/usr/share/nodejs
jobs=$(nproc)
# Tests that are not native suites: the real window, the browsers, the page
# snippet under node, the misbehaviour campaigns and the benchmark smoke runs.
non_native='^(e2e[.]|browser[.]|campaign[.]|desktop-ui-snippet)|_bench_smoke$'

# Earlier compilations are reused when ccache is on the machine (optional).
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

cmake -S . -B build -G Ninja -DZUVO_WERROR=ON "${launcher[@]}" >/dev/null
cmake --build build -j "$jobs"

# Every native suite again under AddressSanitizer and UndefinedBehaviorSanitizer
# (the window, browser and benchmark runs need the real build only).
cmake -S . -B build-asan -G Ninja -DZUVO_WERROR=ON -DZUVO_SANITIZE=address -DZUVO_BUILD_UI=OFF \
  "${launcher[@]}" >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" -E "$non_native"

# The parsers of outside input under libFuzzer, for a short fixed time.
scripts/fuzz.sh 15

# The task runtime, the Pi adapter and the host's Pi runtime hand state between
# threads: run them under ThreadSanitizer too (of the host suite, the Pi tests).
cmake -S . -B build-tsan -G Ninja -DZUVO_WERROR=ON -DZUVO_SANITIZE=thread -DZUVO_BUILD_UI=OFF \
  "${launcher[@]}" >/dev/null
tsan_tests=(libs/runtime/runtime-tests libs/pi-adapter/pi-adapter-tests
            apps/desktop/host/desktop-host-tests)
cmake --build build-tsan -j "$jobs" --target "${tsan_tests[@]##*/}"
for t in "${tsan_tests[@]}"; do
  filter='*'
  [[ $t == */desktop-host-tests ]] && filter='Pi*'
  TSAN_OPTIONS=halt_on_error=1 build-tsan/"$t" --gtest_brief=1 --gtest_filter="$filter"
done

ctest --test-dir build --output-on-failure -j "$jobs"
