#!/usr/bin/env bash
# Builds the package twice with `quillo package`, from two copies of this tree in two different
# folders, one after the other, under another umask, time zone and locale, with the second
# copy's files dated anew as a later checkout's are, and checks that the two .deb files are the
# same byte for byte:  test_package_reproducible.sh SOURCE-DIR
# Exits 77 (skipped) when the packaging tools are missing.
set -uo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 SOURCE-DIR" >&2
    exit 2
fi
source=$1

missing=()
for tool in cmake ninja g++ cpack tar dpkg-buildflags dpkg-parsechangelog dpkg-shlibdeps file objcopy \
            lintian hardening-check desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "SKIP: packaging tools missing (${missing[*]}); ./scripts/quillo package installs them"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The files a checkout of this tree has, as they are now: tracked and new ones, no build output.
copy_tree() {  # destination, tar's extract options
    mkdir -p "$1"
    if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git -C "$source" ls-files -z --cached --others --exclude-standard |
            while IFS= read -r -d '' name; do
                [ -e "$source/$name" ] && printf '%s\0' "$name"
            done | tar -C "$source" --null -T - -cf -
    else
        tar -C "$source" --exclude='./build*' -cf - .
    fi | tar -C "$1" "$2" -
}

build() {  # tree, umask, time zone, locale
    echo "$(date -u +%T) building in $1"
    # Nothing of the caller's: no compiler cache, no date of its own for the package.
    if ! (cd "$1" && umask "$2" &&
          env -u CMAKE_CXX_COMPILER_LAUNCHER -u SOURCE_DATE_EPOCH TZ="$3" LC_ALL="$4" \
              ./scripts/quillo package) >"$1.log" 2>&1; then
        cat "$1.log"
        echo "FAIL: quillo package failed in $1"
        exit 1
    fi
    debs=("$1"/build-package/quillopaint_*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: no single .deb in $1"; exit 1; }
}

first=$work/first/quillopaint
second=$work/another-folder/a-later-checkout
copy_tree "$first" -xf
copy_tree "$second" -xmf
build "$first" 022 UTC C.UTF-8
first_deb=${debs[0]}
build "$second" 002 Pacific/Kiritimati C
second_deb=${debs[0]}
# The package's build makes what the package holds and nothing else.
for part in tests bench fuzz tools; do
    [ ! -e "$first/build-package/$part" ] || { echo "FAIL: quillo package built $part"; exit 1; }
done

if cmp -s "$first_deb" "$second_deb"; then
    echo "$(basename "$first_deb"): both builds byte-identical ($(sha256sum <"$first_deb" | cut -c1-16)...)"
    exit 0
fi
echo "FAIL: the two builds differ"
for deb in "$first_deb" "$second_deb"; do
    echo "$deb:"
    ar tv "$deb"
done
diff <(dpkg-deb -c "$first_deb") <(dpkg-deb -c "$second_deb")
diff <(dpkg-deb -I "$first_deb") <(dpkg-deb -I "$second_deb")
dpkg-deb -R "$first_deb" "$work/one"
dpkg-deb -R "$second_deb" "$work/two"
diff -r "$work/one" "$work/two"
exit 1
