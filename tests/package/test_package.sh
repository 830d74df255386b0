#!/usr/bin/env bash
# Builds the Debian package from a build tree and checks what it holds:
#   test_package.sh BUILD-DIR SOURCE-DIR DESKTOP-ID VERSION PACKAGE-VERSION
# its name, control fields and Depends, every file with its mode, the icons' sizes, the
# names that tie entry, metadata and icons together, the flags the program is built with,
# Debian's own checks on it, and, as root, its install, start and purge.
# Exits 77 (skipped) when the packaging tools are missing.
set -uo pipefail

if [ $# -ne 5 ]; then
    echo "usage: $0 BUILD-DIR SOURCE-DIR DESKTOP-ID VERSION PACKAGE-VERSION" >&2
    exit 2
fi
build=$1 source=$2 id=$3 version=$4 package_version=$5

missing=()
for tool in cpack dpkg-deb dpkg-shlibdeps dpkg-architecture dpkg-parsechangelog file objdump \
            lintian desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "SKIP: packaging tools missing (${missing[*]}); ./scripts/quillo package installs them"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    fail "cpack did not build the package"
    exit 1
fi
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
deb=$work/out/quillopaint_${package_version}_${arch}.deb
debs=("$work"/out/*.deb)
if [ ! -f "$deb" ] || [ ${#debs[@]} -ne 1 ]; then
    fail "expected exactly $(basename "$deb"), got: ${debs[*]##*/}"
    exit 1
fi

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quillopaint ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$package_version" ] || fail "Version is '$(field Version)', not $package_version"
# Built on a Debian release, the version names it, so that no release is offered another's build.
release=$(. /etc/os-release && [ "${ID:-}" = debian ] && echo "${VERSION_ID:-}")
if [ -n "$release" ]; then
    [ "$package_version" = "$version~deb$release" ] || fail "the version $package_version does not name Debian $release"
fi
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"

# Depends is what dpkg-shlibdeps says of the binary in the package and the ABI of the Qt it was
# built against, and every library the program loads comes from a package it names; nothing of
# the build's own tools leaks in.
tree=$work/tree
dpkg-deb -x "$deb" "$tree"
depends=$(field Depends)
echo "Depends: $depends"
mkdir -p "$work/shlibs/debian"
touch "$work/shlibs/debian/control"
computed=$(cd "$work/shlibs" && dpkg-shlibdeps -O "$tree/usr/bin/quillopaint" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
qt_owner=$(dpkg-query -S "*/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/libQt6Core.so.6" | head -n1 | cut -d: -f1)
qt_abi=$(dpkg-query -W -f='${Provides}' "$qt_owner" | grep -oE 'qt6-base-(private-)?abi \(= [^)]+\)')
[ -n "$qt_abi" ] || fail "$qt_owner provides no Qt ABI to depend on"
[ "$depends" = "$qt_abi, $computed" ] || fail "Depends is not what dpkg-shlibdeps computes and $qt_abi: '$computed'"
# One dependency a line: "name" or "name (>= version)".
dependencies=$(sed 's/, /\n/g' <<<"$depends")
depends_on() {  # name
    awk -v name="$1" '$1 == name { found = 1 } END { exit !found }' <<<"$dependencies"
}
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for lib in $(objdump -p "$tree/usr/bin/quillopaint" | awk '$1 == "NEEDED" { print $2 }'); do
    owner=$(dpkg-query -S "*/$multiarch/$lib" 2>/dev/null | head -n1 | cut -d: -f1)
    if [ -z "$owner" ]; then
        fail "no installed package holds $lib"
    elif ! depends_on "$owner"; then
        fail "$lib comes from $owner, which Depends does not name"
    fi
done
# Debian 13's Qt libraries carry the 64-bit time suffix.
for name in libqt6widgets6 libqt6gui6 libqt6core6 libc6 libstdc++6; do
    awk -v name="$name" '($1 == name || $1 == name "t64") && $2 == "(>=" { found = 1 } END { exit !found }' \
        <<<"$dependencies" || fail "Depends lacks $name with a lower bound"
done
if grep -Eq "asan|ubsan|gtest|benchmark" <<<"$depends"; then
    fail "Depends names a build tool's library"
fi
# Qt's Wayland plugin, by the name this release gives it (the build installs it).
recommends=$(field Recommends)
[ "$recommends" = qt6-wayland ] || fail "Recommends is '$recommends', not qt6-wayland"
dpkg-query -W -f='${Status}' "$recommends" 2>/dev/null | grep -q 'install ok installed' \
    || fail "no package $recommends of this release is installed to check the name by"

expected_files=(
    "-rwxr-xr-x ./usr/bin/quillopaint"
    "-rw-r--r-- ./usr/share/applications/$id.desktop"
    "-rw-r--r-- ./usr/share/doc/quillopaint/changelog.gz"
    "-rw-r--r-- ./usr/share/doc/quillopaint/copyright"
)
for size in 128 16 22 24 256 32 48 64; do
    expected_files+=("-rw-r--r-- ./usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
expected_files+=(
    "-rw-r--r-- ./usr/share/man/man1/quillopaint.1.gz"
    "-rw-r--r-- ./usr/share/metainfo/$id.metainfo.xml"
)
listing=$(dpkg-deb -c "$deb")
actual_files=$(awk '$1 !~ /^d/ { print $1, $6 }' <<<"$listing" | LC_ALL=C sort)
if [ "$actual_files" != "$(printf '%s\n' "${expected_files[@]}" | LC_ALL=C sort)" ]; then
    fail "the package's files differ from the expected ones:"
    diff <(printf '%s\n' "${expected_files[@]}" | LC_ALL=C sort) <(echo "$actual_files")
fi
if awk '$2 != "root/root" || ($1 ~ /^d/ && $1 != "drwxr-xr-x")' <<<"$listing" | grep -q .; then
    fail "entries not owned by root or directories not 0755:"
    awk '$2 != "root/root" || ($1 ~ /^d/ && $1 != "drwxr-xr-x")' <<<"$listing"
fi

# Each icon is as large as the folder it sits in says.
for png in "$tree"/usr/share/icons/hicolor/*/apps/"$id".png; do
    folder=$(basename "$(dirname "$(dirname "$png")")")
    file -b "$png" | grep -q "PNG image data, ${folder/x/ x }," || fail "${png#"$tree"} is $(file -b "$png")"
done

entry=$tree/usr/share/applications/$id.desktop
metainfo=$tree/usr/share/metainfo/$id.metainfo.xml
grep -qx "Icon=$id" "$entry" || fail "the desktop entry's Icon is not $id"
grep -qx "Exec=quillopaint" "$entry" || fail "the desktop entry does not run quillopaint"
grep -q "<id>$id</id>" "$metainfo" || fail "the metadata's id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" \
    || fail "the metadata does not launch $id.desktop"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metadata has no release $version"
grep -q '<project_license>[^@<]\+</project_license>' "$metainfo" || fail "the metadata's licence is not filled in"
zcat "$tree/usr/share/doc/quillopaint/changelog.gz" >"$work/changelog"
changelog_version=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
[ "$changelog_version" = "$package_version" ] || fail "the changelog's latest entry is $changelog_version, not $package_version"
# The entry names the release it is built on and for, as its Depends are.
distribution=$(dpkg-parsechangelog -l "$work/changelog" -S Distribution)
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ "$distribution" = "$codename" ] || fail "the changelog is for '$distribution', this is built on '$codename'"
grep -qx "Categories=Qt;.*" "$entry" || fail "the desktop entry's categories do not name Qt first"
[ "$(ar t "$deb" | sed -n 3p)" = data.tar.xz ] || fail "the package's data is not xz-compressed: $(ar t "$deb" | tr '\n' ' ')"

# What hardening-check cannot see in a program: each of its sources compiled with FORTIFY,
# the stack protector and stack-clash protection, named by relative paths; linked with full
# RELRO, immediate binding and a build id of its contents.
if [ -f "$build/build.ninja" ]; then
    commands=$(ninja -C "$build" -t commands quillopaint)
    compiles=$(grep -E ' -c [^ ]+\.cpp$' <<<"$commands")
    [ -n "$compiles" ] || fail "no compile command for the program in $build"
    for flag in -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection \
                "-ffile-prefix-map=$source=." "-ffile-prefix-map=$build=build"; do
        lacking=$(grep -cvF -- " $flag " <<<"$compiles")
        [ "$lacking" -eq 0 ] || fail "$lacking of the program's sources compiled without $flag"
    done
    link=$(grep -E -- '-o quillopaint( |$)' <<<"$commands")
    for flag in -Wl,-z,relro -Wl,-z,now -Wl,--build-id=sha1; do
        grep -qF -- " $flag " <<<"$link " || fail "the program is linked without $flag"
    done
else
    echo "NOTE: $build is not a Ninja build; the compile flags are not checked"
fi

"$source/scripts/check-package" "$deb" || fail "Debian's checks report findings"

# Installed, started and purged on a private layer over this machine, in a mount namespace that
# ends with the check.
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: installing the package needs root"
elif ! command -v unshare >/dev/null; then
    echo "SKIP: installing the package needs unshare (Debian package util-linux)"
else
    unshare --mount --propagation private "$source/tests/package/package_install.sh" "$deb" "$build"
    case $? in
    0) ;;
    77) echo "SKIP: installing the package: no private layer over the system here" ;;
    *) fail "the package did not install, start and purge cleanly" ;;
    esac
fi

[ $failures -eq 0 ] || exit 1
echo "$(basename "$deb"): as expected"
