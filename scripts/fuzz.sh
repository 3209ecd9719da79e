#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs them side by side for SECONDS
# (default 60), starting from the seeds in fuzz/corpus. A crash, a sanitizer
# report or a leak fails the run; libFuzzer leaves the reproducer in
# build/fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

# FUZZ_BUILD names a clang build made with -DDESILENCE_FUZZ=ON to take the
# targets from (the test command's sanitizer build); by default they are
# built in build/fuzz.
build=${FUZZ_BUILD:-build/fuzz}
scripts/install-deps.sh clang make cmake nlohmann-json3-dev
scripts/install-deps.sh "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
if [ -z "${FUZZ_BUILD:-}" ]; then
  CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDESILENCE_FUZZ=ON -DDESILENCE_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j"$(nproc)" >/dev/null

mkdir -p build/fuzz/findings
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The targets run side by side, each for SECONDS of wall time.
# One target per fuzz/NAME_fuzz.cpp, as fuzz/CMakeLists.txt builds them.
targets=()
for source in fuzz/*_fuzz.cpp; do
  name=${source##*/}
  targets+=("${name%_fuzz.cpp}")
done
pids=()
for target in "${targets[@]}"; do
  mkdir "$work/$target"
  echo "fuzzing $target for $seconds s"
  "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=0 -artifact_prefix="build/fuzz/findings/${target}-" \
    "$work/$target" "fuzz/corpus/$target" 2>"build/fuzz/${target}.log" &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if ! wait "${pids[$i]}"; then
    tail -n 40 "build/fuzz/${target}.log" >&2
    echo "fuzz: $target failed; reproducer in build/fuzz/findings" >&2
    failed=1
    continue
  fi
  grep -E '^(#[0-9]+ *DONE|Done)' "build/fuzz/${target}.log" | tail -n 1 || true
done
exit "$failed"
