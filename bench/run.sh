#!/usr/bin/env bash
# Runs the performance suite and prints one line per figure, each a ratio against a baseline
# measured in the same run:  <name>: ratio <x> (goal <= <y>)  or  (goal >= <y>).
#
#   bench/run.sh [BUILD_DIR]     (default: build; configured here when it does not exist)
#
# The benchmarks' own output comes first, the figures last. Timings depend on the machine and
# its load: run it on an otherwise idle machine.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build}
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi

# Builds the targets of this tree that exist; a benchmark whose code has not landed is skipped.
available=$(cmake --build "$build" --target help | sed -n 's/^\([A-Za-z0-9_.-]*\): .*/\1/p')
has() { grep -qx "$1" <<<"$available"; }
targets=()
for t in jsonl_decoder_bench pi_adapter_bench fake-pi workspace_files_bench \
         zuvo-desktop-host startup_bench startup_bare_window bare_conversation; do
  if has "$t"; then targets+=("$t"); fi
done
cmake --build "$build" --target "${targets[@]}"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
run() {
  echo "== $*" >&2
  "$@" 2>&1 | tee -a "$log" >&2
}

# Medians of repeated runs are compared. The decoder's runs go one after the other: taking
# turns with the baseline leaves each with the other's heap, which moved its figure by a tenth.
# The adapter's go in random turns, so a neighbour's burst of work cannot fall on one side only.
run "$build/bench/jsonl_decoder_bench" --benchmark_repetitions=5 --benchmark_color=false
if has pi_adapter_bench; then
  run "$build/bench/pi_adapter_bench" --benchmark_repetitions=9 \
    --benchmark_enable_random_interleaving=true --benchmark_color=false
else
  echo "== adapter stream: pi_adapter_bench is not in this tree" >&2
fi
run "$build/bench/workspace_files_bench"
NO_AT_BRIDGE=1 run xvfb-run -a dbus-run-session -- "$build/bench/startup_bench" \
  --host="$build/apps/desktop/host/zuvo-desktop-host" --bare="$build/bench/startup_bare_window"

if has bare_conversation && [ -d "$here/tests/e2e/node_modules/selenium-webdriver" ]; then
  NO_AT_BRIDGE=1 run xvfb-run -a dbus-run-session -- node \
    "$here/bench/conversation/conversation_bench.mjs" \
    --host="$build/apps/desktop/host/zuvo-desktop-host" --fake-pi="$build/tests/fakes/fake-pi" \
    --bare="$build/bench/bare_conversation"
else
  echo "== conversation: needs bare_conversation and tests/e2e's node modules (scripts/setup.sh)" >&2
fi
if has zuvo-desktop-host && has fake-pi && [ -d "$here/tests/e2e/node_modules/selenium-webdriver" ]; then
  NO_AT_BRIDGE=1 run xvfb-run -a dbus-run-session -- node \
    "$here/bench/conversation/stop_bench.mjs" \
    --host="$build/apps/desktop/host/zuvo-desktop-host" --fake-pi="$build/tests/fakes/fake-pi"
else
  echo "== stop: needs the host, the fake pi and tests/e2e's node modules (scripts/setup.sh)" >&2
fi

echo
# Terminal colour codes some reporters write despite --benchmark_color=false are taken out first.
sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^[a-z_]+: ratio [0-9.]+ \(goal [<>]= [0-9.]+\)$'

