#!/usr/bin/env bash
# bench/scaling.sh DESILENCE FOLDER
# Whole runs on 10-minute recordings (320x240, a keyframe every 0.2 s) cut
# into 10, 100 and 400 pieces; prints the time of each run and per piece.
set -euo pipefail
desilence=$1 folder=$2
here=$(cd "$(dirname "$0")" && pwd)
now() { date +%s.%N; }
echo "| pieces | run (s) | per piece (s) |"
echo "|---|---|---|"
# pieces, period, pause: the last pause of each recording runs to its end.
for shape in "10 60 3" "100 6 1.5" "400 1.5 1.1"; do
  set -- $shape
  dir="$folder/$1"
  mkdir -p "$dir"
  [ -f "$dir/talk.mp4" ] || "$here/make_recording.sh" "$dir/talk.mp4" 600 320x240 25 5 "$2" "$3"
  start=$(now)
  (cd "$dir" && "$desilence" >/dev/null)
  took=$(echo "$(now) - $start" | bc)
  printf '| %s | %.1f | %.3f |\n' "$1" "$took" "$(echo "$took / $1" | bc -l)"
done
