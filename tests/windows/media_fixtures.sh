#!/usr/bin/env bash
# media_fixtures.sh <output folder>
# Makes the media files that the converter's Windows tests open through Media Foundation.
set -euo pipefail
out=$1
ff="ffmpeg -nostdin -hide_banner -loglevel error -y"
mkdir -p "$out"
# One second of 320x240 H.264 at 30 fps without B-frames (this Wine ignores the edit list that
# B-frames bring, which would shift every time stamp), with AAC sound.
$ff -f lavfi -i testsrc=size=320x240:rate=30:duration=1 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 \
  -c:v libx264 -bf 0 -pix_fmt yuv420p -c:a aac -ac 2 -shortest "$out/video.tmp.mp4"
mv "$out/video.tmp.mp4" "$out/video.mp4"
