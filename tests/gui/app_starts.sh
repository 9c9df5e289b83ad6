#!/usr/bin/env bash
# Starts the program under a virtual X server for 5 seconds. It passes when the
# program was still running when the time ran out and printed nothing on stderr.
set -u
app=$1
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (Debian package xvfb)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Qt warns on stderr when the runtime folder is missing; give it a private one.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The program keeps its settings here, not in the user's.
export XDG_CONFIG_HOME="$work/config"
unset QT_QPA_PLATFORM
# The time limit runs inside the X session, so the server goes down with it.
xvfb-run -a -e "$work/xvfb.log" timeout 5 "$app" 2>"$work/stderr" >"$work/stdout"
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
