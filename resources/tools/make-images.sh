#!/usr/bin/env bash
# Redraws the icons (resources/icons) and the progress clips (resources/clips) from
# DrawImages.cpp. The results are committed, so the build never runs this; it needs a
# C++ compiler, Qt 6 Gui and ImageMagick's convert.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
resources=$(dirname "$here")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck disable=SC2046
g++ -std=c++20 -O1 -fPIC -o "$work/DrawImages" "$here/DrawImages.cpp" $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen "$work/DrawImages" "$resources/icons" "$work/frames"

# name, frame delay in hundredths of a second (10 and 15 frames per second)
for clip in FileCopyAVI:10 WebReceiveAVI:7 WebSendAVI:7; do
  name=${clip%%:*}
  delay=${clip##*:}
  convert -delay "$delay" -loop 0 "$work/frames/$name"/*.png \
    -layers OptimizeFrame +map "$resources/clips/$name.gif"
done
