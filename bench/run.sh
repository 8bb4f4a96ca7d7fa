#!/usr/bin/env bash
# Runs the performance suite and prints one line per figure, each a ratio against a baseline
# measured in the same run:  <name>: ratio <x> (goal <= <y>)  or  (goal >= <y>).
#
#   bench/run.sh [--only=FIGURE[,FIGURE...]] [BUILD_DIR]
#
# BUILD_DIR defaults to build and is configured here when it does not exist. --only runs just the
# benchmarks that measure the named figures and prints just those figures, e.g.
# --only=stop_during_stream to repeat one figure quickly.
#
# The benchmarks' own output comes first, the figures last. Timings depend on the machine and
# its load: run it on an otherwise idle machine.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
figures=(framing_decoder adapter_stream workspace_files startup conversation_render
         conversation_growth memory_growth stop_during_stream stream_peak_host stream_peak_page)
only=()
build=$here/build
for arg in "$@"; do
  case $arg in
    --only=*)
      IFS=, read -ra names <<<"${arg#--only=}"
      if [ ${#names[@]} -eq 0 ]; then
        echo "bench/run.sh: --only needs a figure; the figures: ${figures[*]}" >&2
        exit 2
      fi
      for name in "${names[@]}"; do
        if ! printf '%s\n' "${figures[@]}" | grep -qx -- "$name"; then
          echo "bench/run.sh: no figure named '$name'; the figures: ${figures[*]}" >&2
          exit 2
        fi
      done
      only+=("${names[@]}")
      ;;
    -*)
      echo "usage: bench/run.sh [--only=FIGURE[,FIGURE...]] [BUILD_DIR]" >&2
      exit 2
      ;;
    *) build=$arg ;;
  esac
done
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

# wanted FIGURE...: whether a benchmark measuring these figures is to run.
wanted() {
  [ ${#only[@]} -eq 0 ] && return 0
  local figure
  for figure in "$@"; do
    printf '%s\n' "${only[@]}" | grep -qx -- "$figure" && return 0
  done
  return 1
}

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
if wanted framing_decoder; then
  run "$build/bench/jsonl_decoder_bench" --benchmark_repetitions=5 --benchmark_color=false
fi
if wanted adapter_stream; then
  if has pi_adapter_bench; then
    run "$build/bench/pi_adapter_bench" --benchmark_repetitions=9 \
      --benchmark_enable_random_interleaving=true --benchmark_color=false
  else
    echo "== adapter stream: pi_adapter_bench is not in this tree" >&2
  fi
fi
if wanted workspace_files; then
  run "$build/bench/workspace_files_bench"
fi
if wanted startup; then
  NO_AT_BRIDGE=1 run xvfb-run -a dbus-run-session -- "$build/bench/startup_bench" \
    --host="$build/apps/desktop/host/zuvo-desktop-host" --bare="$build/bench/startup_bare_window"
fi

modules=$here/tests/e2e/node_modules/selenium-webdriver
if wanted conversation_render conversation_growth memory_growth; then
  if has bare_conversation && [ -d "$modules" ]; then
    NO_AT_BRIDGE=1 run xvfb-run -a dbus-run-session -- node \
      "$here/bench/conversation/conversation_bench.mjs" \
      --host="$build/apps/desktop/host/zuvo-desktop-host" --fake-pi="$build/tests/fakes/fake-pi" \
      --bare="$build/bench/bare_conversation"
  else
    echo "== conversation: needs bare_conversation and tests/e2e's node modules" \
      "(scripts/setup.sh)" >&2
  fi
fi
if wanted stop_during_stream stream_peak_host stream_peak_page; then
  if has zuvo-desktop-host && has fake-pi && [ -d "$modules" ]; then
    NO_AT_BRIDGE=1 run xvfb-run -a dbus-run-session -- node \
      "$here/bench/conversation/stop_bench.mjs" \
      --host="$build/apps/desktop/host/zuvo-desktop-host" --fake-pi="$build/tests/fakes/fake-pi"
  else
    echo "== stop: needs the host, the fake pi and tests/e2e's node modules (scripts/setup.sh)" >&2
  fi
fi

echo
# Terminal colour codes some reporters write despite --benchmark_color=false are taken out first.
shown='[a-z_]+'
if [ ${#only[@]} -gt 0 ]; then shown="($(IFS='|'; echo "${only[*]}"))"; fi
sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E "^$shown: ratio [0-9.]+ \\(goal [<>]= [0-9.]+\\)\$"

