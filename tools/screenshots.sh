#!/usr/bin/env bash
# Runs the real wizard under Xvfb with jwm (a window manager that honours the
# window hints) and saves a picture of every window into docs/screenshots/.
# Needs: xvfb xauth jwm xdotool imagemagick x11-utils (apt-get install ...).
set -euo pipefail
cd "$(dirname "$0")/.."

app=${TALTROVE_APP:-build/bin/taltrove}
out=${1:-docs/screenshots}
display=${TALTROVE_DISPLAY:-:73}
mkdir -p "$out"

for tool in Xvfb jwm xdotool import; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x "$app" ] || { echo "build the program first: $app" >&2; exit 1; }

# A scratch messenger folder and skin, so the run never touches real files.
scratch=$(mktemp -d)
cleanup() {
    kill "${app_pid:-}" "${wm_pid:-}" "${x_pid:-}" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
x_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
HOME=$scratch jwm >/dev/null 2>&1 &
wm_pid=$!
sleep 0.5

HOME=$scratch QT_QPA_PLATFORM=xcb "$app" >/dev/null 2>&1 &
app_pid=$!

# Waits for a window with this exact title and makes it the active one.
window() {
    local id=""
    for _ in $(seq 50); do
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
    import -window "$id" -frame "$out/$2.png"
    echo "$out/$2.png"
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
key alt+n
shot "Taltrove - Setup" setup
key alt+n
shot "Taltrove - Install " install
key alt+n
sleep 0.3
shot "Taltrove - Install " install-done
key alt+n
shot "Taltrove - Done" done
