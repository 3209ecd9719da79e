#!/usr/bin/env bash
# Runs the benchmarks and prints their figures: reader and plan throughput
# (Google Benchmark), whole-run overhead against a replay of the same FFmpeg
# command lines, whole runs of 10, 100 and 400 pieces, and the peak memory
# while reading a 4-hour keyframe report. Takes about half
# an hour on 2 cores; media goes to a scratch folder (or $1).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh g++ make cmake ffmpeg nlohmann-json3-dev libbenchmark-dev bc
folder=${1:-$(mktemp -d /tmp/desilence-bench-XXXXXX)}

cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DDESILENCE_TESTS=OFF \
  -DDESILENCE_BENCH=ON >/dev/null
cmake --build build/bench -j"$(nproc)" >/dev/null
desilence=$PWD/build/bench/desilence

echo "## Machine"
echo "$(nproc) cores, $(free -g | awk '/^Mem:/ {print $2}') GiB, $(ffmpeg -version | head -n 1)"
echo
echo "## Readers and plan"
build/bench/bench/readers_bench --benchmark_min_time=1
echo
echo "## Whole-run overhead"
bench/overhead.sh "$desilence" "$folder/overhead"
echo
echo "## Scaling"
bench/scaling.sh "$desilence" "$folder/scaling"
echo
echo "## Memory"
bench/memory.sh "$desilence" "$folder/memory"
