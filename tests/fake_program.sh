#!/bin/bash
# The stand-in ffmpeg and ffprobe of tests/fake_ffmpeg_test.cpp.
# One script serves as both programs. Its role comes from the exact shape of
# its command line: scan, merged-scan, times (of the recording),
# keyframes (of the first picture track; keyframes-N of track N), idr
# (the H.264 IDR pass; idr-N), join, or a cut, whose role
# is the part it was handed (part_N.mp4). Any other call is refused with
# exit status 99 and recorded as "unknown". Files named after the role
# steer it: before.ROLE (run by bash before anything), fail.ROLE (its text
# to stderr, exit 1), kill.ROLE (dies by SIGKILL), nofile.ROLE (writes
# nothing, exit 0), noindex.ROLE, headeronly.ROLE and short.ROLE (a part
# without its index, without media data, or half as long; otherwise a part
# is the smallest whole MP4, with a track of each kind times.json lists, or
# of the kinds kinds.ROLE lists), then.ROLE (run by bash after writing, in
# the work folder), hang.ROLE (waits for a file "release" or to be
# stopped). The join writes such an MP4 as long as its listed parts
# together (half as long for short.join, one and a half for long.join; no
# index for noindex.join), behind a box that says "fake join". Answers:
# scan.report and merged-scan.report (to /dev/fd/1022), scan.err (to
# stderr), times.json, keyframes.csv (keyframes-N.csv), idr.txt (idr-N.txt).
# What a run reads as the recording (/dev/fd/1021) is copied to read.ROLE.
name=$(basename "$0")
last="${@: -1}"
report=@SILENCE_REPORT_FILTER@
recording="-protocol_whitelist file -format_whitelist mov,matroska,mpegts,avi -i /dev/fd/1021"
case "$name $*" in
  "ffmpeg $recording -af $report -f null -") role=scan ;;
  "ffmpeg $recording -vn -filter_complex "*"amerge=inputs="*",$report -f null -") role=merged-scan ;;
  "ffprobe -v error -print_format json -show_program_version -show_format -show_streams $recording") role=times ;;
  "ffprobe -v error -select_streams V:"*" -skip_frame nokey -show_entries packet=pts_time,dts_time,flags:frame=pts_time,pkt_pts_time,pict_type -of csv $recording")
    role=keyframes${4#V:0}; role=${role/V:/-} ;;
  "ffmpeg -discard nokey $recording -map 0:V:"*" -c copy -copyts -bsf:v filter_units=pass_types=5 -f framecrc -")
    role=idr${10#0:V:0}; role=${role/0:V:/-} ;;
  "ffmpeg -y $recording -ss "*" -to "*" -map "*" -map "*" -c copy -avoid_negative_ts make_zero -strict experimental -f mp4 /dev/fd/1022" | \
  "ffmpeg -y $recording -to "*" -map "*" -map "*" -c copy -strict experimental -f mp4 /dev/fd/1022")
    role=$(basename "$(readlink /proc/$$/fd/1022)") ;;
  "ffmpeg -y -copyts -f concat -safe 0 -i list.txt $recording -map "*" -map "*" -map_metadata 1 -map_chapters -1 -c copy -strict experimental -f mp4 /dev/fd/1022")
    role=join ;;
  *) role=unknown ;;
esac
{ printf '%s\x1f%s' "$role" "$name"; printf '\x1f%s' "$@"; printf '\n'; } >> "$FAKE_DIR/runs"
if [ "$role" = unknown ]; then echo "stand-in $name: no such call: $*" >&2; exit 99; fi
readlink /proc/$$/fd/0 >> "$FAKE_DIR/stdin"
if [ -e /dev/fd/1021 ]; then cat /dev/fd/1021 > "$FAKE_DIR/read.$role"; fi
while read -r key value; do
  case $key in SigBlk:|SigIgn:) printf '%s %s\n' "$key" "$value" >> "$FAKE_DIR/signals" ;; esac
done < /proc/$$/status
if [ -f "$FAKE_DIR/before.$role" ]; then bash "$FAKE_DIR/before.$role"; fi
if [ -f "$FAKE_DIR/fail.$role" ]; then cat "$FAKE_DIR/fail.$role" >&2; exit 1; fi
if [ -f "$FAKE_DIR/kill.$role" ]; then kill -9 $$; fi
if [ -f "$FAKE_DIR/nofile.$role" ]; then exit 0; fi
be32() { printf "\\x%02x\\x%02x\\x%02x\\x%02x" $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) $(($1 >> 8 & 255)) $(($1 & 255)); }
# An MP4 index: a movie of $1 milliseconds with a track of each kind after
# it, each holding a sample a millisecond, shown from 0.
index() {
  local ms=$1 head; head="\0\0\0\0\0\0\0\0\0\0\0\0$(be32 1000)$(be32 "$1")"; shift
  printf "$(be32 $((36 + 124 * $#)))moov\0\0\0\x1cmvhd$head"
  for kind in "$@"; do
    printf "\0\0\0\x7ctrak\0\0\0\x74mdia\0\0\0\x1cmdhd$head\0\0\0\x14hdlr\0\0\0\0\0\0\0\0$kind"
    printf "\0\0\0\x3cminf\0\0\0\x34stbl\0\0\0\x14stsz\0\0\0\0\0\0\0\x01$(be32 "$ms")"
    printf "\0\0\0\x18stts\0\0\0\0\0\0\0\x01$(be32 "$ms")\0\0\0\x01"
  done
}
kinds() {
  if [ -f "$FAKE_DIR/kinds.$role" ]; then cat "$FAKE_DIR/kinds.$role"; return; fi
  grep -o '"codec_type": "[a-z]*"' "$FAKE_DIR/times.json" | sed 's/.*"video"/vide/; s/.*"audio"/soun/'
}
case $role in
  scan) cat "$FAKE_DIR/scan.err" >&2 2>/dev/null; cat "$FAKE_DIR/scan.report" >&1022 ;;
  merged-scan) cat "$FAKE_DIR/merged-scan.report" >&1022 ;;
  times) cat "$FAKE_DIR/times.json" ;;
  keyframes*) cat "$FAKE_DIR/$role.csv" 2>/dev/null ;;
  idr*) cat "$FAKE_DIR/$role.txt" 2>/dev/null ;;
  join)
    cp list.txt "$FAKE_DIR/list_at_join"
    basename "$(readlink /proc/$$/fd/1022)" > "$FAKE_DIR/joined_into"
    ms=0
    for part in $(sed -n "s/^file '\\(.*\\)'$/\\1/p" list.txt); do
      ms=$((ms + $(od -An -tu4 --endian=big -j48 -N4 "$part")))
    done
    if [ -f "$FAKE_DIR/short.join" ]; then ms=$((ms / 2)); fi
    if [ -f "$FAKE_DIR/long.join" ]; then ms=$((ms * 3 / 2)); fi
    if [ -f "$FAKE_DIR/noindex.join" ]; then
      printf '\0\0\0\x11free''fake join\0\0\0\x0cmdatfake' > "$last"
    else
      { printf '\0\0\0\x11free''fake join'; index "$ms" $(kinds); printf '\0\0\0\x0cmdatfake'; } > "$last"
    fi ;;
  *)
    if [ -f "$FAKE_DIR/noindex.$role" ]; then  # the media data, no index: a trailer not written
      printf '\0\0\0\x0cmdatfake' > "$last"
    else
      # The smallest whole MP4 part: an index whose movie header gives the cut's
      # length in milliseconds (half of it for short.ROLE), and some media data.
      # A cut without -ss starts at the recording's start, 0.
      from=0
      while [ $# -gt 0 ] && [ "$1" != -to ]; do
        if [ "$1" = -ss ]; then from=$2; fi
        shift
      done
      ms=$(awk "BEGIN { printf \"%d\", ($2 - $from) * 1000 + 0.5 }")
      if [ -f "$FAKE_DIR/short.$role" ]; then ms=$((ms / 2)); fi
      media='\0\0\0\x0cmdatfake'
      if [ -f "$FAKE_DIR/headeronly.$role" ]; then media='\0\0\0\x08mdat'; fi
      # Opened, as ffmpeg's are, by a file type box.
      { printf '\0\0\0\x10ftypisom\0\0\0\0'; index "$ms" $(kinds); printf "$media"; } > "$last"
    fi ;;
esac
if [ -f "$FAKE_DIR/then.$role" ]; then bash "$FAKE_DIR/then.$role"; fi
if [ -f "$FAKE_DIR/hang.$role" ]; then
  echo $$ > "$FAKE_DIR/started.tmp" && mv "$FAKE_DIR/started.tmp" "$FAKE_DIR/started"
  while [ ! -f "$FAKE_DIR/release" ]; do sleep 0.05; done
fi
exit 0
