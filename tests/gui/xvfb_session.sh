# Sourced by the scripts that start a program under a virtual X server: a
# private folder for the run ($work, removed at exit) holding the runtime and
# settings folders, so that nothing of the user's is read or written.
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (Debian package xvfb)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Qt warns on stderr when the runtime folder is missing; give it a private one.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The program keeps its settings here, not in the user's.
export XDG_CONFIG_HOME="$work/config"
unset QT_QPA_PLATFORM
