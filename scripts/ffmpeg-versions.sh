#!/usr/bin/env bash
# Runs the tests that use the real FFmpeg (the recordings table, the
# hostile surroundings, end to end, the long run) against the FFmpeg of
# other Debian releases, each in a root of its own:
#
#   scripts/ffmpeg-versions.sh [SUITE ...]    (default: bullseye trixie sid)
#
# bullseye is Debian 11 (FFmpeg 4.3), trixie Debian 13 (FFmpeg 7.1), sid
# Debian unstable (FFmpeg 9.x). A
# root is made with debootstrap under build/roots/SUITE on first use, with
# that release's FFmpeg, and kept for the next run. The program and the
# test programs are built once here, linked statically (build/static), and
# run in every root at the same path, so each release's FFmpeg meets the
# same files. Tests that preload a library into desilence (which a static
# program does not take) run with scripts/test.sh only.
#
# Then each release shortens the same sample recordings, one of each kind
# of picture and sound, made once here: every result must hold the very
# packets this machine's FFmpeg gives (their data; the times may differ by
# FFmpeg's own rounding).
set -euo pipefail
cd "$(dirname "$0")/.."
suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=(bullseye trixie sid)

scripts/install-deps.sh debootstrap g++ make cmake ffmpeg nlohmann-json3-dev libgtest-dev
here=$PWD
cmake -S . -B build/static -DCMAKE_BUILD_TYPE=Release -DDESILENCE_STATIC=ON >/dev/null
cmake --build build/static -j"$(nproc)" \
  --target desilence recordings_tests end_to_end_tests stress_tests >/dev/null

# The samples: 8 s of a test picture and a rising tone, quiet from 3 to
# 5.5 s; each name says its picture and sound.
samples=$here/build/static/samples
rm -rf "$samples"
mkdir -p "$samples"
sample() {
  local name=$1 seconds=8 rate=$2
  shift 2
  mkdir "$samples/$name"
  ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=160x120:rate=25:duration=$seconds" \
    -f lavfi -i "aevalsrc=exprs='if(between(t,3,5.5),0,0.3*sin(2*PI*(300+40*t)*t))':s=$rate:d=$seconds" \
    "$@" -strict experimental "$samples/$name/talk.mp4"
}
sample h264-bframes-aac 44100 -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p -c:a aac
sample hevc-aac 48000 -c:v libx265 -x265-params log-level=none -g 25 -pix_fmt yuv420p -c:a aac
sample vp9-opus 48000 -c:v libvpx-vp9 -deadline realtime -g 25 -c:a libopus
sample av1-opus 48000 -c:v libaom-av1 -cpu-used 8 -g 25 -c:a libopus
sample h264-ac3 48000 -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p -c:a ac3
sample speech-8khz 8000 -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p -c:a aac
sample mp3-only 44100 -map 1 -c:a libmp3lame
sample xvid-closed-gop-aac 44100 -c:v libxvid -bf 2 -flags +cgop -c:a aac
sample two-sound-tracks 48000 -map 0 -map 1 -map 1 -c:v libx264 -preset veryfast -g 25 \
  -pix_fmt yuv420p -c:a:0 aac -c:a:1 ac3
# The packets of each sample's result, track by track in each track's
# order: the track and the MD5 of the packet's data, a line each. (How the
# tracks interleave may differ where FFmpeg 9 moves picture times by a
# fraction of a millisecond; side data, which FFmpeg 4 lists otherwise, is
# left out.)
packets_of_results() {
  for folder in "$1"/*/; do
    (cd "$folder" && rm -f talk_r.mp4 && "$2" >/dev/null 2>&1 &&
      ffprobe -v error -show_data_hash MD5 -show_entries packet=stream_index,data_hash \
        -of flat talk_r.mp4 >all-packets &&
      sed -n -E 's/^packets\.packet\.[0-9]+\.(stream_index|data_hash)=//p' all-packets |
      paste -d ' ' - - | sort -s -n -k1,1 >packets) ||
      echo "no result" >"$folder/packets"
  done
}
packets_of_results "$samples" "$here/build/static/desilence"
if grep -l "no result" "$samples"/*/packets >&2; then
  echo "desilence made no result of the samples above with this machine's FFmpeg" >&2
  exit 1
fi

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
  in_root "$root" "$(declare -f packets_of_results); packets_of_results '$samples' '$here/build/static/desilence'"
  for folder in "$samples"/*/; do
    kind=$(basename "$folder")
    if ! cmp -s "$folder/packets" "$root$folder/packets"; then
      echo "$suite: the result of the sample $kind holds other packets than with this machine's FFmpeg" >&2
      diff "$folder/packets" "$root$folder/packets" | head -n 5 >&2
      exit 1
    fi
  done
  echo "$suite: the results of $(ls "$samples" | wc -l) samples hold the same packets"
done
echo "== done (at $SECONDS s)"
