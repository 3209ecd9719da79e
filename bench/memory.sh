#!/usr/bin/env bash
# bench/memory.sh DESILENCE FOLDER [EVERY]
# desilence's own peak memory (VmHWM of its process alone) while it reads the
# keyframe report of a 4-hour 60 fps recording: 864 000 packets, a keyframe
# every EVERY packets (60, a second, by default; 1 is all-intra). A wrapper
# answers the keyframe probe with that report (as ffprobe writes it, with the
# pictures of the key packets); every other run goes to the real programs,
# on a small real recording.
set -euo pipefail
desilence=$1 folder=$2 every=${3:-60}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/peak_memory.sh
. "$here/peak_memory.sh"
mkdir -p "$folder/bin" "$folder/work"
cd "$folder"
real=$(command -v ffprobe)
cat > bin/ffprobe <<WRAPPER
#!/usr/bin/env bash
case " \$* " in
  *" -skip_frame "*)
    awk 'BEGIN { for (i = 0; i < 864000; i++) {
      t = i / 60; printf "packet,%.6f,%.6f,%s\n", t + 2 / 60, t, (i % $every ? "__" : "K_")
      if (i % $every == 0) printf "frame,%.6f,I\n", t + 2 / 60 } }' ;;
  *) exec "$real" "\$@" ;;
esac
WRAPPER
chmod +x bin/ffprobe
cd work
find . -mindepth 1 ! -name talk.mp4 -delete
[ -f talk.mp4 ] || "$here/make_recording.sh" talk.mp4 20 160x120 25 25 7 2
report_bytes=$("$folder/bin/ffprobe" -skip_frame nokey | wc -c)
PATH="$folder/bin:$PATH" "$desilence" >/dev/null &
wait_measuring_peak $!
peak=$peak_kb
echo "keyframe report: $((report_bytes / 1000000)) MB, 864000 packets, $((864000 / every)) of them key"
echo "desilence peak resident memory: $((peak / 1024)) MB ($peak kB)"
