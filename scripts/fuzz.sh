#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs each one for a
# fixed time: `scripts/fuzz.sh` runs 15 s per target (as the test command
# does), `scripts/fuzz.sh 600` ten minutes, `scripts/fuzz.sh build` only
# builds them. The seed corpus in fuzz/corpus is only read; new inputs go to a
# scratch folder, and an input that breaks a property is kept in
# build-fuzz/artifacts and fails the run. A target still running a minute
# after its time (one input that never ends) is stopped and fails by name.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
seconds=${1:-15}

launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DZUVO_FUZZ=ON -DZUVO_BUILD_UI=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target fuzz-targets bounded-run
[[ $seconds == build ]] && exit 0

artifacts=build-fuzz/artifacts
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$artifacts"

targets=()
for seeds in fuzz/corpus/*/; do
  targets+=("$(basename "$seeds")")
done

# One fuzzer per core at a time; each writes its own log.
pids=()
names=()
for name in "${targets[@]}"; do
  while (( $(jobs -rp | wc -l) >= $(nproc) )); do wait -n || true; done
  mkdir -p "$scratch/$name"
  build-fuzz/tools/bounded-run/bounded-run --timeout $((seconds + 60)) --name "fuzz $name" -- \
    build-fuzz/fuzz/"${name}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts/${name}-" "$scratch/$name" "fuzz/corpus/$name" \
    >"$scratch/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
done

failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    runs=$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$scratch/${names[$i]}.log" | grep -o '[0-9]*$' || echo '?')
    echo "fuzz ${names[$i]}: passed ($runs runs in ${seconds} s)"
  else
    failed=1
    echo "fuzz ${names[$i]}: FAILED"
    tail -n 40 "$scratch/${names[$i]}.log"
  fi
done
exit "$failed"
