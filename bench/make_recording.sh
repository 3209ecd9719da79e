#!/usr/bin/env bash
# make_recording.sh FILE SECONDS SIZE FPS KEYFRAME_INTERVAL PERIOD PAUSE
# An H.264/AAC recording of testsrc2 video and a tone that falls silent for
# the last PAUSE seconds of every PERIOD seconds.
set -euo pipefail
file=$1 seconds=$2 size=$3 fps=$4 gop=$5 period=$6 pause=$7
ffmpeg -nostdin -v error -y \
  -f lavfi -i "testsrc2=size=$size:rate=$fps:duration=$seconds" \
  -f lavfi -i "aevalsrc=exprs='if(gte(mod(t,$period),$period-$pause),0,0.3*sin(2*PI*440*t))':s=44100:d=$seconds" \
  -c:v libx264 -preset ultrafast -g "$gop" -pix_fmt yuv420p -c:a aac -b:a 96k "$file"
