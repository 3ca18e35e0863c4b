#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks, builds, then either starts the
# wizard ("run") or runs the whole test suite ("test"): plainly, under the
# sanitizers, fuzzed, and cross-built for Windows under Wine.
set -euo pipefail

usage() { echo "usage: $0 run|test" >&2; exit 2; }
[ $# -eq 1 ] || usage
case "$1" in run|test) ;; *) usage ;; esac

cd "$(dirname "$0")/.."

# The interface font is Liberation Sans; its metrics are what the layouts fit.
packages=(cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools fonts-liberation2)
# Skins come as archives (zip, 7z, rar, tar.gz), read in place with libarchive;
# zlib checks a tar.gz's gzip data, which libarchive does not.
packages+=(libarchive-dev zlib1g-dev)
# Qt Multimedia plays the Setup page's sounds on Linux.
packages+=(qt6-multimedia-dev)
# libsndfile decodes those sounds, whatever their WAV encoding.
packages+=(libsndfile1-dev)
# What the packaging checks run: without them those tests fail.
[ "$1" = run ] || packages+=(desktop-file-utils appstream libxml2-utils lintian binutils-mingw-w64-x86-64)
# The sound tests play into a private PulseAudio server and record it.
[ "$1" = run ] || packages+=(pulseaudio pulseaudio-utils)
# sox makes the WAV files, in every encoding, that the sound tests decode and play.
[ "$1" = run ] || packages+=(sox)
# Wine's own fonts, Tahoma among them: the look is tested with them in sight.
[ "$1" = run ] || packages+=(fonts-wine)
# The display check at startup is tried against an X server of the test's own.
[ "$1" = run ] || packages+=(xvfb)
# The Windows stage: the cross compiler, Wine to run the tests, and an X
# server for the check that the zip starts its window.
[ "$1" = run ] || packages+=(g++-mingw-w64-x86-64-posix wine wine64 xvfb x11-utils)
# zlib's header and import library for MinGW, for gzip's check; its DLL is
# the one that comes with libarchive's.
[ "$1" = run ] || packages+=(libz-mingw-w64-dev)
# The screen-reader test: the accessibility bus and its Python client, a
# session bus, and an X server with a window manager for the wizard.
[ "$1" = run ] || packages+=(at-spi2-core python3-pyatspi dbus xvfb jwm)
# The test that Orca walks: the screen reader itself, speech-dispatcher (its
# dummy output module needs no sound device) and a window manager Orca
# works with.
[ "$1" = run ] || packages+=(orca speech-dispatcher openbox)
# The drag-and-drop test: an X client library for Debian's Python.
[ "$1" = run ] || packages+=(python3-xlib)
# The fuzz stage: clang with its sanitizer and libFuzzer runtimes.
[ "$1" = run ] || packages+=(clang libclang-rt-14-dev libfuzzer-14-dev)
# The archive fuzzer's seed corpus and the skin archives of the tests are made
# with Debian's own archivers (tools/make-archive-corpus.sh, make-skin-archives.sh).
[ "$1" = run ] || packages+=(zip p7zip-full)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

started=$SECONDS
stage() { echo "=== $1 ($((SECONDS - started)) s so far)"; }

stage "Linux build"
cmake --preset default
if [ "$1" = run ]; then
    # The program alone: the tests, fuzz targets and benchmarks wait for
    # "test", so that a newcomer sees the wizard about three times sooner.
    cmake --build --preset default --target taltrove
    exec ./build/bin/taltrove
fi
cmake --build --preset default

# GUI tests run on the offscreen platform (set in their properties): no
# display is needed.
stage "Linux tests"
ctest --preset default
# The same suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
stage "sanitizer build"
cmake --preset asan
cmake --build --preset asan
stage "sanitizer tests"
ctest --preset asan

# Every text a person or a script hands the program, fuzzed: each target
# over its seed corpus, then a minute of new inputs (TALTROVE_FUZZ_SECONDS,
# TALTROVE_FUZZ_SEED; the seed is printed). The fuzz test preset runs the
# four side by side.
stage "fuzz build"
cmake --preset fuzz
cmake --build --preset fuzz
stage "fuzz tests"
ctest --preset fuzz

# And for Windows: cross-built with MinGW-w64 against a Qt built for it, the
# tests run under Wine in a prefix of the build's own.
stage "Windows build"
if [ -z "${TALTROVE_MINGW_QT:-}" ] && [ ! -f ../shared/toolchains/qt6-mingw64-6.4.2.tar.xz ]; then
    cat >&2 <<EOF
The Windows stage cannot run: it needs Qt 6 built for Windows with MinGW-w64,
and there is none. Either put qt6-mingw64-6.4.2.tar.xz into
$(realpath -m ../shared/toolchains)/, or unpack such a Qt anywhere and set
TALTROVE_MINGW_QT to its folder (the one holding bin/Qt6Core.dll,
lib/cmake/Qt6/ and plugins/), then run this again.
EOF
    exit 1
fi
cmake --preset windows
cmake --build --preset windows
stage "Windows tests under Wine"
ctest --preset windows
stage "done"
