#!/usr/bin/env bash
# Draws resources/info.bmp, the picture of the information boxes, with the
# program's own engine: the forest density (gray values 62..100, disk of radius
# 8) of a 394 x 307 part of the landscape sample, coloured by the batch tool
# with "Colored Palette 1" and smoothing, as an 8-bit bitmap with 256 colours.
#   resources/make_info_picture.sh [DENSIMAP_CLI]   (default build/densimap-cli)
# Needs ImageMagick (Debian package imagemagick) to cut the part out.
set -euo pipefail
cd "$(dirname "$0")/.."
cli=${1:-build/densimap-cli}
[ -x "$cli" ] || { echo "$cli is missing: build the project first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The sample is 600 columns x 400 lines; the part starts at column 40, line 60.
/usr/bin/convert -size 600x400 -depth 8 gray:samples/scan.raw -crop 394x307+40+60 +repage -depth 8 \
    "gray:$work/part.raw"
printf '307\n394\n' >"$work/part.txt"
"$cli" density "$work/part.raw" resources/info.bmp --min 62 --max 100 --circle 8 --palette 1 --smooth
