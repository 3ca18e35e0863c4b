#!/usr/bin/env bash
# Runs the real wizard under Xvfb with jwm (a window manager that honours the
# window hints) and saves a picture of every window into docs/screenshots/.
# Needs: xvfb xauth jwm xdotool imagemagick x11-utils (apt-get install ...).
#
#   tools/screenshots.sh [folder]             the Linux build, build/bin/taltrove
#   tools/screenshots.sh --windows [folder]   the Windows zip under Wine, with
#                                             the windows platform plugin:
#                                             pictures named windows-*.png
# The Windows mode unzips build-windows/package/taltrove-1.0.0.0-win64.zip
# (made from the windows preset's build when it is not there) and runs it in
# the Wine prefix build-windows/wine-prefix (TALTROVE_WINEPREFIX), which the
# tests use too; it needs wine and wine64 as well.
set -euo pipefail
cd "$(dirname "$0")/.."

windows=false
if [ "${1:-}" = --windows ]; then
    windows=true
    shift
fi
app=${TALTROVE_APP:-build/bin/taltrove}
out=${1:-docs/screenshots}
display=${TALTROVE_DISPLAY:-:73}
mkdir -p "$out"

tools=(Xvfb jwm xdotool import convert)
if $windows; then
    tools+=(wine wineserver cmake cpack)
fi
for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

# A scratch messenger folder and skin, so the run never touches real files.
scratch=$(mktemp -d)
cleanup() {
    kill "${app_pid:-}" "${wm_pid:-}" "${x_pid:-}" 2>/dev/null || true
    if $windows; then
        wineserver -k 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

if $windows; then
    zip=${TALTROVE_ZIP:-build-windows/package/taltrove-1.0.0.0-win64.zip}
    if [ ! -f "$zip" ]; then
        [ -f build-windows/CPackConfig.cmake ] ||
            { echo "build the windows preset first (cmake --preset windows && cmake --build --preset windows)" >&2; exit 1; }
        cpack --config build-windows/CPackConfig.cmake -G ZIP -B build-windows/package >/dev/null
    fi
    mkdir "$scratch/zip"
    (cd "$scratch/zip" && cmake -E tar xf "$OLDPWD/$zip")
    app_dir=$scratch/zip/taltrove-1.0.0.0-win64
    export WINEPREFIX
    WINEPREFIX=$(realpath -m "${TALTROVE_WINEPREFIX:-build-windows/wine-prefix}")
    export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    # Whatever runs in the prefix was started without this display.
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wine wineboot --init >/dev/null 2>&1
        wineserver -w
    fi
    prefix=windows-
else
    [ -x "$app" ] || { echo "build the program first: $app" >&2; exit 1; }
    prefix=
fi

# A path of this machine as the program takes it: under Wine, on drive Z:.
typed() {
    if $windows; then
        echo "Z:${1//\//\\}"
    else
        echo "$1"
    fi
}

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
x_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
HOME=$scratch jwm >/dev/null 2>&1 &
wm_pid=$!
sleep 0.5

if $windows; then
    (cd "$app_dir" && exec wine taltrove.exe) >/dev/null 2>&1 &
else
    HOME=$scratch QT_QPA_PLATFORM=xcb "$app" >/dev/null 2>&1 &
fi
app_pid=$!

# Waits for a window with this exact title and makes it the active one.
window() {
    local id=""
    for _ in $(seq 300); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -n 1 || true)
        [ -n "$id" ] && break
        sleep 0.1
    done
    [ -n "$id" ] || { echo "no window: $1" >&2; exit 1; }
    xdotool windowactivate --sync "$id" 2>/dev/null || true
    sleep 0.6
    echo "$id"
}

shot() {
    local id
    id=$(window "$1")
    import -window "$id" -frame "$out/$prefix$2.png"
    echo "$out/$prefix$2.png"
}

key() {
    xdotool key --clearmodifiers "$@"
    sleep 0.3
}

shot "Taltrove  By - Quennard" welcome
key Return
shot "Taltrove - Information" information
key alt+n
shot "Taltrove - Directory" directory
if [ -n "${TALTROVE_PAGE_HOOK:-}" ]; then source "$TALTROVE_PAGE_HOOK"; fi

# The Change Directory dialog, opened by "..." on the Directory page at the
# program's working directory, then left by Enter on CANCEL (its first
# focus), so the page's text stays as it was.
id=$(window "Taltrove - Directory")
xdotool mousemove --window "$id" $(((5760 + 615 / 2) / 15)) $(((720 + 350 / 2) / 15)) click 1
shot "Change Directory" change-directory
key Return

# Setup and Install: a scratch messenger folder with its own files, and a
# skin of one picture and one sound; a third sound that does not exist
# makes the install report a failure.
mkdir -p "$scratch/Messenger" "$scratch/skin"
for name in lvback.gif newemail.wav online.wav type.wav; do
    echo "the messenger's own $name" >"$scratch/Messenger/$name"
done
convert -size 161x276 gradient:white-steelblue "$scratch/skin/background.gif"
echo "not really a sound" >"$scratch/skin/online.wav"

# Clicks into the text box at these twips of a window and replaces its text.
field() {
    local id
    id=$(window "$1")
    xdotool mousemove --window "$id" $(($2 / 15 + 20)) $(($3 / 15 + 10)) click 1
    sleep 0.2
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 5 "$4"
    sleep 0.2
}

field "Taltrove - Directory" 2760 720 "$(typed "$scratch/Messenger")"
key alt+n
window "Taltrove - Setup" >/dev/null
key alt+n # every field empty
shot "Error" message-nothing-to-install
key Return
field "Taltrove - Setup" 2640 360 "$(typed "$scratch/skin/background.gif")"
field "Taltrove - Setup" 2640 1800 "$(typed "$scratch/skin/online.wav")"
field "Taltrove - Setup" 2640 2520 "$(typed "$scratch/skin/missing.wav")"
id=$(window "Taltrove - Setup")
xdotool mousemove --window "$id" $((2640 / 15 + 8)) $((3120 / 15 + 12)) click 1 # Create Backup
sleep 0.3
# A file where the Backup folder must go: the page refuses to install.
echo "in the way" >"$scratch/Messenger/Backup"
key alt+n
shot "Error" message-backup-failed
key Return
rm "$scratch/Messenger/Backup"
shot "Taltrove - Setup" setup
key alt+n
shot "Taltrove - Install " install
key alt+n
sleep 0.3
shot "Error" message-install-failed
key Return
shot "Taltrove - Install " install-done
# Once the missing sound is there, Next tries again, and the install that
# copies every file leads on to the Done page.
echo "a sound that came later" >"$scratch/skin/missing.wav"
key alt+n
sleep 0.3
key alt+n
shot "Taltrove - Done" done
