#!/usr/bin/env bash
# No function outside the density engines (density/) and the tests is longer
# than 100 lines, as pmccabe counts them.
#   check_function_lengths.sh SOURCE_DIR
set -u
cd "$1" || exit 1
command -v pmccabe >/dev/null || { echo "pmccabe is missing (see TEST_PACKAGES in scripts/deps.sh)" >&2; exit 1; }
long=$(git ls-files '*.cpp' | grep -v -E '^(tests|density|fuzz)/' | xargs pmccabe 2>/dev/null |
       awk '$5 > 100 { print $5 " lines: " $6 " " $7 }' | sort -rn)
if [ -n "$long" ]; then
    echo "functions longer than 100 lines:"
    echo "$long"
    exit 1
fi
echo "no function outside the engines is longer than 100 lines"
