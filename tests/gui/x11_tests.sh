#!/usr/bin/env bash
# Runs the window tests of TESTS on a virtual X server, on Qt's X11 platform.
set -u
tests=$1
. "$(dirname "$0")/xvfb_session.sh"
QT_QPA_PLATFORM=xcb xvfb-run -a -e "$work/xvfb.log" timeout 50 "$tests"
status=$?
[ "$status" -eq 0 ] || cat "$work/xvfb.log" >&2
exit "$status"
