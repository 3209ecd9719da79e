#!/usr/bin/env bash
# Runs the tests that use the real FFmpeg (the recordings table, the
# hostile surroundings, end to end, the long run) against the FFmpeg of
# other Debian releases, each in a root of its own:
#
#   scripts/ffmpeg-versions.sh [SUITE ...]    (default: trixie sid)
#
# trixie is Debian 13 (FFmpeg 7.1), sid Debian unstable (FFmpeg 9.x). A
# root is made with debootstrap under build/roots/SUITE on first use, with
# that release's FFmpeg, and kept for the next run. The program and the
# test programs are built once here, linked statically (build/static), and
# run in every root at the same path, so each release's FFmpeg meets the
# same files. Tests that preload a library into desilence (which a static
# program does not take) run with scripts/test.sh only.
set -euo pipefail
cd "$(dirname "$0")/.."
suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=(trixie sid)

scripts/install-deps.sh debootstrap g++ make cmake nlohmann-json3-dev libgtest-dev
here=$PWD
cmake -S . -B build/static -DCMAKE_BUILD_TYPE=Release -DDESILENCE_STATIC=ON >/dev/null
cmake --build build/static -j"$(nproc)" \
  --target desilence recordings_tests end_to_end_tests stress_tests >/dev/null

# The mirror this machine's own packages come from (deb822 or one-line
# sources); debootstrap's own default otherwise.
mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null ||
  true)
[ -n "$mirror" ] || mirror=$(awk '/^deb / { print $2; exit }' /etc/apt/sources.list 2>/dev/null ||
  true)
in_root() {
  chroot "$1" /usr/bin/env -i HOME=/root TERM=dumb DEBIAN_FRONTEND=noninteractive \
    PATH=/usr/sbin:/usr/bin:/sbin:/bin bash -c "$2"
}
mounted=()
unmount_all() {
  for at in "${mounted[@]}"; do umount -l "$at" 2>/dev/null || true; done
}
trap unmount_all EXIT

for suite in "${suites[@]}"; do
  root=$here/build/roots/$suite
  echo "== $suite (at $SECONDS s)"
  if [ ! -x "$root/usr/bin/apt-get" ]; then
    rm -rf "$root"
    debootstrap --variant=minbase "$suite" "$root" ${mirror:+"$mirror"} >/dev/null
    # sid's package index may be older than its validity window on a mirror snapshot.
    echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/99no-valid-until"
  fi
  cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
  for fs in proc sys dev; do
    mountpoint -q "$root/$fs" || mount --rbind "/$fs" "$root/$fs"
    mounted+=("$root/$fs")
  done
  if [ ! -x "$root/usr/bin/ffmpeg" ]; then
    in_root "$root" "apt-get update -qq && apt-get install -y -qq ffmpeg >/dev/null"
  fi
  in_root "$root" "ffmpeg -version | head -n 1"
  # The same paths inside as here: the test programs name the program and
  # README by them.
  mkdir -p "$root$here/build"
  rm -rf "$root$here/build/static"
  cp -r build/static "$root$here/build/static"
  cp README.md "$root$here/README.md"
  # The recordings in two halves side by side (most of their time is
  # FFmpeg's own start), then the rest.
  in_root "$root" "cd '$here/build/static/tests' &&
    recordings() { GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=\$1 ./recordings_tests --gtest_brief=1 \
      --gtest_filter='-*FlaglessRename*' >recordings-\$1.log 2>&1; }
    recordings 0 & first=\$!
    recordings 1; second=\$?
    wait \$first; first=\$?
    cat recordings-0.log recordings-1.log
    [ \$first = 0 ] && [ \$second = 0 ] &&
    ./end_to_end_tests --gtest_brief=1 && ./stress_tests --gtest_brief=1"
done
echo "== done (at $SECONDS s)"
