#!/usr/bin/env bash
# Installs what is missing, then:
#   1. checks that every source is formatted as .clang-format says, and
#      that includes point down the layers only;
#   2. builds the Release configuration README gives users, with warnings
#      as errors, and runs every test (unit, stand-in FFmpeg, real FFmpeg
#      end to end, the long run, the Debian package), and beside them
#      clang-tidy with the checks in .clang-tidy; any finding fails;
#   3. builds the unit and stand-in FFmpeg tests and the fuzz targets with
#      clang, AddressSanitizer and UndefinedBehaviorSanitizer (one build
#      serves both) and runs the tests; any report fails;
#   4. runs the fuzz targets from that build side by side for 20 s, beside
#      those tests.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh g++ make cmake ffmpeg nlohmann-json3-dev libgtest-dev \
  clang clang-format clang-tidy
# The sanitizer and fuzzing runtime that goes with the clang installed
# (14 on Debian 12, 19 on Debian 13).
scripts/install-deps.sh "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
jobs=$(nproc)
sources=(app analysis assembly ffmpeg common process tests fuzz bench)
section() {
  echo "== $1 (at $SECONDS s)"
}

section "format"
find "${sources[@]}" -name '*.cpp' -o -name '*.h' | sort |
  xargs clang-format --dry-run --Werror

section "layers"
# Includes point down only: app -> analysis, assembly -> ffmpeg -> process ->
# common; analysis and assembly stand side by side and include neither each
# other. The build refuses such an include in any source (each layer is a
# library that finds only its own headers and those below, CMakeLists.txt);
# this also catches one in a header no source of its layer includes yet, and
# a relative one ("../app/..."), which a header of a lower layer could
# otherwise reach through the view of a layer above.
# process/ runs programs and knows nothing of FFmpeg.
if grep -rn '#include "app/' analysis assembly ffmpeg process common ||
  grep -rn '#include "assembly/' analysis ffmpeg process common ||
  grep -rn '#include "analysis/' assembly ffmpeg process common ||
  grep -rn '#include "ffmpeg/' process common ||
  grep -rn '#include "process/' common ||
  grep -rni 'ffmpeg\|ffprobe' process ||
  grep -rn '#include "\.\./' app analysis assembly ffmpeg process common; then
  echo "the lines above point up or across a layer (see ARCHITECTURE.md)" >&2
  exit 1
fi

section "build and every test, clang-tidy beside them"
# The Release configuration README gives users, so its warnings are held
# to as well.
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Release -DDESILENCE_WARNINGS_AS_ERRORS=ON \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
cmake --build build/test -j"$jobs"
# clang-tidy reads the program's sources (the tests are held to the compiler's
# warnings and the sanitizers); at a lower priority, so the tests' timing is
# not squeezed.
nice -n 10 run-clang-tidy -p build/test -quiet -j"$jobs" \
  "$PWD/build/test/views/[a-z]+/(app|analysis|assembly|common|ffmpeg|process)/" \
  >build/test/tidy.log 2>&1 &
tidy=$!
ctest --test-dir build/test --output-on-failure -j"$jobs" || {
  wait "$tidy" || true
  exit 1
}
section "clang-tidy"
wait "$tidy" || {
  grep -E -A4 'warning:|error:' build/test/tidy.log >&2 || tail -n 40 build/test/tidy.log >&2
  echo "clang-tidy: findings above (checks in .clang-tidy)" >&2
  exit 1
}

section "sanitizers, and the fuzz targets beside them"
CXX=clang++ cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug \
  -DDESILENCE_WARNINGS_AS_ERRORS=ON -DDESILENCE_SANITIZE=ON -DDESILENCE_FUZZ=ON \
  -DDESILENCE_MEDIA_TESTS=OFF
cmake --build build/sanitize -j"$jobs"
# The fuzz targets run for a fixed 20 s of wall time; the sanitized tests
# mostly wait on stand-in scripts, so the two share the cores well.
FUZZ_BUILD=build/sanitize scripts/fuzz.sh 20 >build/sanitize/fuzz.log 2>&1 &
fuzz=$!
ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 \
  UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j"$jobs" || {
  wait "$fuzz" || true
  exit 1
}
section "fuzzing"
wait "$fuzz" || {
  cat build/sanitize/fuzz.log >&2
  exit 1
}
cat build/sanitize/fuzz.log
section "done"
