#!/usr/bin/env bash
# Starts the program under a virtual X server for 5 seconds, with the files
# given after it on its command line. It passes when the program was still
# running when the time ran out and printed nothing on stderr.
set -u
app=$1
shift
. "$(dirname "$0")/xvfb_session.sh"
# The time limit runs inside the X session, so the server goes down with it.
xvfb-run -a -e "$work/xvfb.log" timeout 5 "$app" "$@" 2>"$work/stderr" >"$work/stdout"
status=$?
if [ "$status" -ne 124 ]; then
    echo "expected the program to be running after 5 s (exit 124), got exit $status" >&2
    cat "$work/stderr" "$work/xvfb.log" >&2
    exit 1
fi
if [ -s "$work/stderr" ]; then
    echo "the program wrote on stderr:" >&2
    cat "$work/stderr" >&2
    exit 1
fi
echo "running after 5 s, nothing on stderr"
