#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what lands there: every file
# in its place and nothing else, the desktop entry and the AppStream metadata
# as their validators see them, the icons' sizes, and a manual page that man
# renders without a warning.
#   check_install.sh BUILD_DIR VERSION with-app|cli-only
set -u
build=$1 version=$2 kind=$3
for tool in desktop-file-validate appstreamcli man groff; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (see TEST_PACKAGES in scripts/deps.sh)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

log=$(cmake --install "$build" --prefix "$prefix" 2>&1) || { echo "$log" >&2; exit 1; }

programs=(densimap-cli)
libdir=$(cd "$build" && ls -d lib*/densimap lib/*/densimap 2>/dev/null | head -1)
expected=(bin/densimap-cli share/man/man1/densimap-cli.1 "$libdir/libdensimap-core.so" "$libdir/densimap-gdal.so")
if [ "$kind" = with-app ]; then
    programs+=(densimap)
    id=io.github.densimap.Densimap
    expected+=(bin/densimap share/applications/$id.desktop share/metainfo/$id.metainfo.xml
               share/icons/hicolor/scalable/apps/$id.svg)
    icon_sizes=(16 32 48 64 128 256)
    for s in "${icon_sizes[@]}"; do expected+=("share/icons/hicolor/${s}x${s}/apps/$id.png"); done
fi
# The Python package and the QGIS plugin, when they are built: every file of
# their build-tree copies, in the interpreter's package folder and in QGIS's
# system plugins under the prefix.
if [ -d "$build/python/densimap" ]; then
    site=$(cd "$prefix" && ls -d lib/python3*/*-packages/densimap 2>/dev/null | head -1)
    [ -n "$site" ] || fail "the Python package is not installed under lib/python3*/"
    while IFS= read -r f; do expected+=("${site:-lib/python3/dist-packages/densimap}/$f"); done \
        < <(cd "$build/python/densimap" && find . -maxdepth 1 -type f | sed 's|^\./||')
fi
if [ -d "$build/qgis/densimap_provider" ]; then
    while IFS= read -r f; do expected+=("share/qgis/python/plugins/densimap_provider/$f"); done \
        < <(cd "$build/qgis/densimap_provider" && find . -maxdepth 1 -type f | sed 's|^\./||')
fi
want=$(printf '%s\n' "${expected[@]}" | sort)
got=$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
[ "$want" = "$got" ] || fail "installed files differ from the expected ones:
$(diff <(echo "$want") <(echo "$got"))"

for program in "${programs[@]}"; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
done
out=$("$prefix/bin/densimap-cli" --version 2>&1)
[ "$out" = "densimap-cli $version" ] || fail "the installed densimap-cli says '$out' for --version"
# The installed program finds its GDAL module: it writes a GeoTIFF and reads it back.
printf '\x0a\xc8\xc8\x0a' >"$work/in.raw"
printf '2\n2\n' >"$work/in.txt"
out=$(cd "$work" && "$prefix/bin/densimap-cli" density --quiet --min 100 --max 255 --square 1 in.raw out.tif 2>&1 &&
      "$prefix/bin/densimap-cli" info out.tif 2>&1) || fail "the installed densimap-cli cannot write and read a GeoTIFF: $out"

# Every run path, installed and in the build tree, names only folders relative
# to the object itself: an empty entry is the current folder, where anyone's
# library could be waiting.
while IFS= read -r f; do
    runpath=$(readelf -d "$f" 2>/dev/null | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
    [ -n "$runpath" ] || continue
    IFS=: read -r -a entries <<<"$runpath"
    [ "${runpath: -1}" = ":" ] && entries+=("")
    for e in "${entries[@]}"; do
        case "$e" in
            '$ORIGIN' | '$ORIGIN/'*) ;;
            *) fail "${f#"$work/"} has the run path entry '$e' in '$runpath'" ;;
        esac
    done
done < <(find "$prefix" "$build/bin" "$build/$libdir" "$build/tests" -type f \( -perm -u+x -o -name '*.so' \))

page=$prefix/share/man/man1/densimap-cli.1
if [ -f "$page" ]; then
    err=$(groff -z -man -ww "$page" 2>&1)
    [ -z "$err" ] || fail "groff warns about the manual page: $err"
    text=$(MANWIDTH=80 man --warnings -l "$page" 2>"$work/man.err")
    [ -s "$work/man.err" ] && fail "man warns about the manual page: $(cat "$work/man.err")"
    # The page carries the subcommands' own help, not just their names.
    for word in "densimap-cli $version" "--version" "COMMANDS" "densimap-cli density [OPTIONS] INPUT OUTPUT" \
                "--circle RADIUS" "densimap-cli disk [OPTIONS] RADIUS" "EXAMPLES"; do
        grep -qF -- "$word" <<<"$text" || fail "the rendered manual page lacks '$word'"
    done
fi

if [ "$kind" = with-app ]; then
    entry=$prefix/share/applications/$id.desktop
    out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
    grep -E '(error|warning):' <<<"$out" && fail "desktop-file-validate warns"
    # Exec names an installed program and takes the files a file manager opens with
    # it, of the image types named.
    for line in "Exec=densimap %F" "Icon=$id" "Categories=Graphics;Science;" "Type=Application" \
        "MimeType=image/tiff;image/png;image/bmp;image/x-portable-graymap;image/x-portable-anymap;image/jpeg;image/gif;image/jp2;"; do
        grep -qxF "$line" "$entry" || fail "the desktop entry lacks the line $line"
    done

    # validate-tree also checks that the launchable desktop entry is installed;
    # the metadata must pass without a warning or a remark.
    out=$(appstreamcli validate-tree --no-net "$prefix" 2>&1) || fail "appstreamcli validate-tree: $out"
    grep -E '^[EWI]:' <<<"$out" && fail "appstreamcli validate-tree remarks: $out"

    for s in "${icon_sizes[@]}"; do
        png=$prefix/share/icons/hicolor/${s}x${s}/apps/$id.png
        # Width and height: the big-endian words at bytes 16 and 20 of a PNG.
        size=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}')
        [ "$size" = "${s}x${s}" ] || fail "the ${s}x${s} icon is $size"
    done
fi

[ "$failures" -eq 0 ] || exit 1
echo "installed and checked: ${#expected[@]} files"
