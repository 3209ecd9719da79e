#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for SECONDS (default 60),
# starting from the seeds in fuzz/corpus. A crash, a sanitizer report or a
# leak fails the run; libFuzzer leaves the reproducer in build/fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

scripts/install-deps.sh clang libclang-rt-14-dev make cmake nlohmann-json3-dev
CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDESILENCE_FUZZ=ON -DDESILENCE_TESTS=OFF >/dev/null
cmake --build build/fuzz -j"$(nproc)" >/dev/null

mkdir -p build/fuzz/findings
for target in silence_times duration_report keyframe_report; do
  work=$(mktemp -d)
  echo "fuzzing $target for $seconds s"
  if ! build/fuzz/fuzz/${target}_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=0 -artifact_prefix="build/fuzz/findings/${target}-" \
      "$work" "fuzz/corpus/$target" 2>"build/fuzz/${target}.log"; then
    tail -n 40 "build/fuzz/${target}.log" >&2
    rm -rf "$work"
    echo "fuzz: $target failed; reproducer in build/fuzz/findings" >&2
    exit 1
  fi
  grep -E '^(#[0-9]+ *DONE|Done)' "build/fuzz/${target}.log" | tail -n 1 || true
  rm -rf "$work"
done
