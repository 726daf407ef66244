#!/usr/bin/env bash
# cmake --install must reproduce the staged layout of the build tree (the
# program finds its resources relative to its own folder) plus the desktop
# entry, whose paths follow the prefix given at install time.
set -euo pipefail
build=${VELTAMO_BUILD_DIR:?}
root=$(mktemp -d "${TMPDIR:-/tmp}/veltamo-install.XXXXXX")
trap 'rm -rf "$root"' EXIT
prefix=/opt/veltamo-test

DESTDIR="$root" cmake --install "$build" --prefix "$prefix" > "$root.log" 2>&1 || { cat "$root.log"; exit 1; }
rm -f "$root.log"
top="$root$prefix"

fail=0
need() { [ -e "$top/$1" ] || { echo "missing: $1"; fail=1; }; }
need bin/veltamo
need bin/VeltamoWithBrowser
need res/std.art
need res/LICENSE-icons
need doc/en/help.htb
need locale/de/LC_MESSAGES/vlwx.mo
need share/applications/veltamo.desktop
need share/icons/hicolor/128x128/apps/veltamo.png

# The same resources as the build tree, file for file. The staged
# sampledata/ holds nothing but samples (the first start copies it whole).
for dir in res doc locale sampledata; do
    case $dir in
        sampledata) filter=(-type f) ;;
        *) filter=(-type f \( -name '*.art' -o -name '*.htb' -o -name '*.mo' -o -name 'LICENSE-icons' \)) ;;
    esac
    (cd "$build/$dir" && find . "${filter[@]}" | sort) > "$root/staged"
    (cd "$top/$dir" && find . -type f | sort) > "$root/installed"
    if ! diff -u "$root/staged" "$root/installed"; then
        echo "installed $dir/ differs from the build tree"; fail=1
    fi
done
[ -n "$(ls "$top/sampledata")" ] || { echo "no sample files installed"; fail=1; }

# No build bookkeeping in the installation.
if find "$top" -name 'CMakeFiles' -o -name '*.cmake' | grep -q .; then
    echo "build files were installed:"; find "$top" -name 'CMakeFiles' -o -name '*.cmake'; fail=1
fi

desktop="$top/share/applications/veltamo.desktop"
grep -qx "Exec=$prefix/bin/veltamo" "$desktop" || { echo "wrong Exec line"; cat "$desktop"; fail=1; }
grep -qx "Icon=$prefix/share/icons/hicolor/128x128/apps/veltamo.png" "$desktop" || { echo "wrong Icon line"; fail=1; }
grep -qx "Type=Application" "$desktop" || fail=1

# The stand-in browser host says "not present" without being missing (127).
set +e
"$top/bin/VeltamoWithBrowser"; rc=$?
set -e
[ "$rc" -ne 0 ] && [ "$rc" -ne 127 ] || { echo "VeltamoWithBrowser exit code $rc"; fail=1; }

exit $fail
