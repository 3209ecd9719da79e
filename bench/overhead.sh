#!/usr/bin/env bash
# bench/overhead.sh DESILENCE FOLDER [ROUNDS] [SECONDS]
# Whole-run overhead: desilence on a 720p recording (SECONDS long, 600 by
# default) against a plain shell script that replays the same FFmpeg command
# lines. The command lines are logged once through a wrapper; the timed
# desilence runs use the real programs. ROUNDS (5 by default) alternating
# runs of each; prints the medians, their ratio, and the median of the
# ratios of the runs side by side (less swayed by a slow stretch of the
# machine).
set -euo pipefail
desilence=$1 folder=$2 rounds=${3:-5} seconds=${4:-600}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$folder/work-$seconds" && cd "$folder"
[ -f "talk-$seconds.mp4" ] ||
  "$here/make_recording.sh" "talk-$seconds.mp4" "$seconds" 1280x720 30 60 7 1.6
cd "work-$seconds"
ln -f "../talk-$seconds.mp4" talk.mp4

real_dir=$(dirname "$(command -v ffmpeg)")
# Only the recording: a leftover output would be picked up as the input.
find . -mindepth 1 ! -name talk.mp4 -delete
BENCH_LOG=$PWD/commands.log BENCH_REAL_DIR=$real_dir PATH="$here/wrap:$PATH" "$desilence" >/dev/null
rm -f talk_r.mp4

# The replay: the same runs, with the same redirections (descriptor 1021:
# the recording; 1022: the scan's report, each part, the joined file; the
# IDR pass's list on standard output), and
# the clean-up.
{
  echo 'set -e'
  part=0
  while IFS= read -r line; do
    case "$line" in
      *silencedetect*)
        echo "$line </dev/null 2>/tmp/desilence-bench-scan.txt 1021<talk.mp4 1022>/tmp/desilence-bench-report.txt" ;;
      ffprobe*) echo "$line </dev/null >/tmp/desilence-bench-probe.txt 1021<talk.mp4" ;;
      *framecrc*)  # the H.264 IDR pass: its list on standard output, read line by line
        echo "$line </dev/null >/tmp/desilence-bench-idr.txt 2>/dev/null 1021<talk.mp4" ;;
      *concat*)
        printf 'cat > list.txt <<"LIST"\n%s\nLIST\n' "$(cat commands.log.list)"
        echo "$line </dev/null >/dev/null 2>/tmp/desilence-bench-join.txt 1021<talk.mp4 1022>.talk_r.mp4" ;;
      *)
        echo "$line </dev/null >/dev/null 2>/tmp/desilence-bench-cut.txt 1021<talk.mp4 1022>part_$part.mp4"
        part=$((part + 1)) ;;
    esac
  done < commands.log
  echo 'mv .talk_r.mp4 talk_r.mp4 && rm -f part_*.mp4 list.txt'
} > replay.sh

now() { date +%s.%N; }
desilence_times=() replay_times=() ratios=()
for ((round = 0; round < rounds; round++)); do
  rm -f talk_r.mp4
  start=$(now); "$desilence" >/dev/null; d=$(echo "$(now) - $start" | bc)
  rm -f talk_r.mp4
  start=$(now); bash replay.sh; r=$(echo "$(now) - $start" | bc)
  desilence_times+=("$d") replay_times+=("$r") ratios+=("$(echo "$d / $r" | bc -l)")
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$(($# / 2 + 1))p"; }
d=$(median "${desilence_times[@]}") r=$(median "${replay_times[@]}")
echo "runs logged: $(wc -l < commands.log) (cuts: $(grep -c -- ' -ss ' commands.log))"
echo "desilence runs (s): ${desilence_times[*]}"
echo "replay runs (s):    ${replay_times[*]}"
printf 'median desilence %.2f s, median replay %.2f s, ratio %.4f\n' "$d" "$r" "$(echo "$d / $r" | bc -l)"
printf 'median of the ratios side by side: %.4f\n' "$(median "${ratios[@]}")"
