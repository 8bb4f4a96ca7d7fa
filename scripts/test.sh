#!/usr/bin/env bash
# Sets up what is missing, checks the layout, builds what each stage runs (warnings are errors)
# and runs every test: the native suites under AddressSanitizer and UndefinedBehaviorSanitizer,
# the parsers under libFuzzer, the threaded suites under ThreadSanitizer, and on the plain build
# the window, browser, journey, page snippet, campaign and benchmark smoke runs. Every test has a
# time limit (see cmake/Zuvo.cmake). Ends with the time each stage took.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

# What each stage took, printed at the end, also when a stage fails. A stage runs in a context
# where set -e does not act, so the stage functions below chain their steps themselves.
stage_names=()
stage_seconds=()
print_stage_times() {
  local status=$?
  ((${#stage_names[@]})) || return "$status"
  local total=0 i
  echo
  printf '%-34s %8s\n' stage seconds
  for i in "${!stage_names[@]}"; do
    printf '%-34s %8s\n' "${stage_names[$i]}" "${stage_seconds[$i]}"
    total=$((total + stage_seconds[i]))
  done
  printf '%-34s %8s\n' total "$total"
  return "$status"
}
trap print_stage_times EXIT
stage() {
  local name=$1 start=$SECONDS status=0
  shift
  echo "== $name"
  "$@" || status=$?
  ((status == 0)) || name="$name (FAILED)"
  stage_names+=("$name")
  stage_seconds+=($((SECONDS - start)))
  return "$status"
}

stage setup scripts/setup.sh

# Layout is the repository's clang-format: a file laid out otherwise fails here, named with the
# first line that differs.
format_check() {
  git ls-files -z '*.cpp' '*.hpp' '*.h' | xargs -0 clang-format --dry-run --Werror
}
stage "check: layout (clang-format)" format_check
export NODE_PATH=/usr/share/nodejs
jobs=$(nproc)

# Every compilation goes through ccache and its cache in the user's own folder, so a run after an
# earlier one (another clone, a developer's build) compiles only what changed. Paths below the
# checkout are hashed relative to it, so two clones share their entries.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

configure() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DZUVO_WERROR=ON "${launcher[@]}" "$@" >/dev/null
}

# Reports and backtraces need files and lines only: line tables (-g1) cost a fraction of full
# debug information, which doubles the time of an optimized compilation. Built as Debug, the
# sanitized suites also compile in a third of the time.
lines_at_o1=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")
lines_at_o2=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")

# The native suites, once, under AddressSanitizer and UndefinedBehaviorSanitizer, built as Debug:
# its assertions and unmerged inline functions turn two classes of one name (a clash the linker
# resolves silently elsewhere) into a failure.
build_asan() {
  configure build-asan -DZUVO_SANITIZE=address -DZUVO_BUILD_UI=OFF -DCMAKE_BUILD_TYPE=Debug &&
    cmake --build build-asan -j "$jobs" --target zuvo-suites
}
stage "build: suites (ASan+UBSan)" build_asan
stage "test: suites (ASan+UBSan)" \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -L '^suite$'

# The parsers of outside input under libFuzzer, for a short fixed time each.
stage "build: fuzzers" scripts/fuzz.sh build
stage "fuzz: 15 s per target" scripts/fuzz.sh 15

# The task runtime, the Pi adapter and the host hand state between threads: run their whole suites
# under ThreadSanitizer too, each in one process under bounded-run, so work one test leaves behind
# would race with the next.
tsan_tests=(libs/runtime/runtime-tests libs/pi-adapter/pi-adapter-tests
            apps/desktop/host/desktop-host-tests)
build_tsan() {
  configure build-tsan -DZUVO_SANITIZE=thread -DZUVO_BUILD_UI=OFF "${lines_at_o1[@]}" &&
    cmake --build build-tsan -j "$jobs" --target bounded-run "${tsan_tests[@]##*/}"
}
run_tsan() {
  local t failed=0
  for t in "${tsan_tests[@]}"; do
    TSAN_OPTIONS=halt_on_error=1 build-tsan/tools/bounded-run/bounded-run --timeout 1200 \
      --name "${t##*/} under ThreadSanitizer" -- \
      build-tsan/"$t" --gtest_brief=1 || failed=1
  done
  return "$failed"
}
stage "build: threaded suites (TSan)" build_tsan
stage "test: threaded suites (TSan)" run_tsan

# The plain build with the page, only what the window, browser, journey, snippet, campaign and
# benchmark smoke tests need.
build_plain() {
  configure build "${lines_at_o2[@]}" &&
    cmake --build build -j "$jobs" --target zuvo-system-tests
}
stage "build: window and system tests" build_plain
stage "test: window and system tests" \
  ctest --test-dir build --output-on-failure -j "$jobs" -L '^system$'
