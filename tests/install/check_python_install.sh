#!/usr/bin/env bash
# The Python module installed as the README says, under the three kinds of
# prefix, and imported by Debian's interpreter from where it landed, with the
# batch tool's bytes for one job:
#   ~/.local      the user's site, found with no setting;
#   /usr/local    the dist-packages Debian's interpreter reads (staged under DESTDIR);
#   another one   lib/pythonX.Y/site-packages, put on PYTHONPATH.
#   check_python_install.sh BUILD_DIR PYTHON
set -u
build=$1 python=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$python" -c "import numpy as np; np.arange(48, dtype=np.uint8).reshape(6, 8).tofile('$work/in.raw')"
"$build/bin/densimap-cli" density --quiet --size 6x8 --min 10 --max 30 --square 1 "$work/in.raw" "$work/cli.raw" ||
    fail "the batch tool's job"
job="import densimap, numpy as np, sys
densimap.run('$work/in.raw', '$work/py.raw', size=(6, 8), min=10, max=30, square=1)
sys.exit(open('$work/py.raw', 'rb').read() != open('$work/cli.raw', 'rb').read())"

install() {  # PREFIX [ENV...]: installs the python component
    local prefix=$1
    shift
    env "$@" cmake --install "$build" --prefix "$prefix" --component python >"$work/log" 2>&1 ||
        { cat "$work/log" >&2; fail "cmake --install --prefix $prefix"; }
}

# ~/.local, as a user: no setting at all.
home=$work/home
mkdir -p "$home"
install "$home/.local" HOME="$home"
(cd "$work" && HOME="$home" PYTHONPATH= "$python" -c "$job") || fail "~/.local: not imported, or other bytes"

# /usr/local, staged: the folder must be the one the interpreter reads there.
install /usr/local DESTDIR="$work/stage"
wanted=$("$python" -c "import sysconfig; print(sysconfig.get_path('platlib'))")
[ -f "$work/stage$wanted/densimap/__init__.py" ] || fail "/usr/local: not in $wanted: $(cd "$work/stage" && find . -name __init__.py)"
(cd "$work" && PYTHONPATH="$work/stage$wanted" "$python" -c "$job") || fail "/usr/local: other bytes"

# Another prefix: lib/pythonX.Y/site-packages, on PYTHONPATH as the README says.
install "$work/opt"
site=$(cd "$work/opt" && ls -d lib/python3*/site-packages 2>/dev/null)
[ -n "$site" ] || fail "another prefix: no lib/python3*/site-packages"
(cd "$work" && PYTHONPATH="$work/opt/$site" "$python" -c "$job") || fail "another prefix: not imported, or other bytes"

[ "$failures" -eq 0 ] && echo "the Python module installs and imports under ~/.local, /usr/local and another prefix"
exit $((failures > 0))
