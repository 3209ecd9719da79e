#!/usr/bin/env bash
# Makes the Debian package from the build folder $1, unpacks it into a scratch
# folder and runs the unpacked desilence on a generated recording.
set -euo pipefail
build=$1
version=$2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >/dev/null
deb="$scratch/out/desilence_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb") was made"
dpkg-deb -f "$deb" Depends | grep -qF "ffmpeg (>= 7:4.3)" || fail "the package does not depend on ffmpeg 4.3 or later"

dpkg-deb -x "$deb" "$scratch/root"
[ -x "$scratch/root/usr/bin/desilence" ] || fail "no usr/bin/desilence in the package"
zcat "$scratch/root/usr/share/man/man1/desilence.1.gz" | grep -q "desilence $version" ||
  fail "no compressed man page of version $version in the package"
grep -q "^Upstream-Name: desilence" "$scratch/root/usr/share/doc/desilence/copyright" ||
  fail "no copyright file in the package"
# The man page sends readers to README and the documents it links to.
for doc in README.md doc/how-it-cuts.md doc/safety.md doc/ffmpeg-versions.md doc/testing.md; do
  [ -s "$scratch/root/usr/share/doc/desilence/$doc" ] || fail "no $doc in the package"
done
zcat "$scratch/root/usr/share/man/man1/desilence.1.gz" | grep -q "/usr/share/doc/desilence/README.md" ||
  fail "the man page does not say where README is"

mkdir "$scratch/work"
cd "$scratch/work"
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=160x120:rate=25:duration=8 \
  -f lavfi -i "aevalsrc=exprs='if(between(t,3,5.5),0,0.3*sin(2*PI*440*t))':s=44100:d=8" \
  -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p -c:a aac talk.mp4
out=$("$scratch/root/usr/bin/desilence")
[ "$out" = "完了: talk_r.mp4" ] || fail "unexpected output: $out"
[ "$(ls)" = "$(printf 'talk.mp4\ntalk_r.mp4')" ] || fail "left behind: $(ls | tr '\n' ' ')"
length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 talk_r.mp4)
awk -v l="$length" 'BEGIN { exit !(l > 5.5 && l < 7.0) }' || fail "output lasts $length s, not about 6 s"
echo "package test: $(basename "$deb") ok, output $length s"
