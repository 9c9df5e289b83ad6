#!/usr/bin/env bash
# Runs SHOTS FOLDER on a 1600 x 1200 virtual X server (gui_screenshots: every
# window and dialog; gui_hidpi_check, with QT_SCALE_FACTOR=2: the image window
# at two device pixels per pixel). It passes when the program succeeded and
# wrote nothing on stderr.
set -u
shots=$1
folder=$2
. "$(dirname "$0")/xvfb_session.sh"
rm -rf "$folder"
xvfb-run -a -s "-screen 0 1600x1200x24" -e "$work/xvfb.log" timeout 60 "$shots" "$folder" 2>"$work/stderr"
status=$?
if [ "$status" -ne 0 ] || [ -s "$work/stderr" ]; then
    echo "the screenshots failed (exit $status):" >&2
    cat "$work/stderr" "$work/xvfb.log" >&2
    exit 1
fi
