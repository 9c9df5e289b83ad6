#!/usr/bin/env bash
# Runs SHOTS FOLDER SAMPLE on a 1600 x 1200 virtual X server under the openbox
# window manager (gui_desktop_shots: the menus, the preview and the legend
# panel as a user sees them). It passes when the program succeeded and wrote
# nothing on stderr but the window manager's own remarks.
set -u
shots=$1
folder=$2
sample=$3
. "$(dirname "$0")/xvfb_session.sh"
command -v openbox >/dev/null || { echo "openbox is missing (Debian package openbox)" >&2; exit 1; }
rm -rf "$folder"
cat >"$work/session" <<SESSION
openbox >"$work/openbox.log" 2>&1 &
sleep 1
timeout 60 "$shots" "$folder" "$sample" 2>"$work/stderr"
SESSION
xvfb-run -a -s "-screen 0 1600x1200x24" -e "$work/xvfb.log" bash "$work/session"
status=$?
if [ "$status" -ne 0 ] || [ -s "$work/stderr" ]; then
    echo "the screenshots failed (exit $status):" >&2
    cat "$work/stderr" "$work/xvfb.log" >&2
    exit 1
fi
