#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks, builds, then either starts the
# wizard ("run") or runs the whole test suite ("test"), plainly and then under
# the sanitizers.
set -euo pipefail

usage() { echo "usage: $0 run|test" >&2; exit 2; }
[ $# -eq 1 ] || usage
case "$1" in run|test) ;; *) usage ;; esac

cd "$(dirname "$0")/.."

# The interface font is Liberation Sans; its metrics are what the layouts fit.
packages=(cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools fonts-liberation2)
# What the packaging checks run: without them those tests fail.
[ "$1" = run ] || packages+=(desktop-file-utils appstream libxml2-utils lintian binutils-mingw-w64-x86-64)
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

cmake --preset default
cmake --build --preset default

if [ "$1" = run ]; then
    exec ./build/bin/taltrove
fi
# GUI tests run on the offscreen platform: no display is needed.
QT_QPA_PLATFORM=offscreen ctest --preset default
# The same suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake --preset asan
cmake --build --preset asan
QT_QPA_PLATFORM=offscreen ctest --preset asan
