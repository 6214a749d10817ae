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
# Thumbnails and frames (also read by the Linux media suite): a minute at 10 pictures a second
# with a key frame every second; a second of 1080p stated BT.709; the raw H.264 stream of the
# first two seconds of av.mp4 (no duration, no seeking). The .bgra files are ffmpeg's own
# pictures of the same moments, scaled with its area filter, as B, G, R, A bytes; its scaler is
# told where H.264's chroma samples sit (beside the left luma sample of their pair, and on top
# once a portrait picture is turned), which it does not assume by itself.
$ff -f lavfi -i testsrc2=size=320x180:rate=10:duration=60 $x264 -g 10 "$out/minuto.mp4"
$ff -f lavfi -i testsrc2=size=1920x1080:rate=10:duration=1 $x264 -colorspace bt709 -color_primaries bt709 \
    -color_trc bt709 "$out/grande.mp4"
$ff -i "$out/av.mp4" -map 0:v -c copy -f h264 "$out/cru.h264"
bgra="-frames:v 1 -pix_fmt bgra -f rawvideo"
area="flags=area+accurate_rnd+full_chroma_int:in_h_chr_pos=0:in_v_chr_pos=128"
$ff -ss 10 -i "$out/minuto.mp4" -vf scale=213:120:$area $bgra "$out/minuto-10s-213x120.bgra"
$ff -ss 5 -i "$out/minuto.mp4" -vf scale=160:90:$area $bgra "$out/minuto-5s-160x90.bgra"
$ff -i "$out/grande.mp4" -vf scale=640:360:$area $bgra "$out/grande-640x360.bgra"
$ff -i "$out/retrato.mp4" -vf scale=180:320:flags=area+accurate_rnd+full_chroma_int:in_h_chr_pos=128:in_v_chr_pos=0 \
    $bgra "$out/retrato-180x320.bgra"
