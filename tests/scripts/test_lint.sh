#!/usr/bin/env bash
# Runs scripts/lint on a small tree of its own and checks that it finds what it is there to
# find: an include that climbs out of its folder, one that reaches a layer below by a path,
# one from a layer side by side, a file off .clang-format and an identifier spelt Colour;
# and that the same tree without them passes, comments and quoted texts keeping their
# colour:  test_lint.sh SOURCE-DIR
# Exits 77 (skipped) when clang-format-19 is missing.
set -uo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 SOURCE-DIR" >&2
    exit 2
fi
source=$1
if ! command -v "${QUILLO_CLANG_FORMAT:-clang-format-19}" >/dev/null; then
    echo "clang-format-19 is missing; skipped" >&2
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A tree outside any clone, so that the lint reads every file and leaves commit subjects be.
export GIT_CEILING_DIRECTORIES=$(dirname "$work")
failed=0

# A tree of the lint, the layout rules and the given sources, each "path:line" a line of its
# own.
tree() {
    rm -rf "$work/tree"
    mkdir -p "$work/tree/scripts"
    cp "$source/scripts/lint" "$work/tree/scripts/"
    cp "$source/.clang-format" "$work/tree/"
    local path
    while [ $# -gt 0 ]; do
        path=$1
        mkdir -p "$work/tree/$(dirname "$path")"
        printf '%s\n' "$2" >>"$work/tree/$path"
        shift 2
    done
}

# Sources that keep every rule.
clean=(
    painting/bmp/BmpFormat.h '#pragma once'
    platform/base/Types.h '#pragma once'
    platform/base/Glyph.h '#pragma once'
    platform/controls/Form.cpp '#include "Types.h"'
    platform/files/PosixFile.cpp '#include "BmpFormat.h"'
    painting/Canvas.cpp '// The pen colour.'
    painting/Canvas.cpp 'const char* caption = "Colour";'
    painting/Canvas.cpp 'int penColor = 0;'
)

tree "${clean[@]}"
if ! output=$("$work/tree/scripts/lint" 2>&1); then
    echo "FAIL: a tree that keeps every rule:" >&2
    echo "$output" >&2
    failed=1
fi

# The same with one fault of each kind.
tree "${clean[@]}" \
    painting/Canvas.cpp '#include "bmp/BmpFormat.h"' \
    painting/Canvas.cpp '#include "../platform/base/Types.h"' \
    platform/files/PosixFile.cpp '#include "Glyph.h"' \
    painting/Canvas.cpp 'int ColourCount = 0;' \
    platform/controls/Form.cpp 'int  x=1;'
output=$("$work/tree/scripts/lint" 2>&1)
status=$?
if [ $status -ne 1 ]; then
    echo "FAIL: a tree with faults: exit status $status, not 1" >&2
    failed=1
fi
for expected in \
    'painting/Canvas.cpp:4: includes bmp/BmpFormat.h, from painting/bmp, which painting may not use' \
    'painting/Canvas.cpp:5: includes ../platform/base/Types.h, which climbs out of its folder' \
    'platform/files/PosixFile.cpp:2: includes Glyph.h, from platform/base, which platform/files may not use' \
    'painting/Canvas.cpp:6: an identifier spelt Colour' \
    'Files are off .clang-format'; do
    if [[ $output != *"$expected"* ]]; then
        echo "FAIL: no finding \"$expected\"" >&2
        failed=1
    fi
done
# Only those: the comment, the quoted text and the lines that keep the rules are no finding.
for unexpected in 'painting/Canvas.cpp:1:' 'painting/Canvas.cpp:2:' 'platform/controls/Form.cpp:1:'; do
    if [[ $output == *"$unexpected "* ]]; then
        echo "FAIL: a finding on a line that keeps the rules ($unexpected)" >&2
        failed=1
    fi
done
[ $failed -eq 0 ] || echo "$output" >&2
exit $failed
