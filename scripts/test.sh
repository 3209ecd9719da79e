#!/usr/bin/env bash
# Installs what is missing, then:
#   1. builds with warnings as errors and runs every test (unit, stand-in
#      FFmpeg, real FFmpeg end to end, the long run, the Debian package);
#   2. builds the unit and stand-in FFmpeg tests with AddressSanitizer and
#      UndefinedBehaviorSanitizer and runs them; any report fails;
#   3. runs each fuzz target for 20 s.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh g++ make cmake ffmpeg nlohmann-json3-dev libgtest-dev \
  clang libclang-rt-14-dev
jobs=$(nproc)

echo "== build and every test"
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDESILENCE_WARNINGS_AS_ERRORS=ON
cmake --build build/test -j"$jobs"
ctest --test-dir build/test --output-on-failure -j"$jobs"

echo "== sanitizers"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DDESILENCE_WARNINGS_AS_ERRORS=ON \
  -DDESILENCE_SANITIZE=ON -DDESILENCE_MEDIA_TESTS=OFF
cmake --build build/sanitize -j"$jobs"
ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 \
  UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j"$jobs"

echo "== fuzzing"
scripts/fuzz.sh 20
