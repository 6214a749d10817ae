#!/usr/bin/env bash
# Media for the Windows tests of the converter, made with ffmpeg on the build machine before the
# tests run (nothing of it is committed). Usage: media_fixtures.sh <output folder>
set -eu
out=$1
mkdir -p "$out"
ff="ffmpeg -nostdin -hide_banner -loglevel error -y"
x264="-c:v libx264 -preset ultrafast -pix_fmt yuv420p"
$ff -f lavfi -i testsrc=size=320x180:rate=30:duration=2 -f lavfi -i sine=frequency=440:duration=2 \
    $x264 -c:a aac -shortest "$out/av.mp4"
# The matrix of a phone's portrait video (ffmpeg's "rotate" tag of 270 writes it).
$ff -i "$out/av.mp4" -c copy -metadata:s:v:0 rotate=270 "$out/retrato.mp4"
$ff -f lavfi -i testsrc=size=320x240:rate=25:duration=2 -f lavfi -i sine=frequency=440:duration=2 \
    -f lavfi -i sine=frequency=880:sample_rate=44100:duration=2 -map 0 -map 1 -map 2 $x264 -c:a aac \
    -metadata:s:a:0 language=por -metadata:s:a:1 language=eng "$out/duas-linguas.mkv"
$ff -f lavfi -i sine=frequency=440:duration=3 -c:a aac "$out/so-audio.m4a"
$ff -f lavfi -i sine=frequency=440:duration=3 -c:a libmp3lame "$out/tom.mp3"
$ff -f lavfi -i sine=frequency=440:duration=1.5 -c:a pcm_s16le "$out/tom.wav"
printf 'isto não é um vídeo\n' > "$out/texto.mp4"
: > "$out/vazio.mp4"
