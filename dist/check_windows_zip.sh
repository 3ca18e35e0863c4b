#!/usr/bin/env bash
# Builds the Windows zip the way the README says, checks that it holds the
# program, everything it loads and their licences, and nothing else, unzips
# it, has its console twin taltrove.com say its version, and starts
# taltrove.exe from it under Wine with the windows platform plugin on a
# virtual X display: the Welcome window must come up. Nothing
# from the build tree is on Wine's search paths, so the zip has to stand on
# its own.
#
#   check_windows_zip.sh <cmake> <cpack> <CPackConfig.cmake> <scratch folder> <wine> <wineserver>
#
# with WINEPREFIX naming a Wine prefix that exists.
set -euo pipefail

cmake=$1
cpack=$2
config=$3
scratch=$4
wine=$5
wineserver=$6

for tool in Xvfb xwininfo; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is not installed, so the zip cannot be tried: apt-get install xvfb x11-utils" >&2
        exit 1
    fi
done
[ -n "${WINEPREFIX:-}" ] || { echo "WINEPREFIX is not set" >&2; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch/package" "$scratch/unzipped"
"$cpack" --config "$config" -G ZIP -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; exit 1; }
zips=("$scratch"/package/*.zip)
[ ${#zips[@]} -eq 1 ] && [ -f "${zips[0]}" ] || { echo "cpack made no zip" >&2; exit 1; }
zip=${zips[0]}
echo "made $(basename "$zip"), $(stat -c %s "$zip") bytes"
[ "$(basename "$zip")" = taltrove-1.0.0.0-win64.zip ] || { echo "unexpected name: $zip" >&2; exit 1; }

(cd "$scratch/unzipped" && "$cmake" -E tar xf "$zip")
top=$scratch/unzipped/taltrove-1.0.0.0-win64
expected="imageformats/qjpeg.dll
libarchive.dll
libbz2.dll
libgcc_s_seh-1.dll
liblzma.dll
libsndfile-1.dll
libstdc++-6.dll
libwinpthread-1.dll
libzstd.dll
LICENSE.txt
licenses/bzip2-LICENSE.txt
licenses/gcc-mingw-w64-runtime-copyright.txt
licenses/GPL-3.txt
licenses/LGPL-3.txt
licenses/libarchive-COPYING.txt
licenses/libsndfile-COPYING.txt
licenses/mingw-w64-winpthreads-copyright.txt
licenses/qt6-base-copyright.txt
licenses/xz-utils-COPYING.txt
licenses/zlib-LICENSE.txt
licenses/zstd-COPYING.txt
licenses/zstd-LICENSE.txt
platforms/qwindows.dll
Qt6Core.dll
Qt6Gui.dll
Qt6Widgets.dll
styles/qwindowsvistastyle.dll
taltrove.com
taltrove.exe
zlib1.dll"
found=$(cd "$top" && find . -type f | sed 's|^\./||' | LC_ALL=C sort -f)
if [ "$found" != "$(LC_ALL=C sort -f <<<"$expected")" ]; then
    echo "the zip holds:" >&2
    echo "$found" >&2
    echo "instead of:" >&2
    echo "$expected" >&2
    exit 1
fi

# The console twin runs from the zip alone too, and says what it is.
version=$(cd "$top" && env -u WINEPATH -u WINEQT_PLUGIN_PATH "$wine" taltrove.com --version 2>&1 | tr -d '\r') ||
    { echo "taltrove.com --version failed: $version" >&2; exit 1; }
[ "$version" = "Taltrove 1.0.0.0" ] || { echo "taltrove.com --version said: $version" >&2; exit 1; }
echo "taltrove.com says $version"
"$wineserver" -k 2>/dev/null || true

# A display number nobody uses.
display=
for n in $(seq 91 120); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
        display=:$n
        break
    fi
done
[ -n "$display" ] || { echo "no free X display" >&2; exit 1; }

x_pid=
cleanup() {
    "$wineserver" -k 2>/dev/null || true
    [ -z "$x_pid" ] || kill "$x_pid" 2>/dev/null || true
}
trap cleanup EXIT

# A wineserver started without a display would keep the window off screen.
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w 2>/dev/null || true
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
x_pid=$!
for _ in $(seq 50); do
    DISPLAY=$display xwininfo -root >/dev/null 2>&1 && break
    sleep 0.1
done

# Only the zip's own DLLs and plugins: no Qt settings from the environment.
(cd "$top" && env -u WINEPATH -u WINEQT_PLUGIN_PATH -u WINEQT_QPA_PLATFORM -u QT_QPA_PLATFORM \
    DISPLAY="$display" "$wine" taltrove.exe >"$scratch/taltrove.log" 2>&1) &

title='Taltrove  By - Quennard'
for _ in $(seq 120); do
    if DISPLAY=$display xwininfo -root -tree 2>/dev/null | grep -qF "\"$title\""; then
        echo "the Welcome window \"$title\" is up"
        exit 0
    fi
    sleep 0.5
done
echo "no window \"$title\" within 60 s; the program said:" >&2
cat "$scratch/taltrove.log" >&2
exit 1
