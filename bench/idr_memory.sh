#!/usr/bin/env bash
# bench/idr_memory.sh DESILENCE FOLDER [1080p|intra]
# desilence's own peak memory (VmHWM of its process alone) and wall time on an
# hour of H.264 whose key packets are many: 1080p at 30 fps with a keyframe a
# second (3 600 key pictures), or all-intra 640x360 at 25 fps (90 000). The
# hour is a 10 s clip (x264 ultrafast at a low quality, so the bench stays
# quick and small) stream-copied 360 times; it has a 1.5 s pause every 10 s.
set -euo pipefail
desilence=$1 folder=$2 kind=${3:-1080p}
# shellcheck source=bench/peak_memory.sh
. "$(cd "$(dirname "$0")" && pwd)/peak_memory.sh"
mkdir -p "$folder"
cd "$folder"
case $kind in
  1080p) picture="testsrc2=size=1920x1080:rate=30:duration=10" keys=(-g 30) ;;
  intra) picture="testsrc2=size=640x360:rate=25:duration=10" keys=(-g 1) ;;
  *) echo "kind: 1080p or intra" >&2; exit 2 ;;
esac
if [ ! -f "hour-$kind.mp4" ]; then
  ffmpeg -v error -y -f lavfi -i "$picture" -f lavfi \
    -i "aevalsrc=exprs='if(between(t,6,7.5),0,0.3*sin(2*PI*440*t))':s=48000:d=10" \
    -c:v libx264 -preset ultrafast "${keys[@]}" -crf 45 -pix_fmt yuv420p -c:a aac -b:a 64k \
    "clip-$kind.mp4"
  ffmpeg -v error -y -stream_loop 359 -i "clip-$kind.mp4" -c copy "hour-$kind.mp4"
fi
key_bytes=$(ffprobe -v error -select_streams v -show_entries packet=size,flags -of csv \
  "hour-$kind.mp4" | awk -F, '$3 ~ /K/ { bytes += $2; count++ } END { print count, bytes }')
rm -rf work && mkdir work && ln "hour-$kind.mp4" work/talk.mp4
cd work
start=$(date +%s.%N)
"$desilence" >/dev/null &
wait_measuring_peak $!
peak=$peak_kb
end=$(date +%s.%N)
read -r keys_count keys_total <<<"$key_bytes"
echo "hour of $kind: $keys_count key packets, $((keys_total / 1000000)) MB of them"
echo "desilence peak resident memory: $((peak / 1024)) MB ($peak kB); wall $(echo "$end - $start" | bc) s"
