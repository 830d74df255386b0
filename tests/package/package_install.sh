#!/usr/bin/env bash
# Installs the package on a private layer over this machine's /usr, /etc and /var, starts the
# installed program under a window manager and closes it from its frame, purges the package
# and checks that nothing of it is left:  package_install.sh DEB BUILD-DIR
# test_package.sh runs it as root in a mount namespace of its own, so the layers, and all the
# package did, end with it. Exits 77 where the layers cannot be made.
set -uo pipefail

deb=$1 build=$2
# Outside what is overlaid, wherever TMPDIR points.
layers=$(mktemp -d /tmp/quillo-layers.XXXXXX) || exit 77
trap 'cd /; umount -R "$layers" 2>/dev/null; rmdir "$layers"' EXIT
if ! mount -t tmpfs quillo-layers "$layers"; then
    echo "no tmpfs for the layers"
    exit 77
fi
for dir in usr etc var; do
    mkdir -p "$layers/$dir/upper" "$layers/$dir/work"
    if ! mount -t overlay "quillo-$dir" \
            -o "lowerdir=/$dir,upperdir=$layers/$dir/upper,workdir=$layers/$dir/work" "/$dir"; then
        echo "no overlay over /$dir"
        exit 77
    fi
done

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

if ! dpkg -i "$deb" >"$layers/install.log" 2>&1; then
    cat "$layers/install.log"
    fail "dpkg could not install the package"
    exit 1
fi
dpkg --verify quillopaint || fail "the installed files are not what the package holds"

# The window manager test starts the build's program; here it finds the installed one there.
if [ -x "$build/tests/desktop/test_window_manager" ] && mount --bind /usr/bin/quillopaint "$build/quillopaint"; then
    out=$("$build/tests/desktop/test_window_manager" theProgramClosedFromItsFrameEndsCleanly 2>&1)
    status=$?
    umount "$build/quillopaint"
    if grep -q '^SKIP   : ' <<<"$out"; then
        echo "SKIP: the installed program under a window manager: $(grep -m1 '^SKIP' <<<"$out")"
    elif [ $status -ne 0 ] || ! grep -q '^PASS   : .*theProgramClosedFromItsFrameEndsCleanly' <<<"$out"; then
        printf '%s\n' "$out"
        fail "the installed program did not start and end cleanly under a window manager"
    else
        echo "the installed program starts under openbox and ends cleanly when closed from its frame"
    fi
else
    fail "no window manager test in $build to start the installed program"
fi

if ! dpkg --purge quillopaint >"$layers/purge.log" 2>&1; then
    cat "$layers/purge.log"
    fail "dpkg could not purge the package"
fi
status=$(dpkg-query -W -f='${Status}' quillopaint 2>/dev/null)
[ -z "$status" ] || [[ $status == *not-installed ]] || fail "after the purge dpkg still has quillopaint: $status"
# All the package and its triggers changed is in the upper layers: no name of ours may be left
# there, nor a mention in any file but dpkg's log, its backups of the old state and man-db's
# index, whose trigger never purges (its daily run does).
leftovers=$(cd "$layers" && find usr/upper etc/upper var/upper -iname '*quillopaint*')
leftovers+=$(cd "$layers" && grep -rlai quillopaint usr/upper etc/upper var/upper \
                 --exclude=dpkg.log --exclude='*-old' --exclude-dir=man 2>/dev/null)
[ -z "$leftovers" ] || fail "the purge left: $leftovers"

[ $failures -eq 0 ] || exit 1
echo "installed, started, closed and purged with nothing left"
