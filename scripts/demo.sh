#!/usr/bin/env bash
# Builds desilence, makes a 30 s sample recording with pauses in a fresh
# folder, runs desilence there and prints both durations.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh g++ make cmake ffmpeg nlohmann-json3-dev
cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=Release -DDESILENCE_TESTS=OFF >/dev/null
cmake --build build/demo -j"$(nproc)" >/dev/null
binary="$PWD/build/demo/desilence"

folder=$(mktemp -d /tmp/desilence-demo-XXXXXX)
cd "$folder"
# Tone with pauses of 2 s, 0.5 s (kept: under a second), 3 s and 1.5 s.
quiet='between(t,5,7)+between(t,10,10.5)+between(t,14,17)+between(t,24,25.5)'
ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=640x360:rate=25:duration=30 \
  -f lavfi -i "aevalsrc=exprs='if($quiet,0,0.3*sin(2*PI*440*t))':s=44100:d=30" \
  -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p -c:a aac talk.mp4

"$binary"

duration() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }
echo "folder:   $folder   (remove it with: rm -r $folder)"
echo "input:    talk.mp4   $(duration talk.mp4) s"
echo "output:   talk_r.mp4 $(duration talk_r.mp4) s"
